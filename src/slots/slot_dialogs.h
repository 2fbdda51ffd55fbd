#pragma once

class QCheckBox;
class QLineEdit;
class QWidget;

namespace marrowick {

struct Launcher;

// The New save dialog's own fields; each open dialog has its own.
struct NewSaveDialog {
    QWidget* window = nullptr;
    QLineEdit* entry_win_newversion_nameversion = nullptr;
    QCheckBox* var_toggle = nullptr;
};

// Creates the slot named in the dialog (a copy of the live folder when its box
// is checked), refreshes at once and closes the dialog; on failure it stays open.
void newing_save(Launcher& launcher, const NewSaveDialog& dialog);

// The Rename save dialog's own fields.
struct RenameSaveDialog {
    QWidget* window = nullptr;
    QLineEdit* Entry_winrename_namesave = nullptr;
};

// Renames the slot the chooser names now to the dialog's name, folder then
// marker, and closes the dialog; on failure it stays open.
void rename_save(Launcher& launcher, const RenameSaveDialog& dialog);

// new_save, delete_save and win_rename_save are the saves panel's buttons,
// declared in shell/actions.h.

}  // namespace marrowick
