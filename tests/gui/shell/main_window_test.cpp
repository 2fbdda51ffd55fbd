/*
 * Builds the real main window over a temporary home and checks its layout, its use by keyboard and
 * screen reader, the windows it opens and how it copes with broken files. Slots, versions, markers
 * and the state file are put into the home before the build, because the choosers take their first
 * texts from them. The tests then find widgets by object name, or through main_window(launcher),
 * and press, type or refresh as a player would. Refusals and failures arrive as boxes in the
 * fixture's scripted dialogs, except where a test needs a real box on screen. Deletions are posted
 * and not done at once, so tests that close windows or quit send the DeferredDelete events
 * themselves.
 */
#include "gui/shell/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/refresh.h"
#include "gui/shell/startup.h"
#include "gui/slots/slots_ui.h"
#include "launcher/launcher_values.h"
#include "launcher/settings.h"
#include "platform/qt/dialogs.h"
#include "slots/slot_store.h"
#include "slots/trash.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Adds to LauncherTest, which supplies the launcher, the home and the scripted dialogs, a way to
// make slots and to look up widgets.
class MainWindow : public test::LauncherTest {
  protected:
    // A slot is a folder under saves with a game file and a marker that carries the slot's name;
    // here the folder and the marker agree.
    void make_slot(const std::string& name) {
        test::write_file(home.saves() / name / "file0", name + "\n");
        write_new_marker(home.saves() / name, name);
    }
    template <class T = QWidget>
    T* widget(const char* name) {
        // Searches the main window and everything below it, so the window must have been built. A
        // wrong name or type is reported, but null is still returned. Dialogs are found below it
        // too, and some share object names, so the tests look for a dialog's entry within that
        // dialog.
        T* w = launcher.win_menu->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// Reads the colour from the palette, so nothing has to be painted first.
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}
QColor foreground(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// The screen is 1001 x 701, so that its halves are not whole numbers and the rounding of each
// position shows.
TEST_F(MainWindow, LaysOutEveryWidgetOnAnOddSizedScreen) {
    build_main_window();
    QWidget* win = launcher.win_menu;
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), "Marrowick");
    EXPECT_EQ(win->pos(), QPoint(100, 100));  // 1001 / 2 = 500, less 400; 701 / 2 = 350, less 250
    EXPECT_EQ(win->size(), QSize(800, 500));
    // Equal minimum and maximum sizes mean that the player cannot resize the window, which the
    // fixed positions below rely on.
    EXPECT_EQ(win->minimumSize(), win->maximumSize());
    // The icon comes once the window is on screen.
    EXPECT_TRUE(test::process_until([win] { return !win->windowIcon().isNull(); }));
    EXPECT_EQ(background(win), QColor("#000000"));

    auto* title = widget<QLabel>("label_winmenu_title");
    EXPECT_EQ(title->text(), "Marrowick");
    // The family that was asked for: QFont gives back the requested name, whatever font the system
    // puts in its place.
    EXPECT_EQ(title->font().family(), "System");
    EXPECT_EQ(title->font().pointSize(), 50);
    EXPECT_EQ(foreground(title), QColor("#FFFFFF"));
    EXPECT_EQ(title->y(), 0);
    // The centre may be half a pixel off when the width is odd, hence the tolerance of 1.
    EXPECT_NEAR(title->x() + title->width() / 2.0, 400, 1);

    // Panels: 0.4 x 0.65 of the window, centred at a quarter and three quarters.
    struct Panel {
        const char* outer;
        const char* inner;
        QRect rect;
    };
    // 0.4 x 800 = 320 and 0.65 x 500 = 325. Centred at x = 200 and x = 600, the left edges are 200
    // - 160 = 40 and 600 - 160 = 440. The top is 250 - 162.5 = 87.5, rounded to 88.
    for (const Panel& p :
         {Panel{"frame_winmenu_version", "frame_winmenu_version2", {40, 88, 320, 325}},
          Panel{"frame_winmenu_save", "frame_winmenu_save2", {440, 88, 320, 325}}}) {
        auto* outer = widget(p.outer);
        EXPECT_EQ(outer->geometry(), p.rect) << p.outer;
        EXPECT_EQ(background(outer), QColor("#FFFFFF"));
        auto* inner = widget(p.inner);
        EXPECT_EQ(inner->parentWidget(), outer);
        // The black inner frame lets the white outer one show as a border: 7 pixels at the left
        // and top, and 320 - 7 - 307 = 6 at the right and 325 - 7 - 312 = 6 at the bottom.
        EXPECT_EQ(inner->geometry(), QRect(7, 7, 307, 312)) << p.inner;
        EXPECT_EQ(background(inner), QColor("#000000"));
    }

    // Buttons along each panel's lower edge, by their centres.
    struct Button {
        const char* name;
        // A pointer to a member, so that the table can name a picture and the loop read it from
        // the launcher under test.
        const QPixmap Launcher::*picture;
        // The corner of the picture and not of the button, relative to the button's parent. That
        // is why the delete and the erase button can both stand at (18, 281), each in its own
        // panel.
        QPoint top_left;
    };
    const Button buttons[] = {
        {"button_winmenu_suprrversion", &Launcher::picture_delete_0, {18, 281}},
        {"button_winmenu_renameversion", &Launcher::picture_rename_0, {92, 281}},
        {"button_winmenu_newversion", &Launcher::picture_new_0, {168, 281}},
        {"button_winmenu_suprrsave", &Launcher::picture_erase_0, {18, 281}},
        {"button_winmenu_renamesave", &Launcher::picture_rename_0, {92, 281}},
        {"button_winmenu_newsave", &Launcher::picture_new_0, {168, 281}},
        {"button_winmenu_save", &Launcher::picture_save_0, {242, 281}},
        {"button_winmenu_start", &Launcher::picture_run_0, {370, 438}},
    };
    for (const auto& b : buttons) {
        auto* button = widget<QPushButton>(b.name);
        // The 60 x 25 picture, with room around it for the focus ring.
        EXPECT_EQ(button->iconSize(), QSize(60, 25)) << b.name;
        // Four pixels on every side: 60 + 8 = 68 and 25 + 8 = 33.
        EXPECT_EQ(button->size(), QSize(68, 33)) << b.name;
        // The button starts 4 pixels further left and up, at (14, 277) for the first one, so that
        // the picture itself lies at the place in the table.
        EXPECT_EQ(button->pos(), b.top_left - QPoint(4, 4)) << b.name;
        EXPECT_EQ(button->icon().pixmap(60, 25).toImage(), (launcher.*b.picture).toImage())
            << b.name;
    }

    // Packed from the top of each panel: title, chooser, then the four summary lines.
    auto* vtitle = widget<QLabel>("label_winmenu_title_version");
    auto* versions = widget<QComboBox>("combobox_winmenu_versionslist");
    auto* stitle = widget<QLabel>("label_winmenu_title_save");
    auto* saves = widget<QComboBox>("combobox_winmenu_saveslist");
    for (QLabel* t : {vtitle, stitle}) {
        EXPECT_EQ(t->font().pointSize(), 18);
        EXPECT_EQ(foreground(t), QColor("white"));
        EXPECT_EQ(background(t), QColor("black"));
        EXPECT_EQ(t->y(), 10);
        EXPECT_NEAR(t->x() + t->width() / 2.0, 160, 1);
    }
    EXPECT_EQ(vtitle->text(), "Versions");
    EXPECT_EQ(stitle->text(), "Saves");
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below it;
    // the 20 after that is the gap.
    EXPECT_EQ(versions->y(), vtitle->geometry().bottom() + 1 + 20);
    EXPECT_EQ(saves->y(), stitle->geometry().bottom() + 1 + 20);
    EXPECT_TRUE(versions->isEditable());
    EXPECT_EQ(versions->currentText(), "Version");
    EXPECT_EQ(saves->currentText(), "Save");
    // The summary starts 10 pixels below the chooser, and its lines follow one another without a
    // gap: each label must begin on the row after the last one's end.
    int below = saves->geometry().bottom() + 1 + 10;
    for (const char* name : {"label_winmenu_save_save", "label_winmenu_route",
                             "label_winmenu_save_name", "label_winmenu_save_lv"}) {
        auto* label = widget<QLabel>(name);
        EXPECT_EQ(label->y(), below) << name;
        EXPECT_EQ(label->font().pointSize(), 15);
        // The name line is left out because its colour depends on the slot: it is red when the
        // chosen slot does not exist.
        if (std::string(name) != "label_winmenu_save_name") {
            EXPECT_EQ(foreground(label), QColor("#ffffff")) << name;
        }
        below = label->geometry().bottom() + 1;
    }

    auto* version = widget<QLabel>("label_version");
    EXPECT_EQ(version->text(), "v1.2");
    EXPECT_EQ(version->font().pointSize(), 15);
    // The right edge is fixed 40 pixels short of the window's, so a longer version text has to
    // grow to the left.
    EXPECT_EQ(version->geometry().right() + 1, 760);
    EXPECT_NEAR(version->geometry().center().y(), 475, 1);

    test::save_screenshot(win, "main_window");
}

TEST_F(MainWindow, PreselectsTheSlotOfTheLiveFolder) {
    verification(launcher.values);
    // The marker names a slot for which there is no folder under saves. The chooser takes the name
    // from the marker all the same.
    write_new_marker(home.live(), "Genocide run");
    build_main_window();
    EXPECT_EQ(widget<QComboBox>("combobox_winmenu_saveslist")->currentText(), "Genocide run");
    // The slot itself does not exist: the first refresh's summary says so.
    auto* name = widget<QLabel>("label_winmenu_save_name");
    EXPECT_EQ(name->text(), "Save Empty");
    EXPECT_EQ(foreground(name), QColor("red"));
}

// Reported, but over a window that is whole and refreshing: the player can
// still run another slot, which gives the live folder a marker again.
TEST_F(MainWindow, AnUnreadableLiveMarkerIsReportedOverAWholeWindow) {
    verification(launcher.values);
    // start_win_menu is called directly further down, inside run_guarded, so the pictures have to
    // be loaded here first.
    load_images(launcher);
    // A link where the marker lies is never followed, nor taken for no
    // marker: not even one that leads nowhere.
    const char* link_to_nowhere = nullptr;
    for (const char* marker : {"junk\n", "[Info]\nname = ../evil\n", "", link_to_nowhere}) {
        SCOPED_TRACE(marker ? marker : "a link to nowhere");
        // All rounds share one launcher and one set of dialogs, so the box of the last round must
        // go before this one is counted.
        dialogs.boxes.clear();
        // Removes the entry itself, a link included, and does not complain when there is none.
        fs::remove(home.live() / "Marrowick.ini");
        if (marker)
            test::write_file(home.live() / "Marrowick.ini", marker);
        else
            fs::create_symlink(home.home() / "nowhere", home.live() / "Marrowick.ini");
        {
            test::TraceTap quiet(test::TraceTap::Streams::err);
            // run_guarded turns the exception into a box and returns false. What is built by then
            // must stay usable, as the checks below show.
            EXPECT_FALSE(run_guarded(launcher, [this] { start_win_menu(launcher); }));
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_NE(dialogs.boxes[0].text.find("Marrowick.ini"), std::string::npos);
        ASSERT_NE(launcher.win_menu, nullptr);
        EXPECT_TRUE(launcher.win_menu->isVisible());
        EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(),
                  "Save");  // as without one
        for (const char* button :
             {"button_winmenu_suprrsave", "button_winmenu_renamesave", "button_winmenu_newsave",
              "button_winmenu_save", "button_winmenu_start"})
            EXPECT_NE(launcher.win_menu->findChild<QWidget*>(button), nullptr) << button;
        // The timer exists, so the window goes on refreshing after the failure.
        EXPECT_NE(main_window(launcher).refresh_timer, nullptr);
    }
}

// The icon is read as the window is built, and handed over once it is on
// screen: a bad one, a broken data file of the launcher's, stops the build there.
TEST_F(MainWindow, ABadIconIsReportedAndTheRefreshNotStarted) {
    verification(launcher.values);
    load_images(launcher);
    // Overwritten after load_images and before the window is built, since the icon is read during
    // the build.
    test::write_file(home.home() / "icon.ico", "not an icon");
    EXPECT_FALSE(run_guarded(launcher, [this] { start_win_menu(launcher); }));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("cannot load the icon"), std::string::npos)
        << dialogs.boxes[0].text;
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_TRUE(launcher.win_menu->isVisible());
    // The version label is added after the icon is handed over, so its absence shows that the
    // build stopped there. The window itself is already on screen.
    EXPECT_EQ(launcher.win_menu->findChild<QLabel*>("label_version"), nullptr);
    EXPECT_EQ(main_window(launcher).refresh_timer, nullptr);
}

TEST_F(MainWindow, ShowsTheVersionAsTheUpdateCheckLeftIt) {
    // Set before the build, as if the check had ended first: the label takes the stored text, not
    // a fixed one.
    launcher.values.version = "v1.2 Not updated";
    build_main_window();
    EXPECT_EQ(widget<QLabel>("label_version")->text(), "v1.2 Not updated");
}

TEST_F(MainWindow, ClosingItQuitsTheLauncher) {
    build_main_window();
    QWidget* win = launcher.win_menu;
    // A zero timer runs once the event loop has started, so the close happens inside exec(), which
    // then has to return by itself.
    QTimer::singleShot(0, win, [win] { win->close(); });
    test::TraceTap tap;
    const int code = QApplication::exec();
    const std::string out = tap.out();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Fermeture en cours..\n"), std::string::npos);
    // Quitting also clears the root, not just the main window.
    EXPECT_EQ(launcher.root, nullptr);
    // Carries out the posted deletions within this test, so that they do not run into the next
    // one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program's own window, not owned by the hidden root (on Windows an owned
// window has no taskbar button); every window it opens belongs to it, so the
// window system keeps that window above it.
TEST_F(MainWindow, IsAWindowOfItsOwnAndTheWindowsItOpensBelongToIt) {
    build_main_window();
    QWidget* menu = launcher.win_menu;
    EXPECT_EQ(menu->parentWidget(), nullptr);
    // Qt creates the native window handle when the window is first shown or asked for, so it is
    // checked before it is used.
    ASSERT_NE(menu->windowHandle(), nullptr);
    EXPECT_EQ(menu->windowHandle()->transientParent(), nullptr);
    make_slot("Frisk");
    // Names the slot that the history button will act on.
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    for (const auto& [button, window] : {std::pair{"button_winmenu_newsave", "win_newsave"},
                                         {"button_winmenu_history", "win_history"},
                                         {"button_winmenu_renameversion", "win_rename_version"}}) {
        SCOPED_TRACE(window);
        {
            test::TraceTap quiet;
            widget<QPushButton>(button)->click();
        }
        const auto windows = test::shown_windows(launcher, window);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0]->parentWidget(), menu);
        ASSERT_NE(windows[0]->windowHandle(), nullptr);
        // parentWidget is Qt's own ownership, while the transient parent is what the window system
        // is told; both are needed to keep the window above the main one.
        EXPECT_EQ(windows[0]->windowHandle()->transientParent(), menu->windowHandle());
    }
    // Quitting takes them all, the main window too.
    QPointer<QWidget> gone = menu;
    {
        test::TraceTap quiet;
        quit_app(launcher);
    }
    // quit_app posts the deletions, so they have to be carried out before the pointer can turn
    // null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gone, nullptr);
}

// A box over a dialog (here the failure of its Ok) gives the keyboard back
// to that dialog, with what was typed in it, not to the main window.
TEST_F(MainWindow, AfterABoxTheDialogThatCausedItHasTheKeyboardAgain) {
    build_main_window();
    make_slot("Frisk");
    // Real boxes, because scripted ones never take the keyboard away and there would be nothing to
    // give back.
    platform::QtDialogs real;
    launcher.dialogs = &real;
    {
        test::TraceTap quiet;
        widget<QPushButton>("button_winmenu_newsave")->click();
    }
    const auto windows = test::shown_windows(launcher, "win_newsave");
    ASSERT_EQ(windows.size(), 1u);
    QWidget* dialog = windows[0];
    // Looked up within this dialog, as the one for a new version has an entry with the same object
    // name.
    auto* entry = dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion");
    entry->setText("Frisk");
    // Only an active window has a focus widget, so the check of the focus needs the dialog to be
    // active first.
    ASSERT_TRUE(test::activate(dialog));
    ASSERT_EQ(QApplication::focusWidget(), entry);
    // Set up before the key press, since the box may hold up the code that opened it until it is
    // answered.
    test::BoxWatcher answer([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Name taken");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    test::TraceTap quiet(test::TraceTap::Streams::both);
    QTest::keyClick(entry, Qt::Key_Return);  // the save "Frisk" exists: a refusal
    // Having seen the box is not enough: it also has to be closed, and both happen as events are
    // processed.
    ASSERT_TRUE(
        test::process_until([&] { return answer.seen() == 1 && !failure_box_open(launcher); }));
    // The window system hands activation back in its own time, so it is waited for and not read at
    // once.
    EXPECT_TRUE(test::process_until([&] { return QApplication::activeWindow() == dialog; }));
    EXPECT_EQ(QApplication::focusWidget(), entry);
    EXPECT_EQ(entry->text(), "Frisk");
    test::save_screenshot(dialog, "new_save_after_its_failure_box");
}

TEST_F(MainWindow, EveryPictureButtonSaysWhatItDoes) {
    build_main_window();
    const std::pair<const char*, const char*> buttons[] = {
        {"button_winmenu_suprrversion", "Delete"},
        {"button_winmenu_renameversion", "Rename version"},
        {"button_winmenu_newversion", "New version"},
        {"button_winmenu_suprrsave", "Erase"},
        {"button_winmenu_renamesave", "Rename save"},
        {"button_winmenu_newsave", "New save"},
        {"button_winmenu_save", "Save"},
        {"button_winmenu_start", "Run"}};
    // Sets drop duplicates, so a size of 8 after eight inserts proves that all the texts differ.
    QSet<QString> tooltips;
    QSet<QString> names;
    for (const auto& [name, spoken] : buttons) {
        auto* button = widget<QPushButton>(name);
        // What a screen reader reads.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(QAccessible::Name), spoken) << name;
        EXPECT_FALSE(button->toolTip().isEmpty()) << name;
        // A screen reader user gets the same explanation as one who hovers over the button.
        EXPECT_EQ(a->text(QAccessible::Description), button->toolTip()) << name;
        tooltips.insert(button->toolTip());
        names.insert(a->text(QAccessible::Name));
    }
    EXPECT_EQ(tooltips.size(), 8) << "each tooltip says which button it is";
    EXPECT_EQ(names.size(), 8) << "each button has a name of its own";
    // Each chooser is labelled by its panel's title.
    for (const auto& [chooser, title] : {std::pair{"combobox_winmenu_versionslist", "Versions"},
                                         std::pair{"combobox_winmenu_saveslist", "Saves"}}) {
        // The relations give every label bound to the chooser. Comparing the whole list also
        // catches a second label, or none.
        QStringList labels;
        for (const auto& [other, relation] :
             QAccessible::queryAccessibleInterface(widget(chooser))->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{title}) << chooser;
    }
    // A window, not a "filler" inside one.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(launcher.win_menu)->role(),
              QAccessible::Window);
}

// Enter presses the button the keyboard is on, as Space does, and only that one.
TEST_F(MainWindow, EnterPressesTheFocusedButton) {
    build_main_window();
    ASSERT_TRUE(test::activate(launcher.win_menu));
    // No slot has this name, so each press of the erase button is refused with one box, which
    // makes the presses easy to count and changes nothing on disk.
    main_window(launcher).combobox_winmenu_saveslist->setEditText("no such save");
    auto* erase = widget<QPushButton>("button_winmenu_suprrsave");
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        dialogs.boxes.clear();
        erase->setFocus();
        QSignalSpy pressed(erase, &QPushButton::clicked);
        // Qt::Key_Enter is the key on the number pad and arrives with KeypadModifier; Key_Return
        // is the main one.
        QTest::keyClick(erase, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // Exactly one click, so a key handled both by the button and by an added shortcut would
        // fail here.
        EXPECT_EQ(pressed.count(), 1);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
    }
    // In the chooser, Enter is the chooser's: it presses nothing.
    dialogs.boxes.clear();
    main_window(launcher).combobox_winmenu_saveslist->setFocus();
    QTest::keyClick(main_window(launcher).combobox_winmenu_saveslist, Qt::Key_Return);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// What the player makes or last ran is what the choosers show, so that Run
// acts on it without a pick.
class Chosen : public MainWindow {
  protected:
    // A version is a folder under versions; an empty one is enough to be listed.
    void make_version(const std::string& name) { fs::create_directories(home.versions() / name); }
    // The window `name` that is open, once it is.
    QWidget* open_window(const char* name) {
        QWidget* found = nullptr;
        // The window may appear some events after the click, so it is polled for. If it does not
        // come in time, the failure is reported and null is returned.
        test::process_until([&] {
            const auto windows = test::shown_windows(launcher, name);
            if (!windows.empty()) found = windows.back();
            return found != nullptr;
        });
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Types `text` into the dialog's text box, as a person would, and presses Enter.
    void type_and_enter(QWidget* dialog, const char* entry_name, const QString& text) {
        // Keys reach the entry as a person's would only when its window is active.
        ASSERT_TRUE(test::activate(dialog));
        auto* entry = dialog->findChild<QLineEdit*>(entry_name);
        ASSERT_NE(entry, nullptr) << entry_name;
        entry->setFocus();
        // The entry may already hold a text; selecting it makes the typing replace it.
        entry->selectAll();
        QTest::keyClicks(entry, text);
        test::TraceTap quiet;
        QTest::keyClick(entry, Qt::Key_Return);
    }
};

// Each case prepares a home, builds the window, lets the player act and then compares both
// choosers. "Version" and "Save" are the texts the choosers show while nothing is chosen.
TEST_F(Chosen, WhatYouMadeOrRanLastIsChosen) {
    struct Case {
        const char* what;
        // Runs on the emptied home, just before the window is built, because the choosers are
        // first filled during the build.
        std::function<void()> before;  // the home before the start
        std::function<void()> act;     // what the player does in the window
        QString version;
        QString slot;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"new save", nothing,
         [this] {
             widget<QPushButton>("button_winmenu_newsave")->click();
             type_and_enter(open_window("win_newsave"), "entry_win_newversion_nameversion",
                            "Genocide");
         },
         "Version", "Genocide"},
        {"rename save", [this] { make_slot("Frisk"); },
         [this] {
             main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
             widget<QPushButton>("button_winmenu_renamesave")->click();
             type_and_enter(open_window("win_rename_save"), "Entry_winrename_namesave", "Chara");
         },
         "Version", "Chara"},
        {"rename version",
         [this] {
             // Two versions, so that neither is chosen merely for being the only one: the new name
             // can be in the chooser only because of the rename.
             make_version("v1.08");
             make_version("v1.00");
         },
         [this] {
             main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
             widget<QPushButton>("button_winmenu_renameversion")->click();
             type_and_enter(open_window("win_rename_version"), "Entry_winrename_nameversion",
                            "Pacifist run");
         },
         "Pacifist run", "Save"},
        {"trash restore",
         [this] {
             // Erased before the window exists, so the slot is in the trash and not in saves when
             // the choosers are filled.
             make_slot("Frisk");
             test::TraceTap quiet;
             erase_to_trash(launcher.values, "Frisk", std::chrono::system_clock::now());
         },
         [this] {
             open_history(launcher);  // no such slot: the trash
             QWidget* trash = open_window("win_history");
             test::TraceTap quiet;
             trash->findChild<QPushButton*>("button_win_history_restore")->click();
         },
         "Version", "Frisk"},
        {"start with one version", [this] { make_version("v1.08"); }, nothing, "v1.08", "Save"},
        {"start with two versions, none remembered",
         [this] {
             // With two versions and no memory of either, nothing is guessed and the player has to
             // pick.
             make_version("v1.08");
             make_version("v1.00");
         },
         nothing, "Version", "Save"},
        {"start with a remembered version and slot",
         [this] {
             make_version("v1.08");
             make_version("v1.00");
             make_slot("Frisk");
             save_remembered(home.home(), {"v1.00", "Frisk"});
         },
         nothing, "v1.00", "Frisk"},
        {"a remembered version and slot that are gone",
         [this] {
             // The remembered version has no folder and is dropped. v1.08 is then shown because it
             // is the only version, while the slot falls back to "Save".
             make_version("v1.08");
             save_remembered(home.home(), {"v1.00", "Frisk"});
         },
         nothing, "v1.08", "Save"},
        {"the live folder's slot before the remembered one",
         [this] {
             // Both slots exist, so either could be shown. The marker in the live folder outranks
             // the state file.
             make_slot("Frisk");
             make_slot("Chara");
             save_remembered(home.home(), {"", "Frisk"});
             write_new_marker(home.live(), "Chara");
         },
         nothing, "Version", "Chara"},
        {"a broken state file",
         [this] {
             // The JSON breaks off in the middle of a string. The file is treated as if nothing
             // were remembered, and no box reports it.
             make_version("v1.08");
             make_version("v1.00");
             make_slot("Frisk");
             test::write_file(home.home() / "state.json", "{\"version\": \"v1.0");
         },
         nothing, "Version", "Save"},
        {"a state file of the wrong kinds",
         [this] {
             // Valid JSON with a number and a list where texts belong: both are ignored. v1.08 is
             // shown as the only version, but the lone slot Frisk is not chosen, so that rule
             // holds for versions alone.
             make_version("v1.08");
             make_slot("Frisk");
             test::write_file(home.home() / "state.json", R"({"version": 1, "slot": ["Frisk"]})");
         },
         nothing, "v1.08", "Save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one home, so everything an earlier case may have left is removed: slots,
        // versions, trash, history, the state file and the live folder.
        fs::remove_all(home.saves());
        fs::remove_all(home.versions());
        fs::remove_all(home.home() / "trash");
        fs::remove_all(home.home() / "history");
        fs::remove(home.home() / "state.json");
        fs::remove_all(home.live());
        test::close_all_windows();
        delete launcher.root;
        // A new root and new values, so that no choice in memory carries over and what the
        // choosers show comes from the home.
        launcher.root = new QWidget;
        launcher.values = home.values();
        verification(launcher.values);
        c.before();
        build_main_window();
        c.act();
        EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->currentText(), c.version);
        EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), c.slot);
        // The streamed text is evaluated only when the check fails, that is when there is a first
        // box to index.
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
        dialogs.boxes.clear();
    }
}

TEST_F(MainWindow, TheKeyboardFocusIsVisibleOnThePictureButtons) {
    build_main_window();
    ASSERT_TRUE(test::activate(launcher.win_menu));
    auto* erase = widget<QPushButton>("button_winmenu_suprrsave");
    const QImage unfocused = erase->grab().toImage();
    // Makes sure that the points below lie inside the image: the largest are x = 67 and y = 32.
    ASSERT_EQ(unfocused.size(), QSize(68, 33));
    // A ring around the picture, which has a light border of its own.
    const QPoint rim[] = {{0, 0}, {34, 1}, {67, 16}, {34, 32}, {1, 16}};
    // Without the focus the rim is black like the panel, so the white found later can come only
    // from the focus.
    for (const QPoint& p : rim) EXPECT_EQ(QColor(unfocused.pixel(p)), QColor("black"));

    // Along the window with Tab, as a keyboard user goes.
    for (int i = 0; i < 20 && QApplication::focusWidget() != erase; ++i) {
        // At first no widget may have the focus, and then the key goes to the window itself. The
        // loop ends after 20 presses, so a button that Tab cannot reach fails the test and does
        // not hang it.
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : launcher.win_menu.data(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), erase);
    const QImage focused = erase->grab().toImage();
    for (const QPoint& p : rim) EXPECT_EQ(QColor(focused.pixel(p)), QColor("white")) << p.x();
    // The picture inside the ring is untouched, and black stays between them.
    EXPECT_EQ(focused.copy(2, 2, 64, 29), unfocused.copy(2, 2, 64, 29));
    // The ring is 2 pixels wide and the picture begins 4 pixels in, which leaves columns 2 and 3
    // black between them. Without that gap the ring would run into the picture's own light border.
    EXPECT_EQ(QColor(focused.pixel(3, 16)), QColor("black"));
    test::save_screenshot(launcher.win_menu, "main_window_keyboard_focus");
}

// Texts read from a save are the player's: never markup, and never over the
// panel's white border however long.
TEST_F(MainWindow, SaveTextsArePlainAndStayInsideThePanel) {
    build_main_window();
    launcher.values.list_number_to_rooms = load_rooms(home.home() / "rooms.json");
    QComboBox* box = widget<QComboBox>("combobox_winmenu_saveslist");
    // Measured before a long name is entered, to compare with afterwards: the text must not widen
    // the chooser.
    const int chooser_width = box->width();
    // The inner frame's place within the outer one, so its edges are where the white border
    // begins. The chooser and the labels are placed in the same coordinates.
    const QRect inside = widget("frame_winmenu_save2")->geometry();
    struct Case {
        std::string slot;
        std::string name;
        const char* screenshot;
    };
    const Case cases[] = {
        {"Markup", "<h1>Sans</h1>", "main_window_markup_name"},
        {std::string(120, 'W') + " slot", "<b>" + std::string(150, 'M') + "</b>",
         "main_window_long_names"},
    };
    for (const Case& c : cases) {
        const fs::path slot = home.saves() / c.slot;
        fs::create_directories(slot);
        test::write_file(
            slot / "undertale.ini",
            "[General]\r\nName=\"" + c.name + "\"\r\nLove=\"1.000000\"\r\nRoom=\"68.000000\"\r\n");
        box->setEditText(QString::fromStdString(c.slot));
        // Called directly, so that the summary is read now and not at the next tick of the timer.
        ASSERT_TRUE(refresh(launcher));
        QApplication::processEvents();

        auto* name = widget<QLabel>("label_winmenu_save_name");
        auto* lv = widget<QLabel>("label_winmenu_save_lv");
        const QString full = QString::fromStdString("Name:" + c.name);
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        // Both labels use the same font size, so equal heights show that the h1 tag was drawn as
        // text and not as a larger heading.
        EXPECT_EQ(name->sizeHint().height(), lv->sizeHint().height()) << "drawn as a heading";
        // The accessible name keeps the full text even where the label on screen is cut short.
        EXPECT_EQ(name->accessibleName(), full);
        // A shortened text must be the beginning of the full one plus an ellipsis, U+2026, which
        // chopped(1) takes off before the comparison. The tooltip check looks for an escaped b
        // tag, which only the long name contains, so the short one is expected to fit.
        if (name->text() != full) {
            EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
            EXPECT_TRUE(full.startsWith(name->text().chopped(1)));
            EXPECT_NE(name->toolTip().indexOf("&lt;b&gt;"), -1) << "the tooltip is plain too";
        }
        for (QWidget* w : {static_cast<QWidget*>(box), widget("label_winmenu_save_save"),
                           widget("label_winmenu_route"), static_cast<QWidget*>(name),
                           static_cast<QWidget*>(lv)})
            EXPECT_TRUE(inside.contains(w->geometry()))
                << w->objectName().toStdString() << " at " << w->geometry().x() << "+"
                << w->geometry().width();
        EXPECT_EQ(box->width(), chooser_width);
        test::save_screenshot(launcher.win_menu, c.screenshot);
    }
    // The loop accepts a name that was not shortened, so this makes sure that the long one really
    // was. The label still shows the last case here.
    EXPECT_NE(widget<QLabel>("label_winmenu_save_name")->text(),
              QString::fromStdString("Name:" + cases[1].name))
        << "the long name was cut short";
}

// Every dialog is a dialog to a screen reader, and each text box and chooser
// in it is named by its label.
TEST_F(MainWindow, EveryDialogAndItsBoxesHaveNames) {
    build_main_window();
    fs::create_directories(home.saves() / "Frisk");
    fs::create_directories(home.versions() / "v1.08");
    // The rename and history buttons act on what the choosers hold, and the history list is named
    // after this slot.
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    struct Case {
        const char* button;
        const char* window;
        // One entry for each text box, list or chooser in the dialog, with the name a screen
        // reader should give it.
        std::vector<std::pair<const char*, QString>> boxes;  // object name, spoken name
    };
    const Case cases[] = {
        {"button_winmenu_newsave",
         "win_newsave",
         {{"entry_win_newversion_nameversion", "name for the new save"}}},
        {"button_winmenu_renamesave",
         "win_rename_save",
         {{"Entry_winrename_namesave", "New name of the save"}}},
        {"button_winmenu_renameversion",
         "win_rename_version",
         {{"Entry_winrename_nameversion", "New name of the version"}}},
        {"button_winmenu_newversion",
         "win_newversion",
         {{"entry_win_newversion_nameversion", "Name of new version"},
          {"combobox_win_newversion_versionchoice", "Version"}}},
        {"button_winmenu_history", "win_history", {{"list_win_history", "History of Frisk"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        {
            test::TraceTap quiet;
            widget<QPushButton>(c.button)->click();
        }
        // The dialogs are children of the main window, so the search starts there.
        QWidget* win = launcher.win_menu->findChild<QWidget*>(c.window);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(win)->role(), QAccessible::Dialog);
        for (const auto& [name, spoken] : c.boxes) {
            QWidget* box = win->findChild<QWidget*>(name);
            ASSERT_NE(box, nullptr) << name;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            // On Linux a chooser's name is its text, as the toolkit has it: its
            // label comes through the "labelled by" relation.
            if (a->role() == QAccessible::ComboBox) {
                QStringList labels;
                for (const auto& [other, relation] : a->relations(QAccessible::Label))
                    labels << other->text(QAccessible::Name);
                EXPECT_EQ(labels, QStringList{spoken}) << name;
            } else {
                EXPECT_EQ(a->text(QAccessible::Name), spoken) << name;
            }
        }
        win->close();
        // Carries out the deletion that closing may have posted, so that the next dialog is opened
        // and searched without the last one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The notice opens over the game, which keeps the focus: a screen reader
// takes it for an alert, which it reads out as it appears.
TEST_F(MainWindow, TheSavingNoticeIsAnAlert) {
    build_main_window();
    // The live folder belongs to the slot Frisk, which exists but is empty, while the live folder
    // holds a file0: there is something to save.
    write_new_marker(home.live(), "Frisk");
    fs::create_directories(home.saves() / "Frisk");
    test::write_file(home.live() / "file0", "Frisk\n1\n");
    {
        test::TraceTap quiet;
        auto_save(launcher);
    }
    // Looked for below the root and not below the main window, unlike the dialogs.
    QWidget* notice = launcher.root->findChild<QWidget*>("saving");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->role(), QAccessible::AlertMessage);
    QAccessibleInterface* text =
        QAccessible::queryAccessibleInterface(notice->findChild<QLabel*>("label_saving"));
    EXPECT_EQ(text->text(QAccessible::Name), "* Saving...");
    // The text must hang directly under the alert, so that a screen reader finds it as the alert's
    // content.
    EXPECT_EQ(text->parent()->object(), notice);
}

}  // namespace
}  // namespace marrowick
