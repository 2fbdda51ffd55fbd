/*
 * Carries out the delete and rename commands for the version picked in the chooser. Deleting goes
 * straight to the shared question box. Renaming first opens a dialog, whose button calls back into
 * rename_version to move the folder.
 */
#include "gameversions/install.h"
#include "gui/gameversions/versions_ui.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "base/geometry.h"
#include "base/trace.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "platform/paths.h"
#include "platform/sound.h"

namespace fs = std::filesystem;

namespace marrowick {

void delete_version(Launcher& l) {
    // The last arguments are left at their defaults, so the whole folder goes through
    // platform::delete_folder.
    delete_after_asking(l, l.values.Launcher_version_dir, chosen_version(l), "la version",
                        "This version don't exist", "Do you want to realy end now ?");
}

void win_rename_version(Launcher& l) {
    trace("start version rename win ");
    make_rename_dialog(l, "win_rename_version",
                       "Rename version " + QString::fromStdString(chosen_version(l)),
                       "Entry_winrename_nameversion", "New name of the version",
                       [&l](QWidget* win, QLineEdit* entry) { rename_version(l, win, entry); });
}

void rename_version(Launcher& l, QWidget* dialog, const QLineEdit* entry) {
    trace("renaming..");
    // The chooser is read now: it may have changed since the dialog opened.
    const std::string old_name = chosen_version(l);
    const std::string new_name = entry->text().toStdString();
    // Both names are checked before either becomes part of a path below.
    require_version_name(old_name);
    require_version_name(new_name);
    const fs::path old_path = l.values.Launcher_version_dir / platform::path_from_utf8(old_name);
    const fs::path new_path = l.values.Launcher_version_dir / platform::path_from_utf8(new_name);
    trace("rename " + old_path.string() + " to " + new_path.string());
    // The move comes before the chooser and the dialog are touched: if it throws, the chooser
    // still names the old version and the dialog stays open for another try.
    platform::move_folder(old_path, new_path);
    // The chooser follows the version.
    choose_version(l, new_name);
    dialog->close();
}

}  // namespace marrowick
