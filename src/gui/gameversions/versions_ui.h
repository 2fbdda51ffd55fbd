#pragma once

class QLineEdit;
class QWidget;

namespace marrowick {

struct Launcher;

// The versions panel's buttons.
void new_version(Launcher& launcher);
void delete_version(Launcher& launcher);
void win_rename_version(Launcher& launcher);

// The command of one Rename version dialog: renames the version chosen in the
// main window at this moment to the name in this dialog's `entry`, then closes
// `dialog`. A failure leaves the dialog open.
void rename_version(Launcher& launcher, QWidget* dialog, const QLineEdit* entry);

}  // namespace marrowick
