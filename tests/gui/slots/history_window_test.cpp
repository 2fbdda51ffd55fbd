// The History window as the player meets it: opened by its picture button and
// by Ctrl+H, lines picked with the arrow keys, Restore pressed, the trash
// shown; and, with the stand-in game, the whole road from saves to snapshots.
#include "gui/slots/history_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <optional>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "platform/qt/dialogs.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/trash.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/scratch_fs.h"
#include "support/sound_ear.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

// 2026-12-15 12:00:00 UTC.
const Clock::time_point noon{std::chrono::seconds{1'797'336'000}};

std::string ini(const std::string& name, int love, int room) {
    return "[General]\r\nName=\"" + name + "\"\r\nLove=\"" + std::to_string(love) +
           ".000000\"\r\nRoom=\"" + std::to_string(room) + ".000000\"\r\n";
}

class HistoryWindowTest : public test::LauncherTest {
  protected:
    HistoryWindowTest() {
        clock = noon;
        launcher.now = [this] { return clock; };
    }

    // Slot "Frisk" played three times: two snapshots, LV 1 then 2, now LV 3.
    void play_three_saves() {
        const fs::path slot = home.saves() / "Frisk";
        test::write_file(slot / "file0", "Frisk\n1\n");
        fs::last_write_time(slot / "file0", std::chrono::file_clock::from_sys(clock));
        test::write_file(slot / "undertale.ini", ini("Frisk", 1, 12));
        write_new_marker(slot, "Frisk");
        fs::create_directories(home.live());
        test::TraceTap quiet;
        swap_slot_into_live(launcher.values, "Frisk");
        for (int lv = 2; lv <= 3; ++lv) {
            test::write_file(home.live() / "file0", "Frisk\n" + std::to_string(lv) + "\n");
            test::write_file(home.live() / "undertale.ini", ini("Frisk", lv, 12));
            clock += 10min;
            fs::last_write_time(home.live() / "file0", std::chrono::file_clock::from_sys(clock));
            copy_back(launcher.values, clock);
        }
    }

    QWidget* history_window() const {
        const auto windows = test::shown_windows(launcher, "win_history");
        return windows.empty() ? nullptr : windows.front();
    }
    QListWidget* list() const {
        return history_window()->findChild<QListWidget*>("list_win_history");
    }
    QPushButton* button(const char* name) const {
        return history_window()->findChild<QPushButton*>(name);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < list()->count(); ++i)
            out.push_back(list()->item(i)->text().toStdString());
        return out;
    }

    Clock::time_point clock;
};

TEST_F(HistoryWindowTest, OpensFromItsButtonAndCtrlHNewestFirstWithTheSummary) {
    play_three_saves();
    build_main_window();
    launcher.values.list_number_to_rooms = {{"12", "Ruins - Entrance"}};
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    test::save_screenshot(launcher.win_menu, "main_window_with_history_button");

    QPushButton* open = launcher.win_menu->findChild<QPushButton*>("button_winmenu_history");
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->icon().isNull());
    open->click();
    ASSERT_NE(history_window(), nullptr);
    EXPECT_EQ(history_window()->windowTitle(), "History of Frisk");
    const auto shown = lines();
    ASSERT_EQ(shown.size(), 3u);
    // Newest first: what the slot holds now, marked, then the LV 2 save, then the first one.
    EXPECT_EQ(shown[0].rfind("\xe2\x96\xb6 Now  2026-12-15 ", 0), 0u) << shown[0];
    EXPECT_TRUE(list()
                    ->item(0)
                    ->data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith("In the save now: 2026-12-15 "));
    EXPECT_NE(shown[0].find("Lv:3.00"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("Ruins - Entrance"), std::string::npos) << shown[1];
    EXPECT_NE(shown[1].find("Name:Frisk"), std::string::npos);
    EXPECT_NE(shown[1].find("Lv:2.00"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("Lv:1.00"), std::string::npos) << shown[2];
    EXPECT_NE(shown[2].find("Pacifist"), std::string::npos);
    // The newest snapshot is chosen, ready for Restore.
    EXPECT_EQ(list()->currentRow(), 1);
    test::save_screenshot(history_window(), "history_window");
    history_window()->close();
    ASSERT_TRUE(test::process_until([this] { return history_window() == nullptr; }));

    ASSERT_TRUE(test::activate(launcher.win_menu));
    QTest::keyClick(launcher.win_menu, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(test::process_until([this] { return history_window() != nullptr; }));
    EXPECT_EQ(lines(), shown);
}

TEST_F(HistoryWindowTest, RestoreByKeysThenUndoIt) {
    play_three_saves();
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    ASSERT_TRUE(test::activate(history_window()));
    // The oldest line: the first save.
    QTest::keyClick(list(), Qt::Key_Down);
    ASSERT_EQ(list()->currentRow(), 2);
    clock += 1h;
    {
        test::TraceTap quiet;
        QTest::mouseClick(button("button_win_history_restore"), Qt::LeftButton);
    }
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "Frisk\n1\n");
    EXPECT_EQ(read_marker(home.saves() / "Frisk"), "Frisk");
    ASSERT_EQ(list()->count(), 4);
    EXPECT_NE(history_window()
                  ->findChild<QLabel*>("label_win_history_status")
                  ->text()
                  .indexOf("can be undone"),
              -1);
    test::save_screenshot(history_window(), "history_window_restored");
    EXPECT_TRUE(dialogs.boxes.empty());

    // The newest line now holds what the slot had before: restoring it undoes the restore.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Home);
    clock += 1min;
    {
        test::TraceTap quiet;
        QTest::mouseClick(button("button_win_history_restore"), Qt::LeftButton);
    }
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "Frisk\n3\n");
    EXPECT_EQ(list()->count(), 5);
}

// After a restore and its undo, the list goes by the time each line shows,
// the game's, not by when the launcher kept it; what the slot holds is marked
// where its time puts it.
TEST_F(HistoryWindowTest, SortsByTheTimeItShowsAndMarksWhatTheSlotHolds) {
    play_three_saves();
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    test::TraceTap quiet;
    list()->setCurrentRow(2);  // the first save, LV 1
    clock += 1h;
    button("button_win_history_restore")->click();
    const auto now_line = [this] {
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->text().startsWith(QString::fromUtf8("\xe2\x96\xb6"))) return i;
        return -1;
    };
    // The slot holds the oldest save again: its line is among the oldest.
    EXPECT_EQ(now_line(), 2);
    EXPECT_NE(lines()[2].find("Lv:1.00"), std::string::npos) << lines()[2];
    // Undo: the newest, LV 3, back in the slot.
    list()->setCurrentRow(0);
    clock += 1min;
    button("button_win_history_restore")->click();
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "Frisk\n3\n");
    const auto shown = lines();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(now_line(), 0);
    std::vector<std::string> times;
    for (std::string line : shown) {
        if (line.rfind("\xe2\x96\xb6", 0) == 0) line = line.substr(line.find("  ") + 2);
        times.push_back(line.substr(0, 19));
    }
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << testing::PrintToString(times);
    // Restore stays off on the marked line: it is no snapshot.
    list()->setCurrentRow(0);
    EXPECT_FALSE(button("button_win_history_restore")->isEnabled());
    button("button_win_history_restore")->click();
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "Frisk\n3\n");
    list()->setCurrentRow(1);
    EXPECT_TRUE(button("button_win_history_restore")->isEnabled());
    test::save_screenshot(history_window(), "history_window_sorted_after_undo");
}

// Saves the game writes while the window is open show up in it; the line the
// player chose stays chosen.
TEST_F(HistoryWindowTest, FollowsNewSavesWhileOpen) {
    play_three_saves();
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    ASSERT_EQ(list()->count(), 3);
    list()->setCurrentRow(2);
    const QString chosen = list()->currentItem()->text();
    for (int lv = 4; lv <= 5; ++lv) {
        test::write_file(home.live() / "file0", "Frisk\n" + std::to_string(lv) + "\n");
        test::write_file(home.live() / "undertale.ini", ini("Frisk", lv, 12));
        clock += 10min;
        fs::last_write_time(home.live() / "file0", std::chrono::file_clock::from_sys(clock));
        test::TraceTap quiet;
        copy_back(launcher.values, clock);
    }
    // Two more snapshots, and nothing else could add one.
    ASSERT_TRUE(test::process_until([this] { return list()->count() == 5; }));
    EXPECT_EQ(list()->currentItem()->text(), chosen);
    EXPECT_NE(lines()[0].find("Lv:5.00"), std::string::npos) << lines()[0];
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The trash deletes an erased save for good, or all of them, only after a
// question whose answer by default keeps them.
TEST_F(HistoryWindowTest, TheTrashDeletesForGoodAfterAQuestion) {
    for (const char* slot : {"Frisk", "Chara", "Asriel"}) {
        test::write_file(home.saves() / slot / "file0", std::string(slot) + "\n");
        write_new_marker(home.saves() / slot, slot);
        test::TraceTap quiet;
        clock += 1min;
        erase_to_trash(launcher.values, slot, clock);
    }
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    ASSERT_EQ(history_window()->windowTitle(), "Trash");
    ASSERT_EQ(list()->count(), 3);
    EXPECT_TRUE(button("button_win_history_delete")->isVisible());
    EXPECT_TRUE(button("button_win_history_empty")->isVisible());
    test::save_screenshot(history_window(), "trash_window_with_deletes");

    // Newest first: Asriel. A No keeps it.
    ASSERT_EQ(list()->currentRow(), 0);
    dialogs.answer(false);
    button("button_win_history_delete")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_EQ(dialogs.boxes[0].by_default, platform::Answer::no);
    EXPECT_NE(dialogs.boxes[0].text.find("\"Asriel\""), std::string::npos) << dialogs.boxes[0].text;
    EXPECT_EQ(list_trash(launcher.values).size(), 3u);

    dialogs.answer(true);
    {
        test::TraceTap quiet;
        button("button_win_history_delete")->click();
    }
    auto names = [this] {
        std::vector<std::string> out;
        for (const TrashEntry& e : list_trash(launcher.values)) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Chara", "Frisk"}));
    EXPECT_EQ(list()->count(), 2);

    // Emptying asks too; No keeps both.
    dialogs.boxes.clear();
    dialogs.answer(false);
    button("button_win_history_empty")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].by_default, platform::Answer::no);
    EXPECT_NE(dialogs.boxes[0].text.find("The 2 erased saves"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(names().size(), 2u);
    dialogs.answer(true);
    {
        test::TraceTap quiet;
        button("button_win_history_empty")->click();
    }
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(fs::is_empty(home.home() / "trash"));
    EXPECT_EQ(lines(), std::vector<std::string>{"The trash is empty."});
    EXPECT_FALSE(button("button_win_history_delete")->isEnabled());
    EXPECT_FALSE(button("button_win_history_empty")->isEnabled());
}

// The real question box, answered with Enter as a hurried player would: its
// default, No, keeps the save; the keyboard reaches the button with Tab and
// Enter presses it.
TEST_F(HistoryWindowTest, EnterOnTheRealQuestionKeepsTheErasedSave) {
    test::write_file(home.saves() / "Frisk" / "file0", "Frisk\n");
    write_new_marker(home.saves() / "Frisk", "Frisk");
    {
        test::TraceTap quiet;
        erase_to_trash(launcher.values, "Frisk", clock);
    }
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    platform::QtDialogs real;
    launcher.dialogs = &real;
    open_history(launcher);
    ASSERT_TRUE(test::activate(history_window()));
    QPushButton* remove = button("button_win_history_delete");
    for (int i = 0; i < 10 && QApplication::focusWidget() != remove; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), remove);
    QString text;
    test::BoxWatcher person([&](QMessageBox* box) {
        text = box->text();
        test::save_screenshot(box, "trash_delete_question");
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(remove, Qt::Key_Return);
    EXPECT_EQ(person.seen(), 1);
    EXPECT_NE(text.indexOf("deleted for good"), -1) << text.toStdString();
    EXPECT_EQ(list_trash(launcher.values).size(), 1u);
}

// While the game runs on the slot, its next save would overwrite a restore:
// refused, in a real box answered as a person would.
TEST_F(HistoryWindowTest, RestoreIsRefusedWhileTheGameRunsOnThatSlot) {
    test::stop_fake_games();
    play_three_saves();
    build_main_window();
    platform::QtDialogs real;
    launcher.dialogs = &real;
    setenv("FAKE_GAME_PERIOD_MS", "60000", 1);
    platform::open_file(test::install_fake_game(home.versions(), "v1.08"));
    ASSERT_TRUE(test::process_until([] { return game_running(platform::process_list()); }));
    const std::string before = test::read_file(home.saves() / "Frisk" / "file0");

    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    list()->setCurrentRow(1);
    QString title, text;
    test::BoxWatcher person([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        test::save_screenshot(box, "history_restore_refused");
        QTest::keyClick(box, Qt::Key_Return);
    });
    button("button_win_history_restore")->click();
    test::stop_fake_games();
    unsetenv("FAKE_GAME_PERIOD_MS");
    EXPECT_EQ(person.seen(), 1);
    EXPECT_EQ(title, "Restore refused");
    EXPECT_NE(text.indexOf("next save would overwrite"), -1) << text.toStdString();
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), before);
    EXPECT_EQ(list_snapshots(launcher.values, "Frisk").size(), 2u);
    // The window stays, for a restore once the game is closed.
    EXPECT_NE(history_window(), nullptr);
}

// Without room on the saves' disk for what the slot holds now, nothing is
// restored: the player's to mend, said in a plain box answered by Enter.
TEST_F(HistoryWindowTest, RestoreWithoutRoomToKeepTheSaveIsRefusedInAPlainBox) {
    test::ScratchFs disk(16 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why_not();
    play_three_saves();
    const fs::path saves = disk.path() / "saves";
    fs::copy(home.saves(), saves, fs::copy_options::recursive);
    launcher.values.Launcher_save_dir = saves;
    disk.fill(disk.path() / "filler");
    build_main_window();
    platform::QtDialogs real;
    launcher.dialogs = &real;
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    list()->setCurrentRow(2);
    const auto before = test::snapshot(saves);
    const auto history_before = test::snapshot(history_root(launcher.values));

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    test::BoxWatcher person([&](QMessageBox* box) {
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        test::save_screenshot(box, "history_restore_no_room");
        QTest::keyClick(box, Qt::Key_Return);
    });
    {
        test::TraceTap quiet(test::TraceTap::Streams::both);
        button("button_win_history_restore")->click();
    }
    EXPECT_EQ(person.seen(), 1);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(title, "Not enough room");
    EXPECT_TRUE(text.startsWith("Cannot restore the snapshot ")) << text.toStdString();
    EXPECT_NE(text.indexOf("the history leaves the last 8.0 MB to the saves"), -1)
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n\nFree some room on that disk, then try again."))
        << text.toStdString();
    EXPECT_EQ(test::snapshot(saves), before);
    EXPECT_EQ(test::snapshot(history_root(launcher.values)), history_before);
    EXPECT_NE(history_window(), nullptr);
}

TEST_F(HistoryWindowTest, EraseGoesToTheTrashWhichBringsItBackUnderAFreeName) {
    play_three_saves();
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    dialogs.answer(true);
    {
        test::TraceTap quiet;
        launcher.win_menu->findChild<QPushButton*>("button_winmenu_suprrsave")->click();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Are you sure ?");
    EXPECT_FALSE(fs::exists(home.saves() / "Frisk"));

    // The chooser still names the erased slot: the window opens on the trash.
    ASSERT_TRUE(test::activate(launcher.win_menu));
    QTest::keyClick(launcher.win_menu, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(test::process_until([this] { return history_window() != nullptr; }));
    EXPECT_EQ(history_window()->windowTitle(), "Trash");
    auto shown = lines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\"Frisk\"   erased "), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("Lv:3.00"), std::string::npos) << shown[0];
    test::save_screenshot(history_window(), "trash_window");

    // A new slot took the name meanwhile.
    test::write_file(home.saves() / "Frisk" / "file0", "a new run\n");
    {
        test::TraceTap quiet;
        QTest::mouseClick(button("button_win_history_restore"), Qt::LeftButton);
    }
    EXPECT_EQ(test::read_file(home.saves() / "Frisk (2)" / "file0"), "Frisk\n3\n");
    EXPECT_EQ(read_marker(home.saves() / "Frisk (2)"), "Frisk (2)");
    EXPECT_EQ(list_snapshots(launcher.values, "Frisk (2)").size(), 2u);
    EXPECT_EQ(history_window()->findChild<QLabel*>("label_win_history_status")->text(),
              "\"Frisk\" is back as \"Frisk (2)\", since a save of its name exists.");
    EXPECT_EQ(list()->count(), 1);  // the "empty" line
    EXPECT_FALSE(button("button_win_history_restore")->isEnabled());
    test::save_screenshot(history_window(), "trash_window_restored");
}

// Thousands of snapshots, made cheaply as links to three saves: the window
// shows each in its place, newest first, and reads a line's files only when
// the line is shown or read.
TEST_F(HistoryWindowTest, ThousandsOfSnapshotsShowInTheirPlaces) {
    const fs::path slot = home.saves() / "Frisk";
    test::write_file(slot / "file0", "Frisk\n9\n");
    fs::last_write_time(slot / "file0", std::chrono::file_clock::from_sys(clock));
    test::write_file(slot / "undertale.ini", ini("Frisk", 9, 12));
    write_new_marker(slot, "Frisk");
    test::TempDir saves;
    for (int lv = 1; lv <= 3; ++lv) {
        const fs::path kept = saves.path() / std::to_string(lv);
        test::write_file(kept / "file0", "Frisk\n" + std::to_string(lv) + "\n");
        test::write_file(kept / "undertale.ini", ini("Frisk", lv, 12));
        fs::last_write_time(kept / "file0", std::chrono::file_clock::from_sys(clock - 24h));
    }
    constexpr int count = 3000;
    const fs::path history = history_root(launcher.values) / "Frisk";
    std::vector<std::string> ids;  // oldest first
    for (int k = 0; k < count; ++k) {
        ids.push_back(time_name(clock - 20h + std::chrono::seconds(k)));
        const fs::path kept = saves.path() / std::to_string(k % 3 + 1);
        fs::create_directories(history / ids.back());
        for (const char* file : {"file0", "undertale.ini"})
            fs::create_hard_link(kept / file, history / ids.back() / file);
    }
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    ASSERT_EQ(list()->count(), count + 1);
    EXPECT_TRUE(list()->uniformItemSizes());
    // What the slot holds now, then the snapshots by the time they were kept.
    EXPECT_TRUE(list()->item(0)->text().contains("Lv:9.")) << list()->item(0)->text().toStdString();
    // Its save goes before the line is read: read now, the line says so.
    fs::remove(history / ids[1000] / "undertale.ini");
    for (const int row : {1, 2, 3, 1500, count - 1}) {
        const int k = count - row;
        EXPECT_TRUE(list()->item(row)->text().contains(QString("Lv:%1.").arg(k % 3 + 1)))
            << row << ": " << list()->item(row)->text().toStdString();
    }
    EXPECT_TRUE(list()->item(count - 1000)->text().contains("Save Empty"))
        << list()->item(count - 1000)->text().toStdString();
    test::save_screenshot(history_window(), "history_of_thousands");
    // The newest snapshot is chosen, and restores what it holds.
    ASSERT_EQ(list()->currentRow(), 1);
    test::TraceTap quiet;
    button("button_win_history_restore")->click();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    EXPECT_EQ(test::read_file(slot / "file0"), "Frisk\n3\n");
}

// ---- end to end, with the stand-in game ----

class HistoryWithTheGame : public test::LauncherTest {
  protected:
    HistoryWithTheGame() {
        test::stop_fake_games();
        // A save a second: still between two saves for longer than the
        // launcher waits, however late a busy machine runs its refresh.
        setenv("FAKE_GAME_PERIOD_MS", "1000", 1);
        test::write_file(home.saves() / "Frisk" / "file0", "Frisk\n0\n");
        test::write_file(home.saves() / "Frisk" / "undertale.ini", ini("Frisk", 1, 12));
        write_new_marker(home.saves() / "Frisk", "Frisk");
        test::install_fake_game(home.versions(), "v1.08");
    }
    ~HistoryWithTheGame() override {
        test::stop_fake_games();
        unsetenv("FAKE_GAME_PERIOD_MS");
    }
    // The save number in a folder's file0; nothing for a file the game was
    // cut off while writing (it truncates the file, then writes it).
    static std::optional<int> file0_number(const fs::path& folder) {
        const std::string text = test::read_file(folder / "file0");
        const auto at = text.find('\n');
        if (at == std::string::npos || at + 1 == text.size()) return std::nullopt;
        return std::stoi(text.substr(at + 1));
    }
    test::SoundEar ear;
};

TEST_F(HistoryWithTheGame, EverySaveKeepsOneSnapshotOfTheSlotBeforeIt) {
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    test::TraceTap tap;
    slots_state(launcher).button_winmenu_start->click();
    // Several saves reach the slot, however busy the machine.
    const bool saved = test::process_until(
        [this] { return list_snapshots(launcher.values, "Frisk").size() >= 4; }, 120000);
    test::press_kill(launcher);
    test::process_until([] { return !game_running(platform::process_list()); });
    // The last copy-back follows the kill: the slot then holds the game's last write.
    test::process_until([this] {
        return test::read_file(home.saves() / "Frisk" / "file0") ==
               test::read_file(home.live() / "file0");
    });
    const std::string out = tap.out();
    ASSERT_TRUE(saved) << out;

    const auto snaps = list_snapshots(launcher.values, "Frisk");
    int kept_traces = 0;
    for (const std::string& line : test::lines_of(out))
        kept_traces += line.rfind("the save before this one is kept in the history", 0) == 0;
    EXPECT_EQ(int(snaps.size()), kept_traces);
    // Oldest first: the slot as it was before the Run, then each save in turn,
    // all before what the slot holds now.
    // No snapshot holds a cut file: only the game's last write can be cut, by the Kill.
    std::vector<int> numbers;
    for (auto it = snaps.rbegin(); it != snaps.rend(); ++it) {
        const auto number = file0_number(snapshot_folder(launcher.values, "Frisk", it->id));
        ASSERT_TRUE(number) << "snapshot " << it->id << " holds a cut file0";
        numbers.push_back(*number);
    }
    EXPECT_EQ(numbers.front(), 0);
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
    // The slot holds the game's last write, whole or cut by the Kill; a whole
    // one comes after every snapshot.
    const std::string live_now = test::read_file(home.live() / "file0");
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), live_now);
    if (const auto last = file0_number(home.saves() / "Frisk")) {
        EXPECT_LT(numbers.back(), *last);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(HistoryWithTheGame, ProgressMadeWhileTheLauncherWasClosedReachesItsSlotAtTheNextRun) {
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    main_window(launcher).combobox_winmenu_versionslist->setEditText("v1.08");
    test::TraceTap tap;
    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(test::process_until([] { return game_running(platform::process_list()); }));
    test::stop_fake_games();
    // No refresh runs from here on (no event is processed), as with the
    // launcher closed while the game saved once more.
    test::write_file(home.live() / "file0", "Frisk\n99\n");
    const std::string slot_before = test::read_file(home.saves() / "Frisk" / "file0");
    ASSERT_NE(slot_before, "Frisk\n99\n");

    // Run in a launcher started anew: it follows no game, and shows Run.
    slots_state(launcher).started_game.reset();
    show_start_button(launcher, false);
    slots_state(launcher).button_winmenu_start->click();
    test::stop_fake_games();
    const std::string out = tap.out();
    // Copied into its own slot, not parked in a "kept ..." one.
    EXPECT_EQ(list_slots(home.saves()), std::vector<std::string>{"Frisk"}) << out;
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "Frisk\n99\n");
    const auto snaps = list_snapshots(launcher.values, "Frisk");
    ASSERT_FALSE(snaps.empty());
    bool found = false;
    for (const auto& s : snaps)
        found |= test::read_file(snapshot_folder(launcher.values, "Frisk", s.id) / "file0") ==
                 slot_before;
    EXPECT_TRUE(found);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(HistoryWindowTest, StartUpCopiesBackOnlyIntoASlotUnchangedSinceTheLastSync) {
    for (const bool slot_changed : {false, true}) {
        SCOPED_TRACE(slot_changed ? "the slot changed too: both kept" : "copied back");
        play_three_saves();
        test::write_file(home.live() / "file0", "Frisk\n4\n");
        if (slot_changed) test::write_file(home.saves() / "Frisk" / "file9", "from elsewhere");
        {
            test::TraceTap quiet;
            start_up_history(launcher);
        }
        EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"),
                  slot_changed ? "Frisk\n3\n" : "Frisk\n4\n");
        EXPECT_EQ(list_snapshots(launcher.values, "Frisk").size(), slot_changed ? 2u : 3u);
        EXPECT_EQ(test::read_file(home.live() / "file0"), "Frisk\n4\n");
        fs::remove_all(home.saves());
        fs::remove_all(history_root(launcher.values));
    }
}

}  // namespace
}  // namespace marrowick
