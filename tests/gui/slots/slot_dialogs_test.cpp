/*
 * Drives the main window's commands for making, erasing and renaming save slots through its real
 * widgets, and checks the boxes shown, the sounds played, the lines traced and the files left on
 * disk. A test usually lays out slot folders, puts a name in the chooser, clicks a button and
 * compares the disk with a snapshot taken before. The fixture holds the shared state: the
 * launcher, the scripted dialogs that record boxes and hold the answers, and the file that
 * receives the sound. Order matters: an answer is set before the click that asks for it, recorded
 * boxes are cleared before a further command is judged, and a sound is waited for and removed
 * before the next one is compared.
 */
#include "gui/slots/slots_ui.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QWindow>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <set>

#include "base/refusal.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "gui/slots/slots_state.h"
#include "slots/history.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/trash.h"
#include "support/alsa_to_file.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// failures() compares box titles with this text character for character. If the two drift apart,
// failures() comes back empty and the checks that expect no failure pass without testing anything.
constexpr const char* failure_title = "An error has ocurred";

using test::snapshot;

// Keeps only the keys of the snapshot, for tests that ask which files exist and not what they
// hold. The root itself counts as the empty path, so a folder holding just a marker gives {"",
// "Marrowick.ini"}.
std::set<std::string> paths_in(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& [path, what] : snapshot(root)) paths.insert(path);
    return paths;
}

// An empty `part` is found in every text, so an expected reason must not be empty if the check is
// to mean something.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The main window in a fresh home, with ALSA's default device writing into a
// file so the sounds the commands play can be checked (and stay silent).
class SlotCommands : public test::LauncherTest {
  protected:
    // GoogleTest builds a new fixture object for each test, so the window and the saves path set
    // here are not carried over from one test to the next.
    void SetUp() override {
        build_main_window();
        saves = home.saves();
    }

    // GoogleTest's ASSERT macros return without a value, so a function that returns a pointer has
    // to record a missing button with EXPECT and pass the null on.
    QPushButton* main_button(const char* name) {
        auto* button = launcher.win_menu->findChild<QPushButton*>(name);
        EXPECT_NE(button, nullptr) << name;
        return button;
    }

    // Presses a button of the main window and returns the window titled
    // `title` that it opened.
    QWidget* open(const char* button, const QString& title) {
        // Windows already open are remembered, so that a second dialog with the same title as the
        // first can be told from it, as when two New save dialogs are open together.
        const QWidgetList before = QApplication::topLevelWidgets();
        main_button(button)->click();
        QWidget* opened = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // What is left after this line is new, visible and has the right title. A second such
            // window is reported as a failure, since one click should open just one.
            if (before.contains(w) || w->windowTitle() != title || !w->isVisible()) continue;
            EXPECT_EQ(opened, nullptr) << "two new windows titled " << title.toStdString();
            opened = w;
        }
        EXPECT_NE(opened, nullptr) << "no window titled " << title.toStdString();
        return opened;
    }
    // Opening the dialog plays new.wav. Waiting for it here empties the sound file, so that a
    // later sound is compared on its own.
    QWidget* open_new_save() {
        QWidget* win = open("button_winmenu_newsave", "New save");
        expect_played("new.wav");
        return win;
    }
    // The expected title is built from the chooser's current text, so choose() has to come before
    // this call.
    QWidget* open_rename_save() {
        return open(
            "button_winmenu_renamesave",
            "Rename save " + main_window(launcher).combobox_winmenu_saveslist->currentText());
    }

    // Types key by key, as a player would, after clearing what the entry already holds (the New
    // save entry starts with "name"). The last check catches characters the entry dropped or
    // changed on the way, which would make the test try another name than it claims.
    static void type_name(QWidget* dialog, const char* entry_name, const QString& name) {
        auto* entry = dialog->findChild<QLineEdit*>(entry_name);
        ASSERT_NE(entry, nullptr) << entry_name;
        entry->clear();
        QTest::keyClicks(entry, name);
        ASSERT_EQ(entry->text(), name);
    }
    // Insists on a single button in the dialog, so buttons[0] is sure to be the one that accepts,
    // whether it shows "Ok" or a picture.
    static void press(QWidget* dialog) {
        const auto buttons = dialog->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        buttons[0]->click();
    }
    // Sets the box both ways instead of only ticking it, because some tests reuse one dialog:
    // after "..", tried with import, "../escaped" has to be tried without it.
    void create(QWidget* dialog, const QString& name, bool import = false) {
        type_name(dialog, "entry_win_newversion_nameversion", name);
        dialog->findChild<QCheckBox*>()->setChecked(import);
        press(dialog);
    }
    // Gives only the new name. The slot that gets renamed is the one the chooser names when the
    // button is pressed.
    void rename(QWidget* dialog, const QString& name) {
        type_name(dialog, "Entry_winrename_namesave", name);
        press(dialog);
    }

    // True once the dialog has closed itself and is gone.
    static bool closed(const QPointer<QWidget>& dialog) {
        // A widget released with deleteLater lives until its DeferredDelete event is handled,
        // which normally waits for the event loop. Sending these events by hand destroys it now,
        // and that turns the QPointer null. A dialog that stayed open is untouched, so the same
        // helper also proves that one is still there.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }

    // Sets the text and not an index, so names that are not in the list, such as "Missing" or "a
    // file", can be chosen too, and a slot just made needs no refresh first.
    void choose(const QString& slot) {
        main_window(launcher).combobox_winmenu_saveslist->setEditText(slot);
    }
    // Reads the list itself and not the edit text, so a name that was merely typed is not taken
    // for a listed slot.
    QStringList chooser_items() {
        QStringList out;
        for (int i = 0; i < main_window(launcher).combobox_winmenu_saveslist->count(); ++i)
            out << main_window(launcher).combobox_winmenu_saveslist->itemText(i);
        return out;
    }

    // Makes a slot whose marker names its own folder. With an empty `file0` no such file is
    // written, which leaves a slot without a game save. Folders that already exist are accepted,
    // so a loop may make the same slot again.
    void make_slot(const std::string& name, const std::string& file0 = "") {
        fs::create_directories(saves / name);
        write_new_marker(saves / name, name);
        if (!file0.empty()) test::write_file(saves / name / "file0", file0);
    }

    // The command showed one box, a refusal's: a plain information box that
    // says why and what to do, with nothing to report.
    void expect_refused(const std::string& what, const char* title, const std::string& reason,
                        const char* remedy) const {
        // Stops here when the count is wrong, so boxes[0] is never read from an empty list.
        // Callers that run several commands clear the boxes before each one for the same count to
        // hold.
        ASSERT_EQ(dialogs.boxes.size(), 1u) << what;
        const auto& box = dialogs.boxes[0];
        EXPECT_EQ(box.kind, "information") << what;
        EXPECT_EQ(box.title, title) << what;
        EXPECT_TRUE(contains(box.text, reason)) << what << ": " << box.text;
        // The remedy must be the very end of the text, in a paragraph of its own after the full
        // stop of the reason, so anything added after it fails the check.
        EXPECT_TRUE(box.text.ends_with(std::string(".\n\n") + remedy)) << what << ": " << box.text;
    }

    // Picks boxes by title, so refusals and questions, which have titles of their own, do not
    // count as failures.
    std::vector<test::ScriptedDialogs::Box> failures() const {
        std::vector<test::ScriptedDialogs::Box> out;
        for (const auto& b : dialogs.boxes)
            if (b.title == failure_title) out.push_back(b);
        return out;
    }

    // Waits until `wav` has been played in full, then empties the device for
    // the next sound. Waiting also keeps a sound from outliving the test's
    // device and going to the machine's own.
    void expect_played(const char* wav) {
        const std::string expected = test::AlsaToFile::samples_of(home.home() / wav);
        test::process_until([&] {
            std::error_code ec;
            // For a file that is not there yet, file_size returns the largest uintmax_t, which
            // would pass the size comparison. The error code, set by that same call, is what keeps
            // the wait going until the file exists.
            return fs::file_size(played_file, ec) >= expected.size() && !ec;
        });
        std::error_code ec;
        ASSERT_TRUE(fs::exists(played_file, ec)) << wav << " was not played";
        // The wait above is content with enough bytes. Comparing the contents also fails when a
        // different sound was played, or when a second one followed this one.
        EXPECT_EQ(test::read_file(played_file), expected) << wav;
        fs::remove(played_file);
    }

    // Live files as the game left them when the main window last looked, so
    // the refresh sees no new game save to copy back.
    void write_live(const std::string& name, const std::string& content) {
        test::write_file(home.live() / name, content);
        // Taken after the write, which may just have given file0 a new time. For other files it
        // stays the time of the file0 already there.
        launcher.values.last_time_save = file0_time(home.live());
    }

    test::AlsaToFile sound;
    // Must stay below `sound`: members are initialised in the order of their declaration, and this
    // one is taken from it.
    const fs::path& played_file = sound.played();
    // The folder whose subfolders are the slots. It is an empty path until SetUp fills it.
    fs::path saves;
};

// Reads the colour from the palette and not from what was painted. Where the painted result
// matters, as for the import box, the test looks at pixels of a grabbed image instead.
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}
QColor foreground(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

// Needs no window, so it is a plain TEST. It checks two layers on the same names:
// plain_name_problem returns the reason, empty for a usable name, and check_save_name turns a
// reason into a Refusal.
TEST(SaveNames, SayWhyANameCannotNameASave) {
    struct Case {
        std::string name;
        const char* problem;
    };
    // Some names break two rules, and the expected text fixes which one is reported: "x\t" ends in
    // white space, yet the control character is named, and "../x" is refused for its slash and not
    // for its dots.
    const Case cases[] = {
        {"Genocide run", ""},
        {"Frisk's 2nd try", ""},
        {".hidden", ""},
        {"\xc3\xa9t\xc3\xa9", ""},
        {"", "it is empty"},
        {".", "it stands for the saves folder itself"},
        {"..", "it stands for the folder holding the saves folder"},
        {"a/b", "it contains \"/\""},
        {"../x", "it contains \"/\""},
        {"a\\b", "it contains \"\\\""},
        {"C:", "it contains \":\""},
        {"x.", "it ends with a dot"},
        {"x ", "it ends with a blank"},
        {"x\t", "it contains the control character U+0009"},
        {" x", "it begins with a blank"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_name_problem(c.name, "the saves folder"), c.problem)
            << '"' << c.name << '"';
        // An empty reason marks a name that must be accepted, so testing the first character is
        // enough to choose the branch.
        if (*c.problem) {
            try {
                check_save_name(c.name);
                // Reached only when nothing was thrown. Without it, a name wrongly accepted would
                // pass in silence.
                ADD_FAILURE() << '"' << c.name << "\" was accepted";
            } catch (const Refusal& e) {
                // The name goes through printable_name on both sides, so the comparison also holds
                // for names with control characters.
                EXPECT_EQ(std::string(e.what()), "the name \"" + printable_name(c.name) +
                                                     "\" cannot name a save: " + c.problem);
                EXPECT_EQ(e.title(), "Name refused");
            }
        } else {
            EXPECT_NO_THROW(check_save_name(c.name));
        }
    }
}

TEST_F(SlotCommands, NewSaveDialogPlaysItsSoundAndLaysOutItsWidgets) {
    QWidget* win = open_new_save();
    ASSERT_NE(win, nullptr);
    // Both halves are rounded down: 1001 / 2 is 500 and 701 / 2 is 350, while 200 and 125 are half
    // of the dialog's own 400 by 250.
    EXPECT_EQ(win->pos(), QPoint(300, 225));  // 1001 / 2 - 200, 701 / 2 - 125
    EXPECT_EQ(win->size(), QSize(400, 250));
    // Equal limits mean that the player cannot resize the window, which the fixed positions
    // checked below count on.
    EXPECT_EQ(win->minimumSize(), win->maximumSize());
    // Above the main window and brought forward with it.
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_EQ(win->parentWidget(), launcher.win_menu);
    // The widget parent and the transient parent of the native window are two things in Qt. The
    // window system goes by the second one when it stacks the dialog over its owner.
    EXPECT_EQ(win->windowHandle()->transientParent(), launcher.win_menu->windowHandle());

    // The black frame fills 0.96 of the window and lies under everything else.
    QWidget* frame = win->childAt(10, 240);
    ASSERT_NE(frame, nullptr);
    // 0.96 of 400 is 384 and 0.96 of 250 is 240. The 16 and 10 pixels left over are split evenly,
    // which puts the corner at (8, 5).
    EXPECT_EQ(frame->geometry(), QRect(8, 5, 384, 240));
    EXPECT_EQ(background(frame), QColor("#000000"));

    // Counts on the title coming before the hint among the window's children, the order in which
    // findChildren lists them.
    const auto labels = win->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* title = labels[0];
    QLabel* hint = labels[1];
    auto* entry = win->findChild<QLineEdit*>("entry_win_newversion_nameversion");
    auto* toggle = win->findChild<QCheckBox*>();
    auto* ok = win->findChild<QPushButton*>();
    ASSERT_TRUE(entry && toggle && ok);

    EXPECT_EQ(title->text(), "New save");
    EXPECT_EQ(title->font().family(), "System");
    EXPECT_EQ(title->font().pointSize(), 20);
    EXPECT_EQ(hint->text(), "name for the new save");
    EXPECT_EQ(hint->font(), QApplication::font());
    for (QLabel* l : {title, hint}) {
        EXPECT_EQ(foreground(l), QColor("white"));
        EXPECT_EQ(background(l), QColor("black"));
    }
    EXPECT_EQ(entry->text(), "name");
    EXPECT_EQ(toggle->text(), "importer actual save");
    EXPECT_FALSE(toggle->isChecked());
    // The box keeps its themed background: its black text would vanish on the frame.
    const QImage shot = win->grab().toImage();
    // QRect::right() is already the last column of the widget, so this samples the one before it,
    // at half height, in the window as it was really drawn.
    EXPECT_NE(shot.pixelColor(toggle->geometry().right() - 1, toggle->geometry().center().y()),
              QColor("#000000"));
    EXPECT_EQ(ok->text(), "Ok");

    // Stacked from the top in order, the button on the bottom edge, all centred.
    int below = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{title, hint, entry, toggle}) {
        EXPECT_EQ(w->y(), below) << w->metaObject()->className();
        // QRect::bottom() is y + height - 1, so one more is the first row under the widget, where
        // the next one has to start without a gap.
        below = w->geometry().bottom() + 1;
        // childAt returns the topmost child at a point, so a frame lying above the widget would be
        // returned in its place.
        EXPECT_EQ(win->childAt(w->geometry().center()), w) << "not under the frame";
    }
    EXPECT_EQ(ok->geometry().bottom() + 1, 250);
    for (QWidget* w : std::initializer_list<QWidget*>{title, hint, entry, toggle, ok})
        EXPECT_NEAR(w->geometry().center().x(), 200, 1) << w->metaObject()->className();

    test::save_screenshot(win, "new_save_dialog");
}

// The dialog is held in a QPointer because it deletes itself during the test, and a plain pointer
// would then dangle.
TEST_F(SlotCommands, NewSaveCreatesAnEmptySlotAndListsItAtOnce) {
    QPointer<QWidget> win = open_new_save();
    create(win, "Fresh");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(closed(win));
    EXPECT_EQ(paths_in(saves / "Fresh"), (std::set<std::string>{"", "Marrowick.ini"}));
    EXPECT_EQ(read_marker(saves / "Fresh"), "Fresh");
    EXPECT_TRUE(chooser_items().contains("Fresh")) << "the refresh runs right after creating";

    choose("Fresh");
    // The slot holds nothing but its marker, so after a refresh with it chosen the summary shows
    // the text for a slot without a game save.
    ASSERT_TRUE(refresh(launcher));
    EXPECT_EQ(slots_state(launcher).label_winmenu_save_name->text(), "Save Empty");
}

// The live folder gets a nested file and a marker of another slot, so the test covers both what an
// import must copy, subfolders included, and the one file it must not take over.
TEST_F(SlotCommands, NewSaveCanImportTheLiveFolder) {
    const fs::path live = home.live();
    write_live("file0", "room 68");
    write_live("undertale.ini", "[General]\r\nName=\"Frisk\"\r\n");
    write_live("sub/deep", "deep file");
    write_new_marker(live, "Old slot");
    const std::string live_marker = test::read_file(live / "Marrowick.ini");

    QPointer<QWidget> win = open_new_save();
    create(win, "Imported", true);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(closed(win));
    const fs::path slot = saves / "Imported";
    auto copied = snapshot(slot);
    auto original = snapshot(live);
    // The markers have to differ, since the slot's names "Imported" and the live one "Old slot".
    // With both taken out, everything else must be equal.
    copied.erase("Marrowick.ini");
    original.erase("Marrowick.ini");
    EXPECT_EQ(copied, original);
    EXPECT_EQ(test::read_file(slot / "file0"), "room 68");
    EXPECT_EQ(read_marker(slot), "Imported");
    EXPECT_EQ(test::read_file(live / "Marrowick.ini"), live_marker);
}

TEST_F(SlotCommands, NewSaveOverAnExistingNameIsRefusedAndWritesNothing) {
    write_live("file0", "live");
    // This folder has no marker, so the refusal must come from the name being in use and not from
    // the folder being a proper slot.
    test::write_file(saves / "Taken" / "mine", "keep me");
    // Covers the whole home and not just the saves, so a stray write elsewhere in it is noticed
    // too.
    const auto before = snapshot(home.home());
    QPointer<QWidget> win = open_new_save();
    // One dialog serves both passes, which works only because a refusal leaves it open. The checks
    // at the end of the loop confirm that, along with the typed name still being there to correct.
    for (const bool import : {false, true}) {
        dialogs.boxes.clear();
        create(win, "Taken", import);
        expect_refused("import " + std::to_string(import), "Name taken",
                       (saves / "Taken").string() + " already exists",
                       "Choose another name, or rename or erase the save of that name first.");
        EXPECT_EQ(snapshot(home.home()), before) << "import " << import;
        ASSERT_FALSE(closed(win));
        EXPECT_TRUE(win->isVisible());
        EXPECT_EQ(win->findChild<QLineEdit*>()->text(), "Taken");
    }
}

// Names typed in the dialog become folder names under the saves folder: those
// that would reach elsewhere or change on the way are refused before anything
// is made.
TEST_F(SlotCommands, NewSaveRefusesNamesThatAreNotPlainFolderNames) {
    write_live("file0", "live");
    write_new_marker(home.live(), "Live slot");
    // Makes the parent of "sub/inner" real, so that name could be created if it were let through,
    // and its refusal is due to the slash and not to a missing folder.
    fs::create_directories(saves / "sub");
    struct Case {
        const char* name;
        bool import;
        const char* reason;
    };
    const Case cases[] = {
        {"", false, "it is empty"},
        {".", true, "it stands for the saves folder itself"},
        {"..", true, "it stands for the folder holding the saves folder"},
        {"../escaped", false, "it contains \"/\""},
        {"sub/inner", true, "it contains \"/\""},
        {"a\\b", false, "it contains \"\\\""},
        {"C:", false, "it contains \":\""},
        {"dots.", true, "it ends with a dot"},
        {"blank ", false, "it ends with a blank"},
        // Would read back from its marker as "Live slot", whose saves it would then take.
        {" Live slot", true, "it begins with a blank"},
        {"\xc2\xa0nbsp", false, "it begins with a blank"},
        // What Windows holds in no name: a save made here must open there.
        {"why?", false, "it contains \"?\""},
        {"CON", true, "Windows keeps it for a device"},
        {"nul.txt", false, "Windows keeps it for a device"},
    };
    // This is the slot that " Live slot" would be mistaken for. It holds progress, so the snapshot
    // would show if that name had touched it.
    make_slot("Live slot", "the other slot's progress");
    // Starting one level above the home means that a name climbing out with ".." is caught even if
    // it writes outside the saves folder.
    const fs::path top = home.home().parent_path();  // the home and the system drive
    const auto before = snapshot(top);
    const std::string live_marker = test::read_file(home.live() / "Marrowick.ini");
    QPointer<QWidget> win = open_new_save();
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        create(win, c.name, c.import);
        // The box begins the sentence with a capital letter, while the exception's own text,
        // checked in SaveNames, begins with a small one.
        expect_refused(c.name, "Name refused",
                       "The name \"" + std::string(c.name) + "\" cannot name a save: " + c.reason,
                       "Choose another name.");
        EXPECT_EQ(snapshot(top), before) << c.name;
        EXPECT_EQ(test::read_file(home.live() / "Marrowick.ini"), live_marker);
        ASSERT_FALSE(closed(win));
        // The refused name stays in the entry exactly as typed, blanks included, so the player can
        // correct it.
        EXPECT_EQ(win->findChild<QLineEdit*>()->text(), QString::fromStdString(c.name));
    }
}

// Both dialogs are filled in before either is pressed, so an entry or an import box shared between
// them would show up as the wrong name or a wrong copy.
TEST_F(SlotCommands, TwoNewSaveDialogsEachCreateTheirOwnName) {
    QPointer<QWidget> first = open_new_save();
    QPointer<QWidget> second = open_new_save();
    type_name(first, "entry_win_newversion_nameversion", "First");
    type_name(second, "entry_win_newversion_nameversion", "Second");
    second->findChild<QCheckBox*>()->setChecked(true);
    // Written once both dialogs are open, so the import has to read the live folder when the
    // button is pressed and not when the dialog opened.
    write_live("file0", "live");

    press(first);
    EXPECT_TRUE(closed(first));
    ASSERT_FALSE(closed(second));
    EXPECT_EQ(paths_in(saves / "First"), (std::set<std::string>{"", "Marrowick.ini"}))
        << "the other dialog's box is not this one's";
    EXPECT_FALSE(fs::exists(saves / "Second"));

    press(second);
    EXPECT_TRUE(closed(second));
    EXPECT_EQ(test::read_file(saves / "Second" / "file0"), "live");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SlotCommands, AFailingRefreshAfterCreatingStillClosesTheDialogAndChoosesTheSlot) {
    test::write_file(saves / "broken" / "undertale.ini", "[General]\nName=a\nRoom=1\n");
    choose("broken");  // the refresh fails on its summary
    // The second pass lets a refresh fail before the dialog opens, in case a failure that was
    // already met is handled differently from a first one. Both must end with the slot made and
    // the dialog gone.
    for (const bool told_before : {false, true}) {
        SCOPED_TRACE(told_before ? "failing already" : "first failure");
        dialogs.boxes.clear();
        choose("broken");
        test::TraceTap quiet(test::TraceTap::Streams::err);
        if (told_before) {
            ASSERT_FALSE(refresh(launcher));
            // Drops whatever the refresh just showed, so that the boxes looked at below come from
            // creating the slot.
            dialogs.boxes.clear();
        }
        const QString name = told_before ? "Made again" : "Made";
        QPointer<QWidget> win = open_new_save();
        create(win, name);
        EXPECT_EQ(read_marker(saves / name.toStdString()), name.toStdString());
        EXPECT_TRUE(closed(win)) << "the slot is made, so its dialog is done";
        // The chooser has left "broken" for the new slot, although the refresh that follows the
        // creation failed.
        EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), name);
        // Boxes are allowed here, since the refresh does fail. One saying "already exists" would
        // mean that the name was tried again after its slot had been made.
        for (const auto& box : dialogs.boxes)
            EXPECT_FALSE(contains(box.text, "already exists")) << box.text;
    }
}

TEST_F(SlotCommands, DeleteAsksAndRemovesTheSlotOnlyOnYes) {
    for (const bool yes : {false, true}) {
        dialogs.boxes.clear();
        make_slot("Doomed", "progress");
        test::write_file(saves / "Doomed" / "sub" / "deep", "deep");
        make_slot("Kept");
        choose("Doomed");
        // The question is asked inside click(), which returns only once it is answered, so the
        // answer has to be in place beforehand.
        dialogs.answer(yes);
        test::TraceTap tap;
        main_button("button_winmenu_suprrsave")->click();
        const auto lines = test::lines_of(tap.out());

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "question");
        EXPECT_EQ(dialogs.boxes[0].title, "Are you sure ?");
        EXPECT_EQ(dialogs.boxes[0].text,
                  "Do you want to really reset this timeline ? :)\n\n\"Doomed\" will be moved to "
                  "the trash, with its history (the History window can bring it back):\n" +
                      (saves / "Doomed").string());
        // With "no" as the default, pressing Enter without reading does not erase the slot.
        EXPECT_EQ(dialogs.boxes[0].by_default, platform::Answer::no);
        const std::vector<std::string> traced = {"la save Doomed va etre suprr",
                                                 (saves / "Doomed").string()};
        // The first two lines are traced whatever the answer, and the third only when the slot
        // went to the trash. The count also guards the `begin() + 2` below.
        ASSERT_EQ(lines.size(), yes ? 3u : 2u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), traced);
        if (yes) {
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the line begins with this text. What follows the bracket is left unchecked.
            EXPECT_EQ(lines[2].rfind("the save Doomed went to the trash (", 0), 0u);
        }
        EXPECT_EQ(fs::exists(saves / "Doomed"), !yes) << "yes " << yes;
        EXPECT_EQ(read_marker(saves / "Kept"), "Kept");
        // The chooser's text is not changed by erasing, so it still names the slot that is now
        // gone.
        EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "Doomed");
    }
}

TEST_F(SlotCommands, DeleteOfNoSlotSqueaksSaysSoAndAsksNothing) {
    // Folders whose names cannot read back from a marker are no slots.
    fs::create_directories(saves / " x");
    fs::create_directories(saves / "x ");
    make_slot("Real");
    test::write_file(saves / "a file", "not a slot");
    const auto before = snapshot(home.home());
    // Several of these would lead to a real folder if simply joined to the saves path: "" and "."
    // to the saves folder itself, ".." to its parent and "Real/" to the slot Real. Accepting one
    // would put something in the trash that the player did not choose.
    for (const char* name : {"Save", "Missing", "", ".", "..", " x", "x ", "a file", "Real/"}) {
        dialogs.boxes.clear();
        choose(name);
        main_button("button_winmenu_suprrsave")->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u) << '"' << name << '"';
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
        EXPECT_EQ(dialogs.boxes[0].text, "This save don't exist");
        expect_played("sqek.wav");
        EXPECT_EQ(snapshot(home.home()), before) << '"' << name << '"';
    }
}

// A slot with a folder its owner cannot change: ERASE still moves it whole
// into the trash, nothing left half-way in the saves.
TEST_F(SlotCommands, AnEraseOfASlotWithALockedFolderMovesItWholeIntoTheTrash) {
    // The superuser may write to a folder whatever its mode, so the folder would not be locked and
    // the test would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    make_slot("Stuck", "progress");
    test::write_file(saves / "Stuck" / "locked" / "inner", "kept");
    // Mode 0555 lets the folder be read but not changed, so the inner file has to be written
    // first. Moving "Stuck" as a whole does not alter this folder, whereas copying it and then
    // deleting the original would get stuck at its contents.
    ASSERT_EQ(chmod((saves / "Stuck" / "locked").c_str(), 0555), 0);
    choose("Stuck");
    dialogs.answer(true);
    main_button("button_winmenu_suprrsave")->click();
    EXPECT_TRUE(failures().empty());
    EXPECT_FALSE(fs::exists(saves / "Stuck"));
    const std::vector<TrashEntry> trash = list_trash(launcher.values);
    ASSERT_EQ(trash.size(), 1u);
    // The slot's place in the trash is found through the entry's id and not through its name.
    const fs::path erased = trash_slot_folder(launcher.values, trash[0].id);
    EXPECT_EQ(test::read_file(erased / "locked" / "inner"), "kept");

    // Deleting it for good takes it out of the trash at once; what cannot be
    // deleted waits under a temporary name for start-up.
    delete_from_trash(launcher.values, trash[0].id);
    EXPECT_TRUE(list_trash(launcher.values).empty());
    // Gives the owner write permission back on the folders still waiting there, so that the locked
    // one does not stop a later removal of the test's home.
    for (const auto& e : fs::recursive_directory_iterator(trash_root(launcher.values)))
        if (e.is_directory()) chmod(e.path().c_str(), 0755);
}

TEST_F(SlotCommands, RenameDialogLaysOutItsWidgets) {
    make_slot("Neutral");
    choose("Neutral");
    test::TraceTap tap;
    QWidget* win = open_rename_save();
    EXPECT_EQ(test::lines_of(tap.out()), std::vector<std::string>{"start save rename win "});
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle(), "Rename save Neutral");
    EXPECT_EQ(win->pos(), QPoint(300, 225));
    EXPECT_EQ(win->size(), QSize(400, 250));
    EXPECT_EQ(win->minimumSize(), win->maximumSize());

    QWidget* frame = win->childAt(6, 244);
    ASSERT_NE(frame, nullptr);
    // This frame leaves 5 pixels on each side, 400 - 10 by 250 - 10, unlike that of the New save
    // dialog, which takes a share of the window.
    EXPECT_EQ(frame->geometry(), QRect(5, 5, 390, 240));
    EXPECT_EQ(background(frame), QColor("black"));

    auto* title = win->findChild<QLabel*>();
    auto* entry = win->findChild<QLineEdit*>("Entry_winrename_namesave");
    auto* button = win->findChild<QPushButton*>();
    ASSERT_TRUE(title && entry && button);
    EXPECT_EQ(title->text(), "Rename");
    EXPECT_EQ(title->font().family(), "System");
    EXPECT_EQ(title->font().pointSize(), 20);
    EXPECT_EQ(foreground(title), QColor("white"));
    EXPECT_EQ(background(title), QColor("black"));
    EXPECT_EQ(title->y(), 10);
    // A gap of 10 pixels below the title, the same as the one above it. The button likewise ends
    // 10 pixels short of the window's 250.
    EXPECT_EQ(entry->y(), title->geometry().bottom() + 1 + 10);
    EXPECT_TRUE(entry->text().isEmpty());

    EXPECT_TRUE(button->text().isEmpty()) << "the picture alone shows";
    // Compared as images, because QPixmap offers no comparison of its pixels.
    EXPECT_EQ(button->icon().pixmap(60, 25).toImage(), launcher.picture_rename_0.toImage());
    EXPECT_EQ(button->iconSize(), launcher.picture_rename_0.size());
    EXPECT_EQ(button->size(), launcher.picture_rename_0.size() + QSize(8, 8));  // the focus ring
    EXPECT_EQ(button->geometry().bottom() + 1, 240);
    EXPECT_EQ(button->font().family(), "System");
    for (QWidget* w : std::initializer_list<QWidget*>{title, entry, button}) {
        // An exactly centred widget 100 wide covers columns 150 to 249, whose whole-number centre
        // is 199, so the check has to allow a difference of 1.
        EXPECT_NEAR(w->geometry().center().x(), 200, 1) << w->metaObject()->className();
        EXPECT_EQ(win->childAt(w->geometry().center()), w) << "not under the frame";
    }

    test::save_screenshot(win, "rename_save_dialog");
}

TEST_F(SlotCommands, RenameMovesTheFolderAndItsMarker) {
    make_slot("Old", "progress");
    // The live folder's marker names the slot about to be renamed. Renaming works on the saves
    // only, so this marker must keep the old name.
    write_new_marker(home.live(), "Old");
    const std::string live_marker = test::read_file(home.live() / "Marrowick.ini");
    choose("Old");
    QPointer<QWidget> win = open_rename_save();
    // Starts only once the dialog is open, so the line traced on opening it is not among those
    // compared below.
    test::TraceTap tap;
    rename(win, "New name");
    const auto lines = test::lines_of(tap.out());

    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(closed(win));
    const std::vector<std::string> traced = {
        "renaming..", "rename" + (saves / "Old").string() + "to" + (saves / "New name").string()};
    EXPECT_EQ(lines, traced);
    EXPECT_FALSE(fs::exists(saves / "Old"));
    EXPECT_EQ(test::read_file(saves / "New name" / "file0"), "progress");
    EXPECT_EQ(read_marker(saves / "New name"), "New name");
    EXPECT_EQ(test::read_file(home.live() / "Marrowick.ini"), live_marker);
    // The chooser follows the slot.
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "New name");
}

TEST_F(SlotCommands, ARenameThatCannotBeDoneChangesNothing) {
    make_slot("Old", "progress");
    make_slot("Other", "other progress");
    fs::create_directories(saves / "Empty");  // POSIX rename would silently replace it
    // Makes "sub/inner" a real nested folder, so choosing it is refused for its name and not
    // because nothing is there.
    test::write_file(saves / "sub" / "inner" / "file0", "nested");
    test::write_file(saves / "a file", "not a slot");
    // A link is never a slot: what it names stays as it is.
    test::write_file(home.home() / "outside" / "file0", "not a save");
    write_new_marker(home.home() / "outside", "Linked");
    fs::create_directory_symlink(home.home() / "outside", saves / "Linked");
    struct Case {
        const char* chosen;
        const char* typed;
        const char* title;
        const char* reason;
        const char* remedy;
    };
    const char* const taken = "Name taken";
    const char* const refused = "Name refused";
    const char* const missing = "Not found";
    const char* const another = "Choose another name.";
    const char* const listed = "Choose one from the list.";
    // In each row just one of the two names is at fault: "Old" is paired with names that cannot be
    // used, and "New" with slots that cannot be renamed. The reason therefore shows which name was
    // judged. A slot's own name counts as taken as well.
    const Case cases[] = {
        {"Old", "Other", taken, "already exists", another},
        {"Old", "Empty", taken, "already exists", another},
        {"Old", "Old", taken, "already exists", another},
        {"Old", "a file", taken, "already exists", another},
        {"Old", "", refused, "it is empty", another},
        {"Old", "..", refused, "it stands for the folder holding the saves folder", another},
        {"Old", "sub/moved", refused, "it contains \"/\"", another},
        {"Old", "Old.", refused, "it ends with a dot", another},
        {"Old", "a*b", refused, "it contains \"*\"", another},
        {"Old", "lpt1", refused, "Windows keeps it for a device", another},
        {"Missing", "New", missing, "no such folder", listed},
        {"a file", "New", missing, "no such folder", listed},
        {"Linked", "New", missing, "a link to one is not followed", listed},
        {"sub/inner", "New", refused,
         "The name \"sub/inner\" cannot name a save: it contains \"/\"", another},
        {".", "New", refused, "it stands for the saves folder itself", another},
        {"", "New", refused, "it is empty", another},
    };
    const auto before = snapshot(home.home());
    choose("Old");
    QPointer<QWidget> win = open_rename_save();
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        // The dialog was opened on "Old", but the slot is read from the chooser at the press, so
        // changing it here is enough to try another one.
        choose(c.chosen);
        {
            // The block ends the capture before the checks run, so their messages are printed as
            // usual.
            test::TraceTap quiet(test::TraceTap::Streams::both);
            rename(win, c.typed);
        }
        const std::string what = std::string(c.chosen) + " -> " + c.typed;
        expect_refused(what, c.title, c.reason, c.remedy);
        EXPECT_EQ(snapshot(home.home()), before) << what;
        EXPECT_EQ(read_marker(saves / "Old"), "Old");
        EXPECT_EQ(read_marker(saves / "Other"), "Other");
        ASSERT_FALSE(closed(win)) << what;
        EXPECT_EQ(win->findChild<QLineEdit*>()->text(), c.typed) << what;
    }
}

TEST_F(SlotCommands, ARenameWhoseMarkerIsMissingKeepsTheNewFolderName) {
    // Built by hand and not with make_slot, which would write the marker this test needs to be
    // absent.
    fs::create_directories(saves / "Bare");
    test::write_file(saves / "Bare" / "file0", "progress");
    choose("Bare");
    QPointer<QWidget> win = open_rename_save();
    {
        test::TraceTap quiet(test::TraceTap::Streams::both);
        rename(win, "Dressed");
    }
    // This is a failure and not a refusal: the folder is moved first, and only then is the marker
    // found missing. The move is not undone, so the progress is under the new name while the
    // dialog stays open.
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_TRUE(contains(failures()[0].text, "Marrowick.ini")) << failures()[0].text;
    EXPECT_FALSE(fs::exists(saves / "Bare"));
    EXPECT_EQ(test::read_file(saves / "Dressed" / "file0"), "progress");
    ASSERT_FALSE(closed(win));
}

// Each dialog is opened with its own slot chosen, since that choice gives it the title by which it
// is found. Pressing them in the reverse order shows that each reads its own entry.
TEST_F(SlotCommands, TwoRenameDialogsEachUseTheirOwnNameAndCloseOnlyThemselves) {
    make_slot("A");
    make_slot("B");
    choose("A");
    QPointer<QWidget> first = open_rename_save();
    choose("B");
    QPointer<QWidget> second = open_rename_save();
    type_name(first, "Entry_winrename_namesave", "From first");
    type_name(second, "Entry_winrename_namesave", "From second");

    {
        test::TraceTap quiet;
        press(second);  // the chooser names B
        EXPECT_TRUE(closed(second));
        ASSERT_FALSE(closed(first));
        EXPECT_EQ(read_marker(saves / "From second"), "From second");
        EXPECT_FALSE(fs::exists(saves / "B"));

        // After the other rename the chooser follows that slot and names "From second", so "A" has
        // to be chosen again.
        choose("A");
        press(first);
    }
    EXPECT_TRUE(closed(first));
    EXPECT_EQ(read_marker(saves / "From first"), "From first");
    EXPECT_FALSE(fs::exists(saves / "A"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The title still names the slot the dialog was opened on, which makes this the case where title
// and chooser disagree. The chooser decides.
TEST_F(SlotCommands, RenameActsOnTheSlotChosenWhenItIsPressed) {
    make_slot("Opened on", "first");
    make_slot("Chosen later", "second");
    choose("Opened on");
    QPointer<QWidget> win = open_rename_save();
    choose("Chosen later");
    {
        test::TraceTap quiet;
        rename(win, "Renamed");
    }
    EXPECT_TRUE(closed(win));
    EXPECT_EQ(read_marker(saves / "Opened on"), "Opened on");
    EXPECT_FALSE(fs::exists(saves / "Chosen later"));
    EXPECT_EQ(test::read_file(saves / "Renamed" / "file0"), "second");
    EXPECT_EQ(read_marker(saves / "Renamed"), "Renamed");
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "Renamed");
}

// Folders made by hand or by an earlier build, under names the rule no longer
// allows (or a plain one), through the main window's own buttons: listed,
// summarised, erased to the trash, renamed to an allowed name.
TEST_F(SlotCommands, AnExistingFolderOfANameNoLongerAllowedIsAWholeSlot) {
    const std::vector<std::string> names = {
#ifndef _WIN32  // Windows itself would reach another folder or a device for these.
        "Genocide?", "CON", "name.",
#endif
        "Plain"};
    // Loaded by hand so that the summary can look up the name of the room in the save.
    launcher.values.list_number_to_rooms = load_rooms(home.home() / "rooms.json");
    // Writes the marker as plain text, so the setup does not depend on write_new_marker accepting
    // such a name.
    const auto make_by_hand = [this](const std::string& name) {
        test::write_file(saves / name / marker_file_name, "[Info]\r\nname = " + name + "\r\n");
        test::write_file(saves / name / "undertale.ini",
                         "[General]\r\nName=\"Chara\"\r\nLove=\"3.000000\"\r\n"
                         "Time=\"1.000000\"\r\nKills=\"0.000000\"\r\nRoom=\"68.000000\"\r\n");
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QString shown = QString::fromStdString(name);
        make_by_hand(name);
        choose(shown);
        test::TraceTap quiet;
        ASSERT_TRUE(refresh(launcher));
        EXPECT_TRUE(chooser_items().contains(shown));
        EXPECT_EQ(slots_state(launcher).label_winmenu_save_name->text(), "Name:Chara");
        // The save holds "3.000000" in quotes; the label drops the quotes and shows two decimals.
        EXPECT_EQ(slots_state(launcher).label_winmenu_save_lv->text(), "Lv:3.00");

        dialogs.boxes.clear();
        dialogs.answer(true);
        main_button("button_winmenu_suprrsave")->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "Are you sure ?");
        EXPECT_FALSE(fs::exists(saves / name));
        const auto trash = list_trash(launcher.values);
        // The trash keeps the entries of earlier passes, so the name is searched for and the
        // number of entries is not checked.
        EXPECT_TRUE(std::any_of(trash.begin(), trash.end(),
                                [&](const TrashEntry& e) { return e.name == name; }));

        // The first copy is in the trash by now, so the folder is made again for the rename.
        make_by_hand(name);
        choose(shown);
        dialogs.boxes.clear();
        QPointer<QWidget> win = open_rename_save();
        // Takes three letters of the old name, as in "Renamed Gen" or "Renamed nam". The slots
        // renamed in earlier passes stay in the saves, so the new names must differ from each
        // other, and they must leave out the "?" and the final dot.
        rename(win, shown.size() > 1 ? "Renamed " + shown.left(3) : "Renamed");
        const std::string renamed =
            main_window(launcher).combobox_winmenu_saveslist->currentText().toStdString();
        // The message after a check is put together only when the check fails, so boxes[0] is read
        // only when there is a box.
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
        EXPECT_TRUE(closed(win));
        EXPECT_FALSE(fs::exists(saves / name));
        EXPECT_EQ(read_marker(saves / renamed), renamed);
        EXPECT_TRUE(fs::exists(saves / renamed / "undertale.ini"));
    }
}

// " A" would read back from a marker as "A": such a folder is left as it is,
// no slot, and nothing is done to it or to "A".
TEST_F(SlotCommands, AFolderWhoseNameAMarkerCannotHoldIsNoSlot) {
    make_slot("A", "Frisk");
    test::write_file(saves / " A" / marker_file_name, "[Info]\r\nname = A\r\n");
    test::write_file(saves / " A" / "file0", "Chara");
    const auto before = snapshot(home.home());
    test::TraceTap quiet;
    // Run after the snapshot, so a refresh that rewrote a marker or moved a folder would show in
    // the comparison at the end.
    ASSERT_TRUE(refresh(launcher));
    EXPECT_FALSE(chooser_items().contains(" A"));
    choose(" A");
    main_button("button_winmenu_suprrsave")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
    EXPECT_EQ(snapshot(home.home()), before);
}

TEST_F(SlotCommands, MainWindowShowsARealSlotsSummary) {
    make_slot("Frisk");
    test::write_file(saves / "Frisk" / "undertale.ini",
                     "[General]\r\nName=\"Frisk\"\r\nLove=\"1.000000\"\r\n"
                     "Time=\"3674831.000000\"\r\nKills=\"0.000000\"\r\nRoom=\"68.000000\"\r\n");
    launcher.values.list_number_to_rooms = load_rooms(home.home() / "rooms.json");
    choose("Frisk");
    ASSERT_TRUE(refresh(launcher));
    EXPECT_EQ(slots_state(launcher).label_winmenu_save_name->text(), "Name:Frisk");
    EXPECT_EQ(slots_state(launcher).label_winmenu_route->text(), "Pacifist");
    EXPECT_EQ(slots_state(launcher).label_winmenu_save_lv->text(), "Lv:1.00");
    // Room 68 of the save, looked up in the table loaded from rooms.json.
    EXPECT_EQ(slots_state(launcher).label_winmenu_save_save->text(), "Snowdin - Town");
    // The labels take their new widths when the UI loop next lays the panel out.
    QApplication::processEvents();
    // A label narrower than its size hint would cut its text off.
    for (QLabel* label :
         {slots_state(launcher).label_winmenu_save_save, slots_state(launcher).label_winmenu_route,
          slots_state(launcher).label_winmenu_save_name,
          slots_state(launcher).label_winmenu_save_lv})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    test::save_screenshot(launcher.win_menu, "main_window_with_slot");
}

// What the player types into the slot chooser is what the commands act on:
// it is never completed to, or matched against, another slot's name.
TEST_F(SlotCommands, TypedTextIsNeverTurnedIntoAnotherSlot) {
    make_slot("Genocide run", "progress");
    ASSERT_TRUE(refresh(launcher));
    // Key presses reach the edit field as they would for a player only when its window is active
    // and the field has the focus.
    ASSERT_TRUE(test::activate(launcher.win_menu));
    QComboBox* box = main_window(launcher).combobox_winmenu_saveslist;
    QLineEdit* edit = box->lineEdit();
    box->setFocus();
    // "Geno" is the start of the slot's name and would tempt a completer; "genocide run" differs
    // from it only in case and would tempt a match that ignores case.
    for (const QString typed : {"Geno", "genocide run"}) {
        dialogs.boxes.clear();
        // Selects the old text, so the typing replaces it instead of being added to it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(box->currentText(), typed);
        // By default an editable QComboBox looks the text up in its items on Return, or adds it to
        // them, so the text is checked again after this key and once more after a refresh.
        QTest::keyClick(edit, Qt::Key_Return);  // typing ends here
        EXPECT_EQ(box->currentText(), typed);
        ASSERT_TRUE(refresh(launcher));
        EXPECT_EQ(box->currentText(), typed);

        main_button("button_winmenu_suprrsave")->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u) << typed.toStdString();
        EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
        EXPECT_EQ(dialogs.boxes[0].text, "This save don't exist");
        expect_played("sqek.wav");
        EXPECT_EQ(test::read_file(saves / "Genocide run" / "file0"), "progress");
    }
}

TEST_F(SlotCommands, AListChangeWhileTypingLeavesTheTypingAlone) {
    make_slot("Genocide run");
    ASSERT_TRUE(refresh(launcher));
    ASSERT_TRUE(test::activate(launcher.win_menu));
    QComboBox* box = main_window(launcher).combobox_winmenu_saveslist;
    QLineEdit* edit = box->lineEdit();
    box->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "Geno");
    make_slot("Neutral");  // the next run changes the list under the typing
    ASSERT_TRUE(refresh(launcher));
    // Makes sure that the list really changed; otherwise the typing would have had nothing to
    // survive.
    ASSERT_EQ(box->count(), 2);
    // Gives "Genocide" only if the refresh kept both the text and the cursor behind "Geno".
    QTest::keyClicks(edit, "cide");
    EXPECT_EQ(box->currentText(), "Genocide");

    // A selection stays selected: what is typed next replaces it.
    for (int i = 0; i < 4; ++i) QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
    make_slot("Third");
    ASSERT_TRUE(refresh(launcher));
    ASSERT_EQ(box->count(), 3);
    // The four letters "cide" are selected, so "X" replaces them. Had the refresh dropped the
    // selection but kept the cursor, the text would now be "GenoXcide".
    QTest::keyClicks(edit, "X");
    EXPECT_EQ(box->currentText(), "GenoX");
}

TEST_F(SlotCommands, EnterAcceptsAndEscapeClosesTheSaveDialogs) {
    // One key press to end a dialog with. `acts` says whether the command must have been carried
    // out; the dialog has to close either way.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool acts;
    };
    const Step escape{Qt::Key_Escape, Qt::NoModifier, false};
    // Escape comes first, so the folder's absence is checked before Return makes it.
    const Step new_save_steps[] = {escape, {Qt::Key_Return, Qt::NoModifier, true}};
    for (const Step& step : new_save_steps) {
        QPointer<QWidget> win = open_new_save();
        ASSERT_TRUE(test::activate(win));
        auto* entry = win->findChild<QLineEdit*>("entry_win_newversion_nameversion");
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(entry, "By keys");
        QTest::keyClick(entry, step.key, step.modifiers);
        EXPECT_TRUE(closed(win));
        EXPECT_EQ(fs::exists(saves / "By keys"), step.acts);
    }
    // The slot made by the Return step above is the one the rename steps work on.
    choose("By keys");
    // Qt::Key_Enter is the key on the number pad and Qt::Key_Return the main one, so between them
    // the two dialogs cover both.
    const Step rename_steps[] = {escape, {Qt::Key_Enter, Qt::KeypadModifier, true}};
    for (const Step& step : rename_steps) {
        QPointer<QWidget> win = open_rename_save();
        ASSERT_TRUE(test::activate(win));
        auto* entry = win->findChild<QLineEdit*>("Entry_winrename_namesave");
        // Nothing is selected first, because this entry opens empty, unlike the one in the New
        // save dialog.
        QTest::keyClicks(entry, "Renamed by keys");
        QTest::keyClick(entry, step.key, step.modifiers);
        EXPECT_TRUE(closed(win));
        EXPECT_EQ(fs::exists(saves / "Renamed by keys"), step.acts);
    }
    EXPECT_EQ(read_marker(saves / "Renamed by keys"), "Renamed by keys");
    EXPECT_FALSE(fs::exists(saves / "By keys"));
    EXPECT_TRUE(failures().empty());
}

}  // namespace
}  // namespace marrowick
