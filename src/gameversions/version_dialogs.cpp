/*
 * Deletes or renames the game version chosen in the launcher's combobox; both act on the folder of
 * that name under Launcher_version_dir. Deletion runs in one call: check the entry, ask, remove.
 * Renaming is split in two: one function builds a window, and its button hands that window and its
 * text field to the other, which checks the names, moves the folder and closes the window.
 */
#include "gameversions/version_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "gameversions/version_store.h"
#include "online/failure_handler.h"
#include "platform/sound.h"
#include "shell/actions.h"
#include "shell/geometry.h"
#include "shell/launcher.h"
#include "shell/look.h"
#include "shell/pack_layout.h"
#include "shell/trace.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// Read afresh on each call; the text is empty when the combobox has no current entry.
std::string chosen_version(const Launcher& l) {
    return l.combobox_winmenu_versionslist->currentText().toStdString();
}

}  // namespace

void delete_version(Launcher& l) {
    const std::string name = chosen_version(l);
    if (!folder_entry_exists(l.values.Launcher_version_dir, name)) {
        sound_play(l.home_file("sqek.wav"));
        l.dialogs->information(l.win_menu, "U stupid", "This version don't exist");
        return;
    }
    const fs::path folder = l.values.Launcher_version_dir / name;
    trace("la version " + name + " va etre suprr");
    trace(folder.string());
    if (!l.dialogs->question(l.win_menu, "Are you sure ?", "Do you want to realy end now ?"))
        return;
    // Without an error_code argument this throws on failure, and whatever was deleted by then
    // stays deleted.
    fs::remove_all(folder);
}

void win_rename_version(Launcher& l) {
    trace("start version rename win ");
    auto* win = new QWidget(l.root, Qt::Window);
    win->setObjectName("win_rename_version");
    // Closing the window destroys it and its child widgets, so each call builds a new one.
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setWindowTitle("Rename version " + l.combobox_winmenu_versionslist->currentText());
    const Point at = centered_window(l.screen_width, l.screen_height, 400, 250);
    win->move(at.x, at.y);
    win->setFixedSize(400, 250);

    // Created first, so it lies beneath everything packed over it.
    auto* frame = new QWidget(win);
    frame->setObjectName("frame_winrename");
    set_background(frame, QColor("black"));
    const Rect r = place_centered(400, 250, 0.5, 0.5, 1.0, 1.0, -10, -10);
    frame->setGeometry(r.x, r.y, r.width, r.height);

    auto* layout = new PackLayout(win);
    QLabel* title = make_label(win, "Rename", 20, QColor("white"), QColor("black"));
    title->setObjectName("label_winrename_title");
    layout->pack(title, 10);
    auto* entry = new QLineEdit(win);
    entry->setObjectName("Entry_winrename_nameversion");
    layout->pack(entry);

    QPushButton* button = make_image_button(win, "button_winrename_rename", l.picture_rename_0);
    button->setFont(system_font());
    button->setAccessibleName("Rename");
    layout->pack(button, 10, PackLayout::Side::bottom);
    // The lambda keeps raw pointers to the window and its field, and a reference to the launcher,
    // which must outlive the window.
    QObject::connect(button, &QPushButton::clicked,
                     guarded(l, [&l, win, entry] { rename_version(l, win, entry); }));
    win->show();
}

void rename_version(Launcher& l, QWidget* dialog, const QLineEdit* entry) {
    trace("renaming..");
    // The chooser is read now: it may have changed since the dialog opened.
    const std::string old_name = chosen_version(l);
    const std::string new_name = entry->text().toStdString();
    // Both checks come before the paths are joined: an empty name, for instance, would yield
    // Launcher_version_dir itself.
    require_plain_name(old_name, "The version to rename");
    require_plain_name(new_name, "The new version name");
    const fs::path old_path = l.values.Launcher_version_dir / old_name;
    const fs::path new_path = l.values.Launcher_version_dir / new_name;
    trace("rename " + old_path.string() + " to " + new_path.string());
    // Throws when the old folder is missing or the new name is taken; the close below is then
    // skipped and the typed name stays in the window.
    move_folder(old_path, new_path);
    dialog->close();
}

}  // namespace marrowick
