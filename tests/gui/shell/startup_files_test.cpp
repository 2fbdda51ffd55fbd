// Start-up against hostile files: special files where files are expected, and
// what a crash left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QWidget>
#include <functional>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/startup.h"
#include "platform/files.h"
#include "slots/slot_store.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

class StartUpFiles : public test::LauncherTest {
  protected:
    // Start-up as the program runs it: guarded, then the loop's first turns.
    std::vector<std::string> start() {
        test::TraceTap tap(test::TraceTap::Streams::both);
        started = run_guarded(launcher, [this] { start_up(launcher); });
        if (started) test::process_until([this] { return launcher.win_menu != nullptr; });
        return test::lines_of(tap.out());
    }
    bool started = false;
};

// A FIFO is opened for reading only when a writer comes: reading one would
// hang start-up for good. Each is refused, saying what it is.
TEST_F(StartUpFiles, ASpecialFileWhereAFileIsExpectedFailsWithoutHanging) {
    struct Case {
        std::function<fs::path(const test::TempHome&)> file;
        bool start_up_fails;  // else the main window's first build fails
    };
    const Case cases[] = {
        {[](const test::TempHome& h) { return h.home() / "rooms.json"; }, true},
        {[](const test::TempHome& h) { return h.home() / "settings.json"; }, true},
        {[](const test::TempHome& h) { return h.live() / marker_file_name; }, false},
    };
    for (const auto& c : cases) {
        test::TempHome other;
        const fs::path in_other = c.file(other);
        fs::create_directories(in_other.parent_path());
        fs::remove(in_other);
        ASSERT_EQ(::mkfifo(in_other.c_str(), 0644), 0) << in_other;
        test::ScriptedDialogs boxes;
        Launcher l;
        l.dialogs = &boxes;
        l.root = new QWidget;
        l.values = other.values();
        test::TraceTap quiet(test::TraceTap::Streams::both);
        const bool ok = run_guarded(l, [&l] { start_up(l); });
        if (ok) test::process_until([&] { return !boxes.boxes.empty(); });
        EXPECT_EQ(ok, !c.start_up_fails) << in_other;
        ASSERT_EQ(boxes.boxes.size(), 1u) << in_other;
        EXPECT_EQ(boxes.boxes[0].title, "An error has ocurred");
        EXPECT_NE(boxes.boxes[0].text.find(in_other.string()), std::string::npos)
            << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find("a FIFO, not a regular file"), std::string::npos)
            << boxes.boxes[0].text;
        delete l.root;
    }
}

// What a crash left: a live folder moved aside on a file system without atomic
// exchange (with its record), half-built folders beside the live folder and in
// the saves and versions folders, and a marker being rewritten in a slot.
TEST_F(StartUpFiles, PutsBackWhatACrashMovedAsideAndRemovesTheRest) {
    const fs::path local = home.live().parent_path();
    const std::string aside = ".marrowick-old-0123456789ab.";
    test::make_tree(local / aside, {test::file("file0", "the only copy"),
                                    test::file("undertale.ini", "[General]\r\n")});
    write_new_marker(local / aside, "A");
    test::write_file(local / ".marrowick-undo-abcdefghijkl.", "UNDERTALE\n" + aside + "\n");
    test::write_file(local / ".marrowick-new-aaaaaaaaaaaa." / "file0", "half");
    test::write_file(local / "Other program" / "data", "theirs");
    test::write_file(home.saves() / ".marrowick-new-bbbbbbbbbbbb." / "file0", "half");
    test::write_file(home.saves() / "A" / "file0", "slot");
    test::write_file(home.saves() / "A" / ".marrowick-file-cccccccccccc.", "[Info]\r\nna");
    test::write_file(home.versions() / ".marrowick-old-dddddddddddd." / "UNDERTALE.exe", "x");
    const auto live_before = test::snapshot(local / aside);

    const auto lines = start();

    ASSERT_TRUE(started);
    EXPECT_EQ(test::snapshot(home.live()), live_before);
    EXPECT_EQ(test::read_file(local / "Other program" / "data"), "theirs");
    for (const fs::path& dir : {local, home.saves(), home.saves() / "A", home.versions()})
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(platform::is_temporary_name(e.path().filename().string())) << e.path();
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "slot");
    int cleaned = 0;
    for (const auto& line : lines)
        cleaned += line.starts_with("cleaned after an interrupted operation: ");
    EXPECT_EQ(cleaned, 6);
    // The live marker came back with the folder, and with it the preselection.
    EXPECT_EQ(main_window(launcher).combobox_winmenu_saveslist->currentText(), "A");
    EXPECT_EQ(
        main_window(launcher).combobox_winmenu_saveslist->findText(".marrowick-new-bbbbbbbbbbbb."),
        -1);
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace marrowick
