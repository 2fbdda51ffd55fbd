/*
 * Drives the delete and rename commands of the version chooser by clicking the real buttons, then
 * checks the disk, the message boxes, the printed trace and the windows. A test creates folders
 * under the temporary versions folder, sets the chooser's text, queues a reply if a question will
 * come up, and only then presses the button, since the click runs the whole command before it
 * returns. Rename takes two steps: the main window's button opens a dialog, and that dialog's own
 * button does the move, reading the chooser at that moment. Recorded boxes pile up in the fixture,
 * so tests that loop clear them each round.
 */
#include <gtest/gtest.h>

#include <QWindow>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <set>

#include "gameversions/listing.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "support/launcher_fixture.h"
#include "support/sound_ear.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

class VersionCommands : public test::LauncherTest {
  protected:
    // The main window has to exist before any helper runs, because they reach straight into it for
    // the chooser and the buttons.
    void SetUp() override { build_main_window(); }
    // The failure handler writes each failure there.
    test::TraceTap quiet_stderr{test::TraceTap::Streams::err};

    // The file's content keeps the name the version was created with, so after a rename it still
    // tells which folder was moved: "a" renamed to "from second" still holds "game a".
    void add_version(const std::string& name) {
        test::write_file(home.versions() / name / "UNDERTALE.exe", "game " + name);
    }
    // Sets the editable text without picking an entry, so a test can choose a name that is not in
    // the list, such as "ghost" or "..".
    void choose(const QString& text) {
        main_window(launcher).combobox_winmenu_versionslist->setEditText(text);
    }
    QString chosen() { return main_window(launcher).combobox_winmenu_versionslist->currentText(); }

    // A failed assertion here leaves only this helper, and the calling test carries on.
    void press(const char* button) {
        auto* b = launcher.win_menu->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    // Presses Rename and returns the dialog it opened.
    QWidget* open_rename_dialog() {
        // Dialogs from earlier presses may still be open under the same object name, so the new
        // one is found by difference: with the first already open, before holds it and the second
        // is returned.
        const auto before = rename_dialogs();
        press("button_winmenu_renameversion");
        for (QWidget* w : rename_dialogs())
            if (std::find(before.begin(), before.end(), w) == before.end()) return w;
        // ASSERT macros need a void function, so this records the failure and hands back null for
        // the caller to deal with.
        ADD_FAILURE() << "no rename dialog opened";
        return nullptr;
    }
    std::vector<QWidget*> rename_dialogs() const {
        return test::shown_windows(launcher, "win_rename_version");
    }
    static void rename_in(QWidget* dialog, const QString& name) {
        dialog->findChild<QLineEdit*>("Entry_winrename_nameversion")->setText(name);
        dialog->findChild<QPushButton*>("button_winrename_rename")->click();
        // A dialog that closes through deleteLater() is destroyed only when deferred deletes are
        // delivered, and no event loop runs here to do it. After this flush, a QPointer to a
        // dialog that closed reads null, while a plain pointer would dangle.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Picks out error boxes by their exact title, spelling included. Questions and plain
    // information boxes are not counted.
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (const auto& b : dialogs.boxes)
            if (b.title == "An error has ocurred") out.push_back(b.text);
        return out;
    }
};

TEST_F(VersionCommands, DeleteRemovesTheWholeVersionOnYes) {
    add_version("v1.08");
    // A file two folders down means that removing the version takes a recursive delete.
    test::write_file(home.versions() / "v1.08/sub/deep/data.win", "data");
    add_version("keep");
    refresh(launcher);
    // Counted after the refresh has filled the list, to show below that deleting does not take the
    // entry out.
    const int listed = main_window(launcher).combobox_winmenu_versionslist->count();
    choose("v1.08");
    dialogs.answer(true);

    // Opened after the refresh, so the lines compared below come from the button press alone.
    test::TraceTap traced;
    press("button_winmenu_suprrversion");
    const auto lines = test::lines_of(traced.out());

    EXPECT_EQ(lines, (std::vector<std::string>{"la version v1.08 va etre suprr",
                                               (home.versions() / "v1.08").string()}));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_EQ(dialogs.boxes[0].title, "Are you sure ?");
    EXPECT_EQ(dialogs.boxes[0].text,
              "Do you want to realy end now ?\n\n\"v1.08\" will be deleted, with everything in "
              "its folder:\n" +
                  (home.versions() / "v1.08").string());
    // Accepting the box's default must keep the folder.
    EXPECT_EQ(dialogs.boxes[0].by_default, platform::Answer::no);
    EXPECT_FALSE(fs::exists(home.versions() / "v1.08"));
    EXPECT_TRUE(fs::exists(home.versions() / "keep/UNDERTALE.exe"));
    // The chooser is left for the next refresh.
    EXPECT_EQ(chosen(), "v1.08");
    EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->count(), listed);
}

TEST_F(VersionCommands, DeleteKeepsTheVersionOnNo) {
    add_version("v1.08");
    choose("v1.08");
    dialogs.answer(false);
    {
        test::TraceTap traced;
        press("button_winmenu_suprrversion");
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(fs::exists(home.versions() / "v1.08/UNDERTALE.exe"));
}

TEST_F(VersionCommands, DeleteOfWhatIsNotAVersionScoldsAndRemovesNothing) {
    add_version("v1.08");
    fs::create_directories(home.versions() / "a:");  // a folder, but not a plain name
    test::write_file(home.versions() / "notes.txt", "a file");
    // Covers the whole home and not just the versions folder, because ".." points outside the
    // latter.
    const auto before = test::snapshot(home.home());
    // Several of these do lead to something on disk, so testing for existence would not be enough:
    // "" and "." resolve to the versions folder itself, ".." to its parent, and "v1.08/" to a real
    // version. "notes.txt" exists but is a file.
    const char* names[] = {"Version", "", ".", "..", "a:", "notes.txt", "v1.08/"};
    for (const char* name : names) {
        dialogs.boxes.clear();
        choose(name);
        test::TraceTap traced;
        press("button_winmenu_suprrversion");
        EXPECT_EQ(traced.out(), "") << name;
        ASSERT_EQ(dialogs.boxes.size(), 1u) << name;
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
        EXPECT_EQ(dialogs.boxes[0].text, "This version don't exist");
    }
    // The sound count runs over the whole loop, one for each refused name.
    EXPECT_EQ(ear.count("sqek.wav"), static_cast<int>(std::size(names)));
    EXPECT_EQ(test::snapshot(home.home()), before);
}

TEST_F(VersionCommands, RenameDialogLooksAsItShould) {
    add_version("v1.08");
    choose("v1.08");
    test::TraceTap traced;
    QWidget* win = open_rename_dialog();
    EXPECT_EQ(traced.out(), "start version rename win \n");
    ASSERT_NE(win, nullptr);

    // Above the main window and brought forward with it.
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_EQ(win->parentWidget(), launcher.win_menu);
    EXPECT_EQ(win->windowHandle()->transientParent(), launcher.win_menu->windowHandle());
    // A widget with a parent is normally drawn inside it; this one must be a window of its own all
    // the same.
    EXPECT_TRUE(win->isWindow());
    EXPECT_EQ(win->windowTitle(), "Rename version v1.08");
    // The halves are whole-number divisions, 500 - 200 and 350 - 125, where 200 and 125 are half
    // the dialog's own size.
    EXPECT_EQ(win->pos(), QPoint(300, 225));  // 1001 / 2 - 200, 701 / 2 - 125
    EXPECT_EQ(win->size(), QSize(400, 250));
    // Equal limits mean the player cannot resize the dialog.
    EXPECT_EQ(win->minimumSize(), win->maximumSize());

    auto* frame = win->findChild<QWidget*>("frame_winrename");
    ASSERT_NE(frame, nullptr);
    // A margin of 5 on each side: 400 - 10 wide and 250 - 10 high.
    EXPECT_EQ(frame->geometry(), QRect(5, 5, 390, 240));
    EXPECT_EQ(background(frame), QColor("black"));

    auto* title = win->findChild<QLabel*>("label_winrename_title");
    auto* entry = win->findChild<QLineEdit*>("Entry_winrename_nameversion");
    auto* button = win->findChild<QPushButton*>("button_winrename_rename");
    ASSERT_TRUE(title && entry && button);
    // The frame lies beneath everything else.
    const auto stack = win->children();
    // Qt keeps sibling widgets in stacking order in children(), so a lower index is painted
    // earlier and lies underneath.
    for (QWidget* w : std::initializer_list<QWidget*>{title, entry, button})
        EXPECT_LT(stack.indexOf(frame), stack.indexOf(w)) << w->objectName().toStdString();

    EXPECT_EQ(title->text(), "Rename");
    EXPECT_EQ(title->font().family(), "System");
    EXPECT_EQ(title->font().pointSize(), 20);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor("white"));
    EXPECT_EQ(background(title), QColor("black"));
    EXPECT_EQ(title->y(), 10);
    // QRect::center() rounds down, hence the tolerance of 1: a widget 68 wide centred in 400 spans
    // 166 to 233, and its centre is given as 199.
    EXPECT_NEAR(title->geometry().center().x(), 200, 1);
    EXPECT_EQ(entry->text(), "");
    // QRect::bottom() is the last row inside the rectangle, so + 1 reaches the first row below the
    // title and + 10 is the gap.
    EXPECT_EQ(entry->y(), title->geometry().bottom() + 1 + 10);
    EXPECT_NEAR(entry->geometry().center().x(), 200, 1);

    EXPECT_EQ(button->iconSize(), QSize(60, 25));
    EXPECT_EQ(button->size(), QSize(68, 33));  // room for the focus ring
    EXPECT_EQ(button->geometry().bottom() + 1, 250 - 10);
    EXPECT_NEAR(button->geometry().center().x(), 200, 1);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->font().family(), "System");
    // Compared as images because the icon hands out a pixmap of its own; what has to match is the
    // pixels.
    EXPECT_EQ(button->icon().pixmap(60, 25).toImage(), launcher.picture_rename_0.toImage());
    // The button shows only a picture, so this name is what a screen reader has to go by.
    EXPECT_EQ(button->accessibleName(), "Rename");
    EXPECT_FALSE(button->toolTip().isEmpty());

    test::save_screenshot(win, "rename_version_dialog");
}

TEST_F(VersionCommands, RenameRenamesTheChosenVersionAndClosesTheDialog) {
    add_version("v1.08");
    choose("v1.08");
    QPointer<QWidget> win = open_rename_dialog();

    test::TraceTap traced;
    rename_in(win, "Pacifist");
    const auto lines = test::lines_of(traced.out());

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "renaming..", "rename " + (home.versions() / "v1.08").string() + " to " +
                                           (home.versions() / "Pacifist").string()}));
    EXPECT_FALSE(fs::exists(home.versions() / "v1.08"));
    // The old content under the new name shows that the folder was moved and not created afresh.
    EXPECT_EQ(test::read_file(home.versions() / "Pacifist/UNDERTALE.exe"), "game v1.08");
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(win.isNull());
}

TEST_F(VersionCommands, RenameByKeysEscapeClosesEnterRenames) {
    add_version("v1.08");
    choose("v1.08");
    // Escape goes first because it must leave "v1.08" in place for the Return round to rename.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        QPointer<QWidget> dialog = open_rename_dialog();
        ASSERT_TRUE(test::activate(dialog));
        auto* entry = dialog->findChild<QLineEdit*>("Entry_winrename_nameversion");
        QTest::keyClicks(entry, "By keys");
        test::TraceTap traced;
        QTest::keyClick(entry, key);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
        // The new folder must be there exactly when the key was Return: absent after Escape,
        // present after Return.
        EXPECT_EQ(fs::exists(home.versions() / "By keys"), key == Qt::Key_Return);
    }
    EXPECT_FALSE(fs::exists(home.versions() / "v1.08"));
    EXPECT_TRUE(failures().empty());
}

// On a file system that ignores case, "Pacifist" already seems to exist, being the very folder
// under rename, so the check for a taken name must not refuse it.
TEST_F(VersionCommands, RenameMayChangeOnlyTheLetterCase) {
    add_version("pacifist");
    choose("pacifist");
    QPointer<QWidget> win = open_rename_dialog();
    {
        test::TraceTap traced;
        rename_in(win, "Pacifist");
    }
    // Compares the names as listed, since fs::exists() would accept either spelling where case is
    // ignored.
    EXPECT_EQ(test::listing(home.versions()),
              (std::set<std::string>{"Pacifist/", "Pacifist/UNDERTALE.exe = game pacifist"}));
    EXPECT_TRUE(win.isNull());
}

// What the player can mend is said in a plain box that names what to do; the
// dialog stays open with what was typed, and nothing moves.
TEST_F(VersionCommands, RenameThatCannotBeDoneChangesNothingAndKeepsTheDialogOpen) {
    add_version("a");
    add_version("b");
    fs::create_directories(home.versions() / "empty");
    // "x/y" really exists, so refusing it as the chosen version rests on the slash and not on a
    // missing folder.
    fs::create_directories(home.versions() / "x/y");
    test::write_file(home.versions() / "notes.txt", "a file");
    // The reason may stand anywhere in the box's text, while the remedy must be its last
    // paragraph.
    struct Case {
        const char* chosen;
        const char* new_name;
        const char* title;
        const char* reason;
        const char* remedy;
    };
    const char* const taken = "Name taken";
    const char* const refused = "Name refused";
    const char* const another = "Choose another name.";
    // The chosen name is held to the same rules as the new one: "ghost" is a proper name without a
    // folder and gives "Not found", while ".." is refused as a name. The limits Windows sets, such
    // as "con.txt", "what?" or a trailing dot or blank, are expected on every platform the test
    // runs on.
    const Case cases[] = {
        {"a", "b", taken, "already exists", another},
        {"a", "empty", taken, "already exists", another},  // POSIX rename would replace it
        {"a", "notes.txt", taken, "already exists", another},
        {"ghost", "c", "Not found", "no such folder", "Choose one from the list."},
        {"notes.txt", "c", "Not found", "no such folder", "Choose one from the list."},
        // Names that are no plain folder name are refused before anything moves.
        {"a", "", refused, "cannot name a version: it is empty", another},
        {"a", ".", refused, "cannot name a version", another},
        {"a", "..", refused, "cannot name a version", another},
        {"a", "sub\\dir", refused, "cannot name a version", another},
        {"a", "x/z", refused, "cannot name a version", another},
        {"a", "c:", refused, "cannot name a version", another},
        {"a", "dot.", refused, "cannot name a version", another},
        {"a", "blank ", refused, "cannot name a version", another},
        {"a", "what?", refused, "cannot name a version: it contains \"?\"", another},
        {"a", "con.txt", refused, "cannot name a version: Windows keeps it for a device", another},
        {"x/y", "c", refused, "cannot name a version", another},
        {"..", "c", refused, "cannot name a version", another},
        {"", "c", refused, "cannot name a version", another},
    };
    // Taken once before the loop, so each case is compared with the untouched start.
    const auto before = test::snapshot(home.home());
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        choose(c.chosen);
        QPointer<QWidget> win = open_rename_dialog();
        {
            test::TraceTap traced;
            rename_in(win, c.new_name);
        }
        const std::string what = std::string(c.chosen) + " -> " + c.new_name;
        ASSERT_EQ(dialogs.boxes.size(), 1u) << what;
        const auto& box = dialogs.boxes[0];
        EXPECT_EQ(box.kind, "information") << what;
        EXPECT_EQ(box.title, c.title) << what;
        EXPECT_NE(box.text.find(c.reason), std::string::npos) << what << ": " << box.text;
        EXPECT_TRUE(box.text.ends_with(std::string(".\n\n") + c.remedy))
            << what << ": " << box.text;
        EXPECT_EQ(test::snapshot(home.home()), before) << what;
        // rename_in() has already delivered deferred deletes, so a live pointer means the dialog
        // was not even scheduled to go.
        ASSERT_FALSE(win.isNull()) << what;
        EXPECT_TRUE(win->isVisible()) << what;
        EXPECT_EQ(win->findChild<QLineEdit*>("Entry_winrename_nameversion")->text(), c.new_name)
            << what;
        // A refused dialog stays open, so it is closed here before the next case opens its own.
        win->close();
    }
}

TEST_F(VersionCommands, EachRenameDialogUsesItsOwnEntryAndTheChooserAsItIsNow) {
    add_version("a");
    add_version("b");
    choose("a");
    QPointer<QWidget> first = open_rename_dialog();
    QPointer<QWidget> second = open_rename_dialog();
    ASSERT_TRUE(first && second && first != second);
    // Typed before the second dialog is used, so an entry shared between the two would show up as
    // a wrong folder name.
    first->findChild<QLineEdit*>("Entry_winrename_nameversion")->setText("from first");

    test::TraceTap traced;
    rename_in(second, "from second");
    EXPECT_EQ(test::listing(home.versions()),
              (std::set<std::string>{"b/", "b/UNDERTALE.exe = game b", "from second/",
                                     "from second/UNDERTALE.exe = game a"}));
    EXPECT_TRUE(second.isNull());
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());

    // The first dialog opened on "a"; the chooser now says "b".
    choose("b");
    // Clicked directly and not through rename_in(), which would overwrite the text typed earlier
    // that has to survive.
    first->findChild<QPushButton*>("button_winrename_rename")->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // "b" became "from first" although that dialog was opened while "a" was chosen: the version is
    // read on the click, not on opening.
    EXPECT_EQ(test::listing(home.versions()),
              (std::set<std::string>{"from first/", "from first/UNDERTALE.exe = game b",
                                     "from second/", "from second/UNDERTALE.exe = game a"}));
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(failures().empty());
}

}  // namespace
}  // namespace marrowick
