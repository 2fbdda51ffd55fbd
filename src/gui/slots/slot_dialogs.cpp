#include "gui/slots/slots_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <optional>

#include "base/geometry.h"
#include "base/trace.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "gui/slots/copy_backs.h"
#include "platform/sound.h"
#include "slots/history.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/trash.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// The game's next save would bring the slot back under its old name: one the
// game plays is left alone until it ends. True when refused.
bool refused_while_played(Launcher& l, QWidget* parent, const std::string& slot, const char* title,
                          const char* what) {
    if (!game_runs_on(l, slot)) return false;
    l.dialogs->information(parent, title,
                           QString::fromStdString("UNDERTALE is running on the save \"" + slot +
                                                  "\": its next save would bring it back.\n"
                                                  "Quit the game (or press KILL), then " +
                                                  what + " it."));
    return true;
}

}  // namespace

void new_save(Launcher& l) {
    QWidget* win = make_dialog(l, "win_newsave", "New save", 400, 250);
    make_backdrop(win, "frame_win_newsave", QColor("#000000"),
                  place_centered(400, 250, 0.5, 0.5, 0.96, 0.96));

    auto* layout = new PackLayout(win);
    layout->pack(make_label(win, "New save", 20, QColor("white"), QColor("black")));
    auto* hint = new QLabel("name for the new save", win);
    set_foreground(hint, QColor("white"));
    set_background(hint, QColor("black"));
    layout->pack(hint);

    NewSaveDialog dialog{win, new QLineEdit("name", win),
                         new QCheckBox("importer actual save", win)};
    dialog.entry_win_newversion_nameversion->setObjectName("entry_win_newversion_nameversion");
    dialog.entry_win_newversion_nameversion->setAccessibleName(hint->text());
    hint->setBuddy(dialog.entry_win_newversion_nameversion);
    layout->pack(dialog.entry_win_newversion_nameversion);
    dialog.var_toggle->setObjectName("var_toggle");
    // The themed box paints its own background, so its text stays readable on the black frame.
    dialog.var_toggle->setAutoFillBackground(true);
    layout->pack(dialog.var_toggle);

    auto* ok = new QPushButton("Ok", win);
    QObject::connect(ok, &QPushButton::clicked,
                     guarded(l, [&l, dialog] { newing_save(l, dialog); }));
    layout->pack(ok, 0, PackLayout::Side::bottom);
    accept_on_enter(win, ok);

    win->show();
    l.sound->play(l.home_file("new.wav"));
}

void newing_save(Launcher& l, const NewSaveDialog& dialog) {
    const std::string name = dialog.entry_win_newversion_nameversion->text().toStdString();
    std::optional<fs::path> import_from;
    if (dialog.var_toggle->isChecked()) import_from = l.values.save_appdata_local;
    create_slot(l.values.Launcher_save_dir, name, import_from);
    // The new slot belongs in the chooser's list now, not at the next periodic
    // run. The slot is made whether or not that refresh goes through: one that
    // fails (its failure told, or told before) leaves the next run to list it.
    refresh_main_window(l);
    // What the player made is what the main window acts on now; its summary
    // comes with the next run, whose failure, if any, is the slot's own.
    choose_slot(l, name);
    dialog.window->close();
}

void delete_save(Launcher& l) {
    const std::string name = chosen_slot(l);
    if (refused_while_played(l, l.win_menu, name, "Erase refused", "erase")) return;
    // Into the trash with its history, not gone: the History window brings it back.
    delete_after_asking(
        l, l.values.Launcher_save_dir, name, "la save", "This save don't exist",
        "Do you want to really reset this timeline ? :)",
        [&l](const fs::path& folder) {
            // A copy-back under way writes the slot: the erase waits for it.
            after_copy_backs(l, [&l, slot = folder.filename().string(), now = l.now()] {
                erase_to_trash(l.values, slot, now);
            });
        },
        "will be moved to the trash, with its history (the History window can bring it back):",
        [](const fs::path& dir, const std::string& slot) { return slot_exists(dir, slot); });
}

void win_rename_save(Launcher& l) {
    trace("start save rename win ");
    make_rename_dialog(
        l, "win_rename_save", "Rename save " + QString::fromStdString(chosen_slot(l)),
        "Entry_winrename_namesave", "New name of the save", [&l](QWidget* win, QLineEdit* entry) {
            rename_save(l, RenameSaveDialog{win, entry});
        });
}

void rename_save(Launcher& l, const RenameSaveDialog& dialog) {
    trace("renaming..");
    const std::string old_name = chosen_slot(l);
    const std::string new_name = dialog.Entry_winrename_namesave->text().toStdString();
    const fs::path old_folder = slot_folder(l.values, old_name);
    const fs::path new_folder = slot_folder(l.values, new_name);
    trace("rename" + old_folder.string() + "to" + new_folder.string());
    if (refused_while_played(l, dialog.window, old_name, "Rename refused", "rename")) return;
    check_save_name(new_name);
    // A chooser text such as "slot/inner" would reach past the slot folders;
    // a folder made by hand under a name no longer allowed can still be renamed.
    require_slot_name(old_name);
    // A copy-back under way writes the slot: the rename waits for it.
    after_copy_backs(l, [&l, old_name, new_name, window = QPointer<QWidget>(dialog.window)] {
        rename_slot(l.values, old_name, new_name);
        // The chooser follows the slot.
        choose_slot(l, new_name);
        if (window) window->close();
    });
}

}  // namespace marrowick
