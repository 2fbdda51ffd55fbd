// The copy-backs run on a worker, one at a time: what comes after one (a
// second save, RUN's swap) waits for it, and its result reaches the window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/slots/copy_backs.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/test_switches.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/trash.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Holds every copy-back at its exchange until let go, and counts how many
// stand there at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;
    int most_inside = 0;
    int passed = 0;
};
Gate* gate = nullptr;

void hold_at_exchange(const char* instant) {
    if (std::strcmp(instant, "folders exchanged") != 0 || !gate) return;
    std::unique_lock lock(gate->mutex);
    ++gate->inside;
    gate->most_inside = std::max(gate->most_inside, gate->inside);
    gate->changed.notify_all();
    gate->changed.wait(lock, [] { return gate->open; });
    --gate->inside;
    ++gate->passed;
}

class CopyBacksTest : public test::LauncherTest {
  protected:
    CopyBacksTest() {
        // What these hold is the worker's copy: the launcher's own is off for now.
        part_state<CopyBacks>(launcher).on_worker = true;
        gate = &held;
        platform::set_crash_point_hook(hold_at_exchange);
        for (const char* slot : {"A", "B"}) {
            test::write_file(home.saves() / slot / "file0", std::string(slot) + "\n0\n");
            write_new_marker(home.saves() / slot, slot);
        }
        fs::create_directories(home.live());
        fs::copy(home.saves() / "A", home.live(), fs::copy_options::recursive);
        launcher.values.last_time_save = file0_time(home.live());
    }
    ~CopyBacksTest() override {
        let_go();
        test::finish_copy_backs(launcher);
        platform::set_crash_point_hook(nullptr);
        gate = nullptr;
        test::stop_fake_games();
    }
    // The game writes a save with a time of its own.
    void game_saves(const std::string& content) {
        test::write_file(home.live() / "file0", content);
        fs::last_write_time(home.live() / "file0",
                            fs::last_write_time(home.live() / "file0") + std::chrono::seconds(1));
    }
    bool held_inside() {
        return test::process_until([this] {
            const std::lock_guard lock(held.mutex);
            return held.inside == 1;
        });
    }
    void let_go() {
        const std::lock_guard lock(held.mutex);
        held.open = true;
        held.changed.notify_all();
    }
    Gate held;
    test::TraceTap quiet;
};

TEST_F(CopyBacksTest, TwoSavesInQuickSuccessionAreCopiedInOrderNeverAtOnce) {
    build_main_window();
    game_saves("A\n1\n");
    auto_save(launcher);
    ASSERT_TRUE(held_inside());
    // The UI thread is free meanwhile: the notice is up, the window answers.
    EXPECT_TRUE(copy_back_running(launcher));
    EXPECT_NE(launcher.root->findChild<QWidget*>("saving"), nullptr);
    EXPECT_EQ(ear.count("save.wav"), 0);

    game_saves("A\n2\n");
    auto_save(launcher);  // waits for the first
    EXPECT_FALSE(copy_backs_idle(launcher));
    let_go();
    ASSERT_TRUE(test::finish_copy_backs(launcher));

    const std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.passed, 2);
    EXPECT_EQ(held.most_inside, 1) << "two copy-backs at once";
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "A\n2\n");
    const std::vector<Snapshot> snaps = list_snapshots(launcher.values, "A");
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(test::read_file(snapshot_folder(launcher.values, "A", snaps[0].id) / "file0"),
              "A\n1\n");
    EXPECT_EQ(test::read_file(snapshot_folder(launcher.values, "A", snaps[1].id) / "file0"),
              "A\n0\n");
    EXPECT_EQ(ear.count("save.wav"), 2);
    EXPECT_EQ(launcher.values.last_time_save, file0_time(home.live()));
}

// The Save button presses during a copy-back: one more copy, after it.
TEST_F(CopyBacksTest, SavePressedDuringACopyBackCopiesAfterIt) {
    build_main_window();
    game_saves("A\n1\n");
    auto_save(launcher);
    ASSERT_TRUE(held_inside());
    test::write_file(home.live() / "file1", "written after");
    QPushButton* save = launcher.win_menu->findChild<QPushButton*>("button_winmenu_save");
    save->click();
    save->click();  // the latest press waits, in place of the one before
    let_go();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    const std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.passed, 2);
    EXPECT_EQ(held.most_inside, 1);
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file1"), "written after");
}

TEST_F(CopyBacksTest, RunDuringACopyBackWaitsForItThenSwaps) {
    test::stop_fake_games();
    test::install_fake_game(home.versions(), "v1.08");
    build_main_window();
    game_saves("A\n1\n");
    auto_save(launcher);
    ASSERT_TRUE(held_inside());
    main_window(launcher).combobox_winmenu_saveslist->setEditText("B");
    main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    slots_state(launcher).button_winmenu_start->click();
    // Nothing swapped, nothing started while the copy-back reads the live folder.
    EXPECT_EQ(read_marker(home.live()), "A");
    EXPECT_EQ(ear.count("start.wav"), 0);
    let_go();
    ASSERT_TRUE(test::process_until([this] { return ear.count("start.wav") == 1; }));
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "A\n1\n") << "A's save is in A";
    EXPECT_EQ(read_marker(home.live()), "B");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CopyBacksTest, EraseDuringACopyBackWaitsForIt) {
    build_main_window();
    game_saves("A\n1\n");
    auto_save(launcher);
    ASSERT_TRUE(held_inside());
    main_window(launcher).combobox_winmenu_saveslist->setEditText("A");
    dialogs.answer(true);
    delete_save(launcher);
    EXPECT_TRUE(fs::is_directory(home.saves() / "A")) << "erased under the copy-back";
    let_go();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    EXPECT_FALSE(fs::exists(home.saves() / "A"));
    const std::vector<TrashEntry> trash = list_trash(launcher.values);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(test::read_file(trash_slot_folder(launcher.values, trash[0].id) / "file0"), "A\n1\n");
}

}  // namespace
}  // namespace marrowick
