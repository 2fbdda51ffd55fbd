#include "gui/shell/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "base/trace.h"
#include "gui/gameversions/versions_ui.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/pictures.h"
#include "gui/shell/refresh.h"
#include "gui/shell/startup.h"
#include "gui/slots/share_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "launcher/settings.h"
#include "platform/files.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

constexpr int chooser_width = 200;

QPushButton* image_button(Launcher& l, QWidget* parent, const char* name, const QPixmap& picture,
                          const QString& spoken, const QString& what, double relx, double rely,
                          std::function<void(Launcher&)> action) {
    QPushButton* button = make_image_button(parent, name, picture);
    describe_button(button, spoken, what);
    set_rect(button, place_centered_fixed(parent->width(), parent->height(), relx, rely,
                                          button->width(), button->height()));
    QObject::connect(button, &QPushButton::clicked,
                     guarded(l, [&l, action = std::move(action)] { action(l); }));
    return button;
}

QComboBox* make_chooser(QWidget* parent, const char* name, const QString& spoken,
                        const QString& text) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    name_chooser(box, spoken);
    // What the player types is what the commands act on: no completion may
    // turn "Geno" into another slot's name.
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Long names scroll inside the chooser; it never grows past its panel.
    box->setFixedWidth(chooser_width);
    box->setEditText(text);
    return box;
}

// A white panel with its black inner frame, title and chooser packed at the top.
QWidget* make_panel(QWidget* win, const char* name, const char* inner_name, double relx,
                    PackLayout*& layout) {
    QWidget* panel =
        make_backdrop(win, name, QColor("#FFFFFF"), place_centered(800, 500, relx, 0.5, 0.4, 0.65));
    make_backdrop(panel, inner_name, QColor("#000000"),
                  place_centered(panel->width(), panel->height(), 0.5, 0.5, 0.96, 0.96));
    layout = new PackLayout(panel);
    return panel;
}

// The corner label shows the launcher's version, placed by its right edge.
void show_version_label(Launcher& l) {
    QLabel* label = main_window(l).label_version;
    if (!label) return;
    label->setText(QString::fromStdString(l.values.version));
    const QSize size = label->sizeHint();
    set_rect(label, place_right_middle(800, 500, 0.95, 0.95, size.width(), size.height()));
}

// The features read and set the two choices through the frame, never the choosers.
QComboBox* chooser(Launcher& l, Choice choice) {
    MainWindow& w = main_window(l);
    return choice == Choice::slot ? w.combobox_winmenu_saveslist : w.combobox_winmenu_versionslist;
}

void connect_choices(Launcher& l) {
    l.frame.chosen = [&l](Choice choice) {
        const QComboBox* box = chooser(l, choice);
        return box ? box->currentText().toStdString() : std::string();
    };
    l.frame.choose = [&l](Choice choice, const std::string& name) {
        if (QComboBox* box = chooser(l, choice)) box->setEditText(QString::fromStdString(name));
    };
}

// Shows the window when building it ends, whether or not it got to the end.
struct ShowWhenDone {
    QWidget* window;
    ~ShowWhenDone() { window->show(); }
};

// The versions panel: its title, the chooser and the three version buttons.
void build_versions_panel(Launcher& l, QWidget* win) {
    PackLayout* versions = nullptr;
    QWidget* vpanel =
        make_panel(win, "frame_winmenu_version", "frame_winmenu_version2", 0.25, versions);
    QLabel* vtitle = make_label(vpanel, "Versions", 18, QColor("white"), QColor("black"));
    vtitle->setObjectName("label_winmenu_title_version");
    versions->pack(vtitle, 10);
    main_window(l).combobox_winmenu_versionslist =
        make_chooser(vpanel, "combobox_winmenu_versionslist", "Versions", "Version");
    versions->pack(main_window(l).combobox_winmenu_versionslist, 10);
    vtitle->setBuddy(
        main_window(l).combobox_winmenu_versionslist);  // a screen reader names the chooser by it
    image_button(l, vpanel, "button_winmenu_suprrversion", l.picture_delete_0, "Delete",
                 "Delete the chosen version", 0.15, 0.9, delete_version);
    image_button(l, vpanel, "button_winmenu_renameversion", l.picture_rename_0, "Rename version",
                 "Rename the chosen version", 0.38, 0.9, win_rename_version);
    image_button(l, vpanel, "button_winmenu_newversion", l.picture_new_0, "New version",
                 "Download and install a new version", 0.62, 0.9, new_version);
}

// Chooses what the player most likely runs next: the slot the live folder
// belongs to (the copy-back follows it), else the slot of the last Run; the
// version of the last Run, else the only one installed. What is gone is not
// chosen. A marker that cannot be read chooses no slot, and its failure comes
// back for the caller to report.
std::exception_ptr choose_at_start(Launcher& l) {
    const Remembered last = load_remembered(l.values.var_launcher_path);
    std::vector<std::string> versions;
    try {
        versions = platform::list_folders(l.values.Launcher_version_dir);
    } catch (const std::exception&) {
        // The refresh reports a versions folder it cannot list.
    }
    if (!last.version.empty() &&
        platform::folder_entry_exists(l.values.Launcher_version_dir, last.version))
        main_window(l).combobox_winmenu_versionslist->setEditText(
            QString::fromStdString(last.version));
    else if (versions.size() == 1)
        main_window(l).combobox_winmenu_versionslist->setEditText(
            QString::fromStdString(versions.front()));

    if (!has_marker(l.values.save_appdata_local)) {
        if (!last.slot.empty() && slot_exists(l.values.Launcher_save_dir, last.slot))
            main_window(l).combobox_winmenu_saveslist->setEditText(
                QString::fromStdString(last.slot));
        return nullptr;
    }
    try {
        main_window(l).combobox_winmenu_saveslist->setEditText(
            QString::fromStdString(read_marker(l.values.save_appdata_local)));
    } catch (const std::exception&) {
        return std::current_exception();
    }
    return nullptr;
}

// Run, remembered for the next start once it went through its checks: the
// slot and the version it was given exist.
void run_and_remember(Launcher& l) {
    const std::string slot = chosen_slot(l);
    const std::string version = chosen_version(l);
    run_undertale(l);
    if (!slot_exists(l.values.Launcher_save_dir, slot) ||
        !platform::folder_entry_exists(l.values.Launcher_version_dir, version))
        return;
    try {
        save_remembered(l.values.var_launcher_path, {version, slot});
    } catch (const std::exception& e) {
        // The game runs all the same; only the next start's choice is lost.
        trace(std::string("cannot remember the last run: ") + e.what());
    }
}

// The saves panel: its title, the chooser, the four save buttons and the
// summary of the chosen slot.
void build_saves_panel(Launcher& l, QWidget* win) {
    PackLayout* saves = nullptr;
    QWidget* spanel = make_panel(win, "frame_winmenu_save", "frame_winmenu_save2", 0.75, saves);
    const int summary_width =
        place_centered(spanel->width(), spanel->height(), 0.5, 0.5, 0.96, 0.96).width - 16;
    QLabel* stitle = make_label(spanel, "Saves", 18, QColor("white"), QColor("black"));
    stitle->setObjectName("label_winmenu_title_save");
    saves->pack(stitle, 10);
    main_window(l).combobox_winmenu_saveslist =
        make_chooser(spanel, "combobox_winmenu_saveslist", "Saves", "Save");
    saves->pack(main_window(l).combobox_winmenu_saveslist, 10);
    stitle->setBuddy(main_window(l).combobox_winmenu_saveslist);
    image_button(l, spanel, "button_winmenu_suprrsave", l.picture_erase_0, "Erase",
                 "Erase the chosen save", 0.15, 0.9, delete_save);
    image_button(l, spanel, "button_winmenu_renamesave", l.picture_rename_0, "Rename save",
                 "Rename the chosen save", 0.38, 0.9, win_rename_save);
    image_button(l, spanel, "button_winmenu_newsave", l.picture_new_0, "New save",
                 "Create a new save", 0.62, 0.9, new_save);
    image_button(l, spanel, "button_winmenu_save", l.picture_save_0, "Save",
                 "Copy the game's live saves into the save they belong to", 0.85, 0.9, save);
    image_button(l, spanel, "button_winmenu_history", l.picture_history_0, "History",
                 "Earlier saves of the chosen save, and erased saves (Ctrl+H)", 0.85, 0.78,
                 open_history);
    image_button(l, spanel, "button_winmenu_exportsave", l.picture_export_0, "Export",
                 "Put saves in a zip to share (a save, or several)", 0.15, 0.78, win_export_save);
    image_button(l, spanel, "button_winmenu_importsave", l.picture_import_0, "Import",
                 "New saves from a zip, a folder or another home (or drop one here)", 0.38, 0.78,
                 win_import_save);
    accept_dropped_saves(l, spanel);
    auto* history_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), win);
    QObject::connect(history_key, &QShortcut::activated, guarded(l, [&l] { open_history(l); }));
    QPointer<QLabel> SlotsState::*summary[] = {
        &SlotsState::label_winmenu_save_save, &SlotsState::label_winmenu_route,
        &SlotsState::label_winmenu_save_name, &SlotsState::label_winmenu_save_lv};
    const char* summary_names[] = {"label_winmenu_save_save", "label_winmenu_route",
                                   "label_winmenu_save_name", "label_winmenu_save_lv"};
    for (int i = 0; i < 4; ++i) {
        QLabel* label = make_label(spanel, "", 15, QColor("#ffffff"), QColor("black"));
        label->setObjectName(summary_names[i]);
        // The summary cuts its texts to this width, inside the panel's white border.
        label->setMaximumWidth(summary_width);
        saves->pack(label);
        slots_state(l).*summary[i] = label;
    }
}

}  // namespace

void start_win_menu(Launcher& l) {
    if (main_window(l).win_loading) {
        main_window(l).win_loading->deleteLater();
        main_window(l).win_loading->hide();
        main_window(l).win_loading = nullptr;
    }

    QWidget* win = make_application_window(l, 800, 500);
    win->setObjectName("win_menu");
    l.win_menu = win;
    ShowWhenDone show{win};
    on_close(win, [&l] { quit_app(l); });
    // Making the icon of the pictures read ahead, and handing it to the window
    // system, take a few milliseconds, its largest picture most: that waits
    // until the window is on screen.
    std::vector<QImage> pictures = std::exchange(main_window(l).window_icon_pictures, {});
    const QIcon read_here = pictures.empty() ? load_icon(l.home_file(window_icon_file)) : QIcon();
    after_first_paint(win, first_paint_limit_ms, [win, read_here, pictures = std::move(pictures)] {
        win->setWindowIcon(pictures.empty() ? read_here : icon_of(pictures));
    });
    win->setWindowTitle("Marrowick");
    set_background(win, QColor("#000000"));

    auto* menu_layout = new PackLayout(win);
    QLabel* title = make_label(win, "Marrowick", 50, QColor("#FFFFFF"), QColor("#000000"));
    title->setObjectName("label_winmenu_title");
    menu_layout->pack(title);

    build_versions_panel(l, win);
    build_saves_panel(l, win);
    connect_choices(l);
    const std::exception_ptr unreadable_marker = choose_at_start(l);

    slots_state(l).button_winmenu_start =
        image_button(l, win, "button_winmenu_start", l.picture_run_0, "Run", "", 0.5, 0.9,
                     [](Launcher& launcher) {
                         if (slots_state(launcher).start_button_kills)
                             kill_undertale(launcher);
                         else
                             run_and_remember(launcher);
                     });
    show_start_button(l, false);

    main_window(l).label_version = make_label(win, QString::fromStdString(l.values.version), 15,
                                              QColor("white"), QColor("black"));
    main_window(l).label_version->setObjectName("label_version");
    l.frame.show_version = [&l] { show_version_label(l); };
    show_version_label(l);

    // A failure of the first run opens its box over the window, not before it.
    l.frame.refresh = [&l] { return refresh(l); };
    win->show();
    refresh(l);
    // Reported over a window that is whole and refreshing.
    if (unreadable_marker) std::rethrow_exception(unreadable_marker);
}

}  // namespace marrowick
