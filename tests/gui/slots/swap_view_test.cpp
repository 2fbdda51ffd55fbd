#include "gui/slots/slots_ui.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "gui/gameversions/versions_ui.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/refresh.h"
#include "gui/slots/history_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "platform/processes.h"
#include "platform/qt/dialogs.h"
#include "platform/system.h"
#include "slots/history.h"
#include "slots/home_id.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "support/env_guard.h"
#include "support/fake_game.h"
#include "support/launcher_fixture.h"
#include "support/sound_ear.h"
#include "support/spawn.h"
#include "support/trace_tap.h"
#include "support/wine_env.h"
#include "support/x_server.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

const char* const frisk_ini =
    "[General]\r\nName=\"Frisk\"\r\nLove=\"1.000000\"\r\nTime=\"3674831.000000\"\r\n"
    "Kills=\"0.000000\"\r\nRoom=\"68.000000\"\r\n";

class RunGame : public test::LauncherTest {
  protected:
    RunGame() {
        test::stop_fake_games();
        setenv("FAKE_GAME_PERIOD_MS", "300", 1);
        make_slot("Pacifist", "Frisk\n1\n");
        test::install_fake_game(home.versions(), "v1.08");
    }
    ~RunGame() override {
        test::stop_fake_games();
        unsetenv("FAKE_GAME_PERIOD_MS");
    }

    void make_slot(const std::string& name, const std::string& file0) {
        test::write_file(home.saves() / name / "file0", file0);
        test::write_file(home.saves() / name / "undertale.ini", frisk_ini);
        write_new_marker(home.saves() / name, name);
    }
    void choose(const QString& slot, const QString& version) {
        main_window(launcher).combobox_winmenu_saveslist->setEditText(slot);
        main_window(launcher).combobox_winmenu_versionslist->setEditText(version);
    }
    QWidget* notice() const {
        for (QWidget* w : launcher.root->findChildren<QWidget*>("saving"))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Presses Run, answering the message boxes as queued, and returns the traces.
    std::string press_run() {
        test::TraceTap tap;
        slots_state(launcher).button_winmenu_start->click();
        return tap.out();
    }
};

TEST_F(RunGame, RunSwapsTheSlotInStartsTheGameAndCopiesEverySaveBack) {
    test::write_file(home.saves() / "Pacifist" / "only in the slot", "kept");
    build_main_window();
    choose("Pacifist", "v1.08");
    ASSERT_FALSE(slots_state(launcher).start_button_kills);

    const std::string out = press_run();
    const auto lines = test::lines_of(out);
    ASSERT_GE(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0], "Dossier LOCAL UNDERTALE: " + home.live().string());
    EXPECT_EQ(lines[1], "les Save du Launcher se trouve a " + home.saves().string());
    EXPECT_EQ(lines[2], "jeux lancer sur la save (Pacifist)");
    EXPECT_EQ(lines[3], home.live().string());
    EXPECT_EQ(lines[4], "copie de la save selectioner dans le LOCAL UNDERTALE");
    EXPECT_EQ(read_marker(home.live()), "Pacifist");
    EXPECT_EQ(ear.count("start.wav"), 1);
    EXPECT_TRUE(dialogs.boxes.empty());

    // Within a refresh period the game is seen and Run turns into Kill.
    ASSERT_TRUE(test::process_until([this] { return slots_state(launcher).start_button_kills; }));

    // Every save the game writes reaches the slot, with the notice and the sound.
    ASSERT_TRUE(test::process_until([this] { return notice() != nullptr; }));
    test::save_screenshot(notice(), "saving_notice");
    // A save is copied once the game has left it still for a while: a busy
    // machine may run a few refreshes late before one finds it so.
    ASSERT_TRUE(test::process_until(
        [this] { return test::read_file(home.saves() / "Pacifist" / "file0") != "Frisk\n1\n"; },
        120000));
    const std::string first = test::read_file(home.saves() / "Pacifist" / "file0");
    ASSERT_TRUE(test::process_until(
        [&] { return test::read_file(home.saves() / "Pacifist" / "file0") != first; }));
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "only in the slot"), "kept");
    EXPECT_EQ(read_marker(home.saves() / "Pacifist"), "Pacifist");
    // The sound follows each copy, once the UI thread hears of it.
    EXPECT_TRUE(test::process_until([this] { return ear.count("save.wav") >= 2; }));

    // Kill ends the game; Run comes back at the next run.
    test::press_kill(launcher);
    ASSERT_TRUE(test::process_until([] { return !game_running(platform::process_list()); }));
    ASSERT_TRUE(test::process_until([this] { return !slots_state(launcher).start_button_kills; }));
    // The notices close 2500 ms after their copy.
    EXPECT_TRUE(test::process_until([this] { return notice() == nullptr; }, 4000));
    EXPECT_TRUE(dialogs.boxes.empty());
}

#ifndef _WIN32  // Windows itself would reach another folder for "Genocide?".
// A slot folder made by an earlier build, under a name the rule no longer
// allows, is run and receives its game's saves.
TEST_F(RunGame, RunsASlotWhoseNameIsNoLongerAllowedAndSavesIntoIt) {
    const fs::path slot = home.saves() / "Genocide?";
    test::write_file(slot / "file0", "Chara\n1\n");
    test::write_file(slot / "undertale.ini", frisk_ini);
    test::write_file(slot / marker_file_name, "[Info]\r\nname = Genocide?\r\n");
    build_main_window();
    choose("Genocide?", "v1.08");

    press_run();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    EXPECT_EQ(read_marker(home.live()), "Genocide?");
    ASSERT_TRUE(test::process_until([this] { return slots_state(launcher).start_button_kills; }));
    ASSERT_TRUE(
        test::process_until([&] { return test::read_file(slot / "file0") != "Chara\n1\n"; }));
    EXPECT_EQ(read_marker(slot), "Genocide?");
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n1\n");

    test::press_kill(launcher);
    ASSERT_TRUE(test::process_until([] { return !game_running(platform::process_list()); }));
    EXPECT_TRUE(dialogs.boxes.empty());
}
#endif

TEST_F(RunGame, AutoSaveShowsTheNoticeSavesAndPlaysOnce) {
    build_main_window();
    write_new_marker(home.live(), "Pacifist");
    test::write_file(home.live() / "file0", "Frisk\n7\n");
    test::TraceTap tap;
    auto_save(launcher);
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    const std::string out = tap.out();
    EXPECT_EQ(launcher.values.last_time_save, fs::last_write_time(home.live() / "file0"));
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n7\n");
    EXPECT_NE(out.find("sauvegarde dans LOCAL UNDERTALE (Pacifist)"), std::string::npos);
    EXPECT_EQ(ear.count("save.wav"), 1);

    QWidget* saving = notice();
    ASSERT_NE(saving, nullptr);
    EXPECT_EQ(saving->windowTitle(), "save");
    EXPECT_EQ(saving->size(), QSize(600, 150));
    EXPECT_EQ(saving->pos(), QPoint(401, 561));  // 1001 - 600; 701 x 0.8 = 560.8
    EXPECT_TRUE(saving->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(saving->windowFlags() & Qt::WindowStaysOnTopHint);
    auto* frame = saving->findChild<QWidget*>("frame_saving");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(13, 13, 575, 125));
    EXPECT_EQ(frame->palette().color(QPalette::Window), QColor("black"));
    auto* label = saving->findChild<QLabel*>("label_saving");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "* Saving...");
    EXPECT_EQ(label->font().pointSize(), 20);
    EXPECT_EQ(label->x(), 15);
    EXPECT_NEAR(label->y() + label->height() / 2.0, 35, 1);
    EXPECT_TRUE(test::process_until([this] { return notice() == nullptr; }, 4000));
}

TEST_F(RunGame, AFailedAutoSaveStillClosesItsNotice) {
    build_main_window();
    test::write_file(home.live() / "Marrowick.ini", "not an ini\n");
    test::write_file(home.live() / "file0", "x");
    {
        // The copy fails on its worker; the refresh that follows tells it.
        test::TraceTap quiet;
        auto_save(launcher);
        ASSERT_TRUE(test::finish_copy_backs(launcher));
        EXPECT_THROW(auto_save(launcher), std::exception);
        ASSERT_TRUE(test::finish_copy_backs(launcher));
    }
    EXPECT_EQ(ear.count("save.wav"), 0);
    EXPECT_NE(notice(), nullptr);
    EXPECT_TRUE(test::process_until([this] { return notice() == nullptr; }, 4000));
}

// The visible failure boxes.
std::vector<QMessageBox*> failure_boxes() {
    std::vector<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (box->isVisible() && box->windowTitle() == "An error has ocurred")
                out.push_back(box);
    return out;
}

// The count a failure box shows, 1 when it shows none.
int times_in(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression("This happened (\\d+) times\\.").match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 1;
}
int times_in(const QMessageBox* box) {
    return times_in(box->text());
}

// A player in the game does not see the failure box: while it waits, the
// refresh goes on, every save reaches its slot, and the failure that repeats
// is counted in that one box.
TEST_F(RunGame, SavesReachTheirSlotWhileAFailureBoxWaitsUnanswered) {
    // Chosen, a save whose summary cannot be read fails every refresh.
    test::write_file(home.saves() / "broken" / "undertale.ini", "[General]\r\nName=\"Chara\"\r\n");
    build_main_window();
    choose("Pacifist", "v1.08");
    press_run();
    const fs::path slot_file0 = home.saves() / "Pacifist" / "file0";
    ASSERT_TRUE(test::process_until([&] { return test::read_file(slot_file0) != "Frisk\n1\n"; }));
    platform::QtDialogs real;
    launcher.dialogs = &real;
    test::TraceTap tap(test::TraceTap::Streams::both);
    choose("broken", "v1.08");

    ASSERT_TRUE(test::process_until([] { return !failure_boxes().empty(); }));
    const QPointer<QMessageBox> box = failure_boxes()[0];
    test::save_screenshot(box, "failure_box_counting");
    const int counted = times_in(box);
    for (int save = 0; save < 3; ++save) {
        const std::string before = test::read_file(slot_file0);
        ASSERT_TRUE(test::process_until([&] { return test::read_file(slot_file0) != before; }))
            << "a save did not reach its slot while the box waited; games running: "
            << test::games_listed();
    }
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(failure_boxes(), std::vector<QMessageBox*>{box.data()}) << "one box";
    EXPECT_GT(times_in(box), counted) << box->text().toStdString();
    EXPECT_NE(box->text().indexOf("Love"), -1) << box->text().toStdString();
    EXPECT_NE(main_window(launcher).refresh_timer, nullptr);

    // Answered no, the box goes; the same failure is then only traced.
    QTimer::singleShot(0, box,
                       [box] { QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton); });
    ASSERT_TRUE(test::process_until([&] { return !box || !box->isVisible(); }));
    for (int save = 0; save < 2; ++save) {
        const std::string before = test::read_file(slot_file0);
        ASSERT_TRUE(test::process_until([&] { return test::read_file(slot_file0) != before; }));
    }
    EXPECT_TRUE(failure_boxes().empty());
    EXPECT_NE(tap.out().find("refresh failed again"), std::string::npos);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A copy-back that failed is tried again at every refresh, without a new save
// of the game and without a notice for each try, until the disk has room.
TEST_F(RunGame, AFailedCopyBackIsMadeOnceTheDiskHasRoom) {
    if (::mount("tmpfs", home.saves().c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{home.saves()};
    make_slot("Pacifist", "Frisk\n1\n");
    fs::create_directories(home.live());
    fs::copy(home.saves() / "Pacifist", home.live(), fs::copy_options::recursive);
    const std::string progress(512 * 1024, 'x');  // more than the disk holds
    test::write_file(home.live() / "file0", progress);
    dialogs.hold_open_questions = true;
    test::TraceTap quiet(test::TraceTap::Streams::both);
    build_main_window();  // its first refresh asks for a copy that fails

    ASSERT_TRUE(test::process_until([this] { return dialogs.open_count() == 1u; }));
    EXPECT_NE(dialogs.boxes[0].text.find("No space left on device"), std::string::npos)
        << dialogs.boxes[0].text;
    ASSERT_TRUE(test::process_until([this] { return notice() == nullptr; }, 4000));
    const auto tries = [this] { return times_in(QString::fromStdString(dialogs.boxes[0].text)); };
    const int before = tries();
    ASSERT_TRUE(test::process_until([&] { return tries() >= before + 2; }))
        << dialogs.boxes[0].text;
    EXPECT_TRUE(launcher.root->findChildren<QWidget*>("saving").empty()) << "no notice per try";
    EXPECT_EQ(ear.count("save.wav"), 0);
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n1\n");
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    EXPECT_NE(launcher.values.last_time_save, file0_time(home.live()));

    ASSERT_EQ(::mount("tmpfs", home.saves().c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(test::process_until(
        [&] { return test::read_file(home.saves() / "Pacifist" / "file0") == progress; }));
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    EXPECT_EQ(launcher.values.last_time_save, file0_time(home.live()));
    EXPECT_NE(notice(), nullptr) << "a save made tells so";
    EXPECT_EQ(ear.count("save.wav"), 1);
    // (The history, on another disk here, may say it could not keep the slot's former save.)
    EXPECT_EQ(std::count_if(dialogs.boxes.begin(), dialogs.boxes.end(),
                            [](const auto& b) { return b.title == "An error has ocurred"; }),
              1);
    dialogs.answer_open(false);
}

TEST_F(RunGame, SaveCopiesIntoTheLiveMarkersSlotWithoutNoticeOrSound) {
    build_main_window();
    make_slot("Other", "other\n");
    write_new_marker(home.live(), "Pacifist");
    test::write_file(home.live() / "file0", "live\n");
    const auto before = launcher.values.last_time_save;
    choose("Other", "v1.08");
    {
        test::TraceTap quiet;
        launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
        ASSERT_TRUE(test::finish_copy_backs(launcher));
    }
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "live\n");
    EXPECT_EQ(test::read_file(home.saves() / "Other" / "file0"), "other\n");
    EXPECT_EQ(launcher.values.last_time_save, before);
    EXPECT_EQ(notice(), nullptr);
    EXPECT_TRUE(ear.heard().empty());
}

TEST_F(RunGame, RunOnANameThatIsNoSlotDeletesNothing) {
    build_main_window();
    test::write_file(home.live() / "file0", "precious\n");
    test::write_file(home.saves() / "a file", "x");
    for (const char* name : {"", ".", "..", "Pacifist.", "Pacifist ", "C:", "a file", "Save"}) {
        dialogs.boxes.clear();
        choose(name, "v1.08");
        press_run();
        EXPECT_EQ(test::read_file(home.live() / "file0"), "precious\n") << name;
        ASSERT_EQ(dialogs.boxes.size(), 1u) << name;
        EXPECT_EQ(dialogs.boxes[0].title, "U stupid");
    }
    EXPECT_FALSE(game_running(platform::process_list()));
    EXPECT_EQ(ear.count("start.wav"), 0);
}

TEST_F(RunGame, RunChecksTheVersionBeforeItSwapsAnything) {
    test::TempDir outside;
    // A game outside the versions folder, which a path typed as the version would reach.
    const fs::path elsewhere = test::install_fake_game(outside.path(), "game").parent_path();
    fs::create_directories(home.versions() / "empty");
    build_main_window();
    test::write_file(home.live() / "file0", "precious\n");
    launcher.values.last_time_save = file0_time(home.live());
    struct Case {
        std::string version;
        const char* title;
    };
    const Case cases[] = {
        {"no such version", "U stupid"},
        {"Version", "U stupid"},
        {"", "U stupid"},
        {elsewhere.string(), "U stupid"},
        {fs::relative(elsewhere, home.versions()).string(), "U stupid"},
        {"v1.08/", "U stupid"},
        {"empty", "Game not found"},  // a folder without the game
    };
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        choose("Pacifist", QString::fromStdString(c.version));
        {
            test::TraceTap quiet(test::TraceTap::Streams::err);
            press_run();
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u) << c.version;
        EXPECT_EQ(dialogs.boxes[0].title, c.title) << c.version;
        if (std::string(c.title) == "U stupid")
            EXPECT_EQ(dialogs.boxes[0].text, "This version don't exist");
        else
            EXPECT_NE(dialogs.boxes[0].text.find("UNDERTALE.exe"), std::string::npos);
        EXPECT_EQ(test::read_file(home.live() / "file0"), "precious\n") << c.version;
        EXPECT_FALSE(fs::exists(home.live() / "Marrowick.ini")) << c.version;
    }
    EXPECT_EQ(test::games_listed(), 0);
    EXPECT_EQ(ear.count("start.wav"), 0);
    EXPECT_EQ(list_slots(home.saves()), std::vector<std::string>{"Pacifist"}) << "nothing kept";
}

// Run turns into Kill at once: the second press of a double click lands on
// Kill, and does nothing; a deliberate press later ends the game.
TEST_F(RunGame, ADoubleClickOnRunStartsOneGameAndNeverKillsIt) {
    build_main_window();
    choose("Pacifist", "v1.08");
    {
        test::TraceTap quiet;
        // Through the window, as the window system delivers it: press,
        // release, press (which Qt makes a double click), release.
        QPushButton* run = slots_state(launcher).button_winmenu_start;
        QTest::mouseDClick(run->window()->windowHandle(), Qt::LeftButton, {},
                           run->mapTo(run->window(), run->rect().center()));
    }
    EXPECT_TRUE(slots_state(launcher).start_button_kills) << "Kill at once, before any refresh";
    EXPECT_EQ(ear.count("start.wav"), 1);
    // The game lives on: it writes its saves, which reach the slot.
    ASSERT_TRUE(test::process_until(
        [this] { return test::read_file(home.saves() / "Pacifist" / "file0") != "Frisk\n1\n"; }));
    EXPECT_EQ(test::games_listed(), 1);
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    EXPECT_TRUE(dialogs.boxes.empty());

    // A slow double click, its second press a second and a half later by the
    // launcher's clock, ends nothing either.
    const auto shown = slots_state(launcher).kill_shown_at;
    slots_state(launcher).button_now = [shown] { return shown + std::chrono::milliseconds(1500); };
    const std::string last_save = test::read_file(home.live() / "file0");
    slots_state(launcher).button_winmenu_start->click();
    // The game saves again after the press: it lives.
    EXPECT_TRUE(test::process_until([&] {
        std::error_code ec;
        if (!fs::exists(home.live() / "file0", ec)) return false;
        const std::string now = test::read_file(home.live() / "file0");
        return now != last_save && test::lines_of(now).size() == 2;
    }));
    EXPECT_EQ(test::games_listed(), 1);
    EXPECT_TRUE(slots_state(launcher).start_button_kills);

    // Later still: the press is a deliberate one.
    slots_state(launcher).button_now = [shown] {
        return shown + kill_guard + std::chrono::seconds(1);
    };
    slots_state(launcher).button_winmenu_start->click();
    EXPECT_TRUE(test::process_until([] { return test::games_listed() == 0; }));
    EXPECT_TRUE(test::process_until([this] { return !slots_state(launcher).start_button_kills; }));
}

TEST_F(RunGame, RunOnAnotherSlotWhileTheGameRunsSwapsNothing) {
    make_slot("Genocide", "Chara\n19\n");
    build_main_window();
    choose("Pacifist", "v1.08");
    press_run();
    // Within the same refresh period, another slot: the button is Kill already.
    choose("Genocide", "v1.08");
    press_run();
    EXPECT_TRUE(dialogs.boxes.empty());
    // A Run that comes while the button still shows Run (a game started
    // outside, not seen yet) asks the system.
    {
        test::TraceTap quiet;
        run_undertale(launcher);
    }
    EXPECT_EQ(read_marker(home.live()), "Pacifist");
    EXPECT_EQ(test::games_listed(), 1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Game running");
    EXPECT_EQ(test::read_file(home.saves() / "Genocide" / "file0"), "Chara\n19\n");
}

// A press that reaches the button while a Run waits on its message box (a
// screen reader's press is not held back by the box) does nothing.
TEST_F(RunGame, APressWhileARunWaitsOnItsBoxDoesNothing) {
    build_main_window();
    test::write_file(home.live() / "file0", "progress no slot holds\n");
    choose("Pacifist", "v1.08");
    platform::QtDialogs real;
    launcher.dialogs = &real;
    int pressed_during_box = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (pressed_during_box++ == 0) {
            QAccessibleInterface* run =
                QAccessible::queryAccessibleInterface(slots_state(launcher).button_winmenu_start);
            run->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        box->accept();
    });
    answer.start(10);
    press_run();
    answer.stop();
    EXPECT_EQ(pressed_during_box, 1) << "one box: the press started no second Run";
    EXPECT_EQ(test::games_listed(), 1);
    EXPECT_EQ(ear.count("start.wav"), 1);
    int kept = 0;
    for (const auto& name : list_slots(home.saves())) kept += name.rfind("kept ", 0) == 0;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(read_marker(home.live()), "Pacifist");
}

// A game that has just ended may still be finishing its save: Run waits for
// it, on the UI loop, and keeps the whole of it before swapping.
TEST_F(RunGame, RunWaitsForASaveUnderWayAndKeepsTheWholeOfIt) {
    build_main_window();
    choose("Pacifist", "v1.08");
    const std::string whole = "progress no slot holds, written to its end\n";
    auto out = std::make_unique<std::ofstream>(home.live() / "file0", std::ios::binary);
    *out << whole.substr(0, 10) << std::flush;
    press_run();
    EXPECT_EQ(ear.count("start.wav"), 0) << "started while the save was half-written";
    EXPECT_EQ(test::read_file(home.live() / "file0"), whole.substr(0, 10));
    for (const auto& name : list_slots(home.saves())) EXPECT_NE(name.rfind("kept ", 0), 0u);
    // A second press while the first Run waits starts nothing more.
    press_run();

    *out << whole.substr(10);
    out.reset();
    ASSERT_TRUE(test::process_until([this] { return ear.count("start.wav") > 0; }, 30000));
    EXPECT_EQ(ear.count("start.wav"), 1);
    EXPECT_EQ(test::games_listed(), 1);
    std::vector<std::string> kept;
    for (const auto& name : list_slots(home.saves()))
        if (name.rfind("kept ", 0) == 0) kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(home.saves() / kept[0] / "file0"), whole);
    EXPECT_EQ(read_marker(home.live()), "Pacifist");
    EXPECT_TRUE(dialogs.boxes.size() == 1 && dialogs.boxes[0].title == "Save kept");
}

TEST_F(RunGame, TheNoticeLeavesTheKeyboardWithTheGame) {
    build_main_window();
    write_new_marker(home.live(), "Pacifist");
    test::write_file(home.live() / "file0", "Frisk\n7\n");
    QWidget game;  // stands in for the game's window, which has the keyboard
    game.setWindowTitle("UNDERTALE");
    game.show();
    game.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&game));

    {
        test::TraceTap quiet;
        auto_save(launcher);
    }
    ASSERT_NE(notice(), nullptr);
    // A window manager takes a moment to move the focus: watch for a while.
    const auto focus_left = [&] { return QGuiApplication::focusWindow() != game.windowHandle(); };
    EXPECT_FALSE(test::process_until(focus_left, 500)) << "the notice took the focus";
    EXPECT_EQ(QApplication::activeWindow(), &game);
    ASSERT_NE(notice(), nullptr);
    EXPECT_FALSE(notice()->isActiveWindow());
    ASSERT_TRUE(test::process_until([this] { return notice() == nullptr; }, 4000));
    EXPECT_FALSE(test::process_until(focus_left, 500)) << "the focus did not come back";
}

// The same under a real X server with a window manager, which gives the focus
// to new windows unless they ask it not to.
TEST(SavingNotice, LeavesTheKeyboardWithTheGameUnderX) {
    test::XDesktop x;
    if (!x.running()) GTEST_SKIP() << x.why_not().toStdString();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The X platform's D-Bus library keeps a buffer to the end: not ours.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RunGame.TheNoticeLeavesTheKeyboardWithTheGame"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[       OK ] RunGame.TheNoticeLeavesTheKeyboardWithTheGame"))
        << out.toStdString();
}

// What can be known before the start is told before anything is swapped,
// in a plain box that says what to do.
TEST_F(RunGame, RunThatCannotStartSaysSoBeforeSwapping) {
    struct Case {
        const char* name;
        std::uint16_t machine;
        bool wine;  // a Wine without the 32-bit loader
        const char* says;
    };
    const Case cases[] = {
        {"no Wine", 0x8664, false, "it is a Windows program and Wine is not installed"},
        {"32-bit without the 32-bit Wine", 0x14c, true, "apt-get install wine32:i386"},
    };
    test::TempDir bin;
    test::EnvGuard path("PATH", bin.path().string());
    build_main_window();
    test::write_file(home.live() / "file0", "precious\n");
    launcher.values.last_time_save = file0_time(home.live());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        fs::remove(bin.path() / "wine");
        if (c.wine) {
            test::write_file(bin.path() / "wine", "#!/bin/sh\nexit 0\n");
            fs::permissions(bin.path() / "wine", fs::perms::owner_all);
        }
        test::write_file(home.versions() / "windows" / "UNDERTALE.exe", test::pe_file(c.machine));
        choose("Pacifist", "windows");
        press_run();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "Game not started");
        EXPECT_NE(dialogs.boxes[0].text.find(c.says), std::string::npos) << dialogs.boxes[0].text;
        EXPECT_NE(dialogs.boxes[0].text.find("No save was swapped in."), std::string::npos);
        EXPECT_EQ(test::read_file(home.live() / "file0"), "precious\n");
        EXPECT_FALSE(fs::exists(home.live() / "Marrowick.ini"));
        EXPECT_FALSE(slots_state(launcher).start_button_kills);
    }
    EXPECT_EQ(ear.count("start.wav"), 0);
}

// A game that cannot start is told, with what it wrote last, and Run is back.
TEST_F(RunGame, AStartThatFailsSaysWhyAndRunComesBack) {
    const fs::path broken = home.versions() / "broken" / "UNDERTALE.exe";
    test::write_file(broken,
                     "#!/bin/sh\necho 'wine: could not load L\"UNDERTALE.exe\"' >&2\n"
                     "sleep 0.3\nexit 1\n");
    fs::permissions(broken, fs::perms::owner_all);
    build_main_window();
    choose("Pacifist", "broken");
    test::TraceTap tap;
    slots_state(launcher).button_winmenu_start->click();
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    ASSERT_TRUE(test::process_until([this] { return !dialogs.boxes.empty(); }, 20000));
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Game not started");
    EXPECT_NE(dialogs.boxes[0].text.find("could not load"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_NE(dialogs.boxes[0].text.find("it ended with code 1"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_TRUE(test::process_until([this] { return !slots_state(launcher).start_button_kills; }));
    EXPECT_NE(tap.out().find("wine: could not load"), std::string::npos) << "passed on";

    // A file the system refuses to run says so at once.
    dialogs.boxes.clear();
    test::write_file(broken, "no interpreter line\n");
    slots_state(launcher).button_winmenu_start->click();
    ASSERT_TRUE(test::finish_copy_backs(launcher));  // a Run waits for a copy-back under way
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Game not started");
    EXPECT_NE(dialogs.boxes[0].text.find("Exec format error"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_FALSE(slots_state(launcher).start_button_kills);
}

// Under Wine 8 the started process becomes start.exe and the game is a process
// of its own: a game that the player quits is no failed start, and Kill stays
// for as long as the game runs, even once start.exe has gone.
TEST_F(RunGame, AGameThatQuitsByItselfIsNoFailedStart) {
    test::FakeWine wine;
    test::install_windows_stand_in(home.versions(), "wine");
    test::EnvGuard saves("FAKE_GAME_SAVES", "8");
    build_main_window();
    choose("Pacifist", "wine");
    press_run();
    EXPECT_TRUE(slots_state(launcher).start_button_kills);
    ASSERT_TRUE(test::process_until([] { return test::games_listed() == 1; }));
    ASSERT_TRUE(test::process_until(
        [this] { return test::read_file(home.saves() / "Pacifist" / "file0") != "Frisk\n1\n"; }));
    bool run_while_playing = false;
    ASSERT_TRUE(test::process_until(
        [this, &run_while_playing] {
            run_while_playing = run_while_playing || (!slots_state(launcher).start_button_kills &&
                                                      test::games_listed() > 0);
            return !slots_state(launcher).start_button_kills && !slots_state(launcher).started_game;
        },
        20000));
    EXPECT_FALSE(run_while_playing);
    EXPECT_EQ(test::games_listed(), 0);
    QCoreApplication::processEvents();  // a box waits for the next turn of the loop
    EXPECT_TRUE(dialogs.boxes.empty())
        << dialogs.boxes.front().title << ": " << dialogs.boxes.front().text;
    // The game's last save is copied back once it has ended.
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    EXPECT_TRUE(test::process_until([this] {
        return test::read_file(home.saves() / "Pacifist" / "file0") == "Frisk\n8\n";
    })) << test::read_file(home.saves() / "Pacifist" / "file0");

    // start.exe ends while the game plays on: Kill stays until the game ends.
    test::EnvGuard longer("FAKE_GAME_SAVES", "20");
    press_run();
    ASSERT_TRUE(test::process_until([this] {
        return slots_state(launcher).started_game &&
               slots_state(launcher).started_game->seen_as_game();
    }));
    ASSERT_GT(wine.start_exe(), 0);
    ASSERT_EQ(kill(wine.start_exe(), SIGKILL), 0);
    ASSERT_TRUE(test::process_until([this] { return !slots_state(launcher).started_game; }));
    EXPECT_EQ(test::games_listed(), 1);
    ASSERT_TRUE(test::process_until(
        [this, &run_while_playing] {
            run_while_playing = run_while_playing || (!slots_state(launcher).start_button_kills &&
                                                      test::games_listed() > 0);
            return test::games_listed() == 0 && !slots_state(launcher).start_button_kills;
        },
        20000));
    EXPECT_FALSE(run_while_playing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.boxes.empty())
        << dialogs.boxes.front().title << ": " << dialogs.boxes.front().text;
}

// The game's next save would bring the slot back under its old name.
TEST_F(RunGame, RenameAndEraseOfThePlayedSlotAreRefused) {
    make_slot("Other", "Chara\n19\n");
    build_main_window();
    choose("Pacifist", "v1.08");
    press_run();
    ASSERT_TRUE(test::process_until([] { return test::games_listed() == 1; }));
    auto* erase = launcher.win_menu->findChild<QPushButton*>("button_winmenu_suprrsave");
    auto* rename = launcher.win_menu->findChild<QPushButton*>("button_winmenu_renamesave");
    const auto rename_to = [&](const QString& name) {
        rename->click();
        const auto windows = test::shown_windows(launcher, "win_rename_save");
        if (windows.empty()) return;
        QWidget* win = windows.back();
        win->findChild<QLineEdit*>("Entry_winrename_namesave")->setText(name);
        test::TraceTap quiet;
        win->findChild<QPushButton*>("button_winrename_rename")->click();
    };

    dialogs.answer(true);
    erase->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "information") << "refused before any question";
    EXPECT_EQ(dialogs.boxes[0].title, "Erase refused");
    EXPECT_NE(dialogs.boxes[0].text.find("\"Pacifist\""), std::string::npos);
    rename_to("Renamed");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].title, "Rename refused");
    EXPECT_TRUE(fs::is_directory(home.saves() / "Pacifist"));
    EXPECT_FALSE(fs::exists(home.saves() / "Renamed"));

    // Another slot is the player's to rename while the game runs.
    choose("Other", "v1.08");
    rename_to("Renamed");
    EXPECT_TRUE(fs::is_directory(home.saves() / "Renamed"));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(test::games_listed(), 1);
}

// A game started outside the launcher through Wine's loader, which becomes
// the game long after it started, turns Run into Kill.
TEST_F(RunGame, AGameThatBecomesTheGameLateTurnsRunIntoKill) {
    test::TempDir dir;
    const fs::path game = dir.path() / "UNDERTALE.exe";
    fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", game);
    const fs::path go = dir.path() / "go";
    // Named as Wine's loader until it execs the game, and older than a new
    // process: it runs before the launcher's first look.
    const fs::path loader = dir.path() / "wine64";
    test::write_file(loader, "#!/bin/sh\nwhile [ ! -e '" + go.string() +
                                 "' ]; do sleep 0.1; done\nexec '" + game.string() + "' 600\n");
    fs::permissions(loader, fs::perms::owner_all);
    test::Child outside({{loader.string()}});
    ASSERT_TRUE(test::process_until([&] {
        return test::read_file("/proc/" + std::to_string(outside.pid()) + "/comm") == "wine64\n";
    }));
    build_main_window();
    for (int run = 0; run < 2; ++run) {
        QTimer* pending = main_window(launcher).refresh_timer;
        ASSERT_NE(pending, nullptr);
        ASSERT_TRUE(
            test::process_until([&] { return main_window(launcher).refresh_timer != pending; }));
    }
    EXPECT_FALSE(slots_state(launcher).start_button_kills);
    test::write_file(go, "");
    ASSERT_TRUE(test::process_until([] { return test::games_listed() == 1; }));
    const auto became = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        test::process_until([this] { return slots_state(launcher).start_button_kills; }, 60000));
    std::cout << "seen as the game "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - became).count()
              << " s after it became it" << std::endl;
}

TEST_F(RunGame, RunNeverLosesWhatNoSlotHolds) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& live, const fs::path& saves)> prepare;
        bool kept;
        // Copied back into its own slot, whose former content the history keeps.
        bool into_slot = false;
    };
    const Case cases[] = {
        {"progress made before the launcher",
         [](const fs::path& live, const fs::path&) {
             test::write_file(live / "file0", "old progress\n");
         },
         true},
        {"identical to its slot",
         [](const fs::path& live, const fs::path& saves) {
             fs::remove_all(live);
             fs::copy(saves / "Pacifist", live);
         },
         false},
        // The Runs before recorded what the slot held: it is still so.
        {"a save that never reached its slot",
         [](const fs::path& live, const fs::path& saves) {
             fs::remove_all(live);
             fs::copy(saves / "Pacifist", live);
             test::write_file(live / "file0", "Frisk\n2\n");
         },
         false, true},
        {"a save that never reached its slot, which changed meanwhile",
         [](const fs::path& live, const fs::path& saves) {
             fs::remove_all(live);
             fs::copy(saves / "Pacifist", live);
             test::write_file(live / "file0", "Frisk\n3\n");
             test::write_file(saves / "Pacifist" / "file9", "written elsewhere");
         },
         true},
    };
    for (const auto& c : cases) {
        build_main_window();
        fs::remove_all(home.live());
        fs::create_directories(home.live());
        c.prepare(home.live(), home.saves());
        const std::string live_file0 = fs::exists(home.live() / "file0")
                                           ? test::read_file(home.live() / "file0")
                                           : std::string();
        dialogs.boxes.clear();
        choose("Pacifist", "v1.08");
        press_run();
        // The first refresh's copy-back may be under way: the Run waits for it,
        // then for the live folder to be still, and then swaps and starts the game.
        ASSERT_TRUE(test::finish_copy_backs(launcher));
        ASSERT_TRUE(test::process_until([this] { return !slots_state(launcher).run_in_progress; }))
            << c.what;
        test::stop_fake_games();
        std::vector<std::string> kept;
        for (const auto& name : list_slots(home.saves()))
            if (name.rfind("kept ", 0) == 0) kept.push_back(name);
        if (!c.kept) {
            EXPECT_TRUE(kept.empty()) << c.what;
            EXPECT_TRUE(dialogs.boxes.empty()) << c.what;
            if (c.into_slot) {
                EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), live_file0);
                EXPECT_FALSE(list_snapshots(launcher.values, "Pacifist").empty());
            }
            continue;
        }
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(test::read_file(home.saves() / kept[0] / "file0"), live_file0) << c.what;
        EXPECT_EQ(read_marker(home.saves() / kept[0]), kept[0]);
        ASSERT_EQ(dialogs.boxes.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_NE(dialogs.boxes[0].text.find(kept[0]), std::string::npos);
        fs::remove_all(home.saves() / kept[0]);
        EXPECT_EQ(read_marker(home.live()), "Pacifist") << "the run still went ahead";
    }
}

// Another home on the same system drive (one Wine prefix) swapped the live
// folder in: this launcher copies none of its game's saves, shows no notice,
// and says so once in a real box; its own Run then takes the folder over,
// keeping what it found.
TEST_F(RunGame, ALiveFolderAnotherHomeSwappedInIsLeftToThatHome) {
    test::TempDir other;
    const LauncherValues a = test::without_quiet_time(
        make_launcher_values(home.drive().string(), other.path() / "home", platform::login_name()));
    {
        test::TraceTap quiet;
        verification(a);
        keep_home_id(a);
        test::write_file(slot_folder(a, "Pacifist") / "file0", "A\n");
        write_new_marker(slot_folder(a, "Pacifist"), "Pacifist");
        swap_slot_into_live(a, "Pacifist");
    }
    ASSERT_EQ(a.save_appdata_local, home.live());
    test::write_file(home.live() / "file0", "A, later\n");  // the other home's game saves

    build_main_window();
    platform::QtDialogs real;
    launcher.dialogs = &real;
    std::string title, text;
    test::BoxWatcher person([&](QMessageBox* box) {
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        test::save_screenshot(box, "live_folder_of_another_home");
        QTest::keyClick(box, Qt::Key_Return);
    });
    ASSERT_TRUE(test::process_until([&] { return person.seen() == 1; }));
    EXPECT_EQ(title, "Save folder in use");
    EXPECT_NE(text.find("belongs to Marrowick in " + platform::utf8(a.var_launcher_path)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("until you press RUN here"), std::string::npos) << text;

    // Its next save is traced, not told again.
    test::TraceTap tap;
    test::write_file(home.live() / "file0", "A, later still\n");
    const auto second = fs::last_write_time(home.live() / "file0");
    ASSERT_TRUE(test::process_until([&] { return launcher.values.last_time_save == second; }));
    QApplication::processEvents();
    EXPECT_EQ(person.seen(), 1);
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n1\n");
    EXPECT_EQ(notice(), nullptr);
    EXPECT_EQ(ear.count("save.wav"), 0);
    int traced = 0;
    for (const std::string& line : test::lines_of(tap.out()))
        traced += line.starts_with("the live save folder belongs to Marrowick in ");
    EXPECT_EQ(traced, 1);

    // Nor does SAVE copy it, and it is not told again.
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    QApplication::processEvents();
    EXPECT_EQ(person.seen(), 1);
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n1\n");

    // Run here: what the other home left is kept here too, and this Run's saves come here.
    launcher.dialogs = &dialogs;
    choose("Pacifist", "v1.08");
    press_run();
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Save kept");
    EXPECT_EQ(read_marker_home(home.live()), this_home(launcher.values));
    // The game's next save, written here so that nothing else can stop it.
    test::stop_fake_games();
    test::write_file(home.live() / "file0", "B, later\n");
    ASSERT_TRUE(test::process_until(
        [&] { return test::read_file(home.saves() / "Pacifist" / "file0") == "B, later\n"; }));
    test::TraceTap quiet;
    EXPECT_TRUE(copy_back(a).elsewhere);
    EXPECT_EQ(test::read_file(slot_folder(a, "Pacifist") / "file0"), "A\n");
}

// Start-up finds the live folder another home swapped in: it recovers
// nothing into this home's slot of that name, and says so then, once.
TEST_F(RunGame, StartUpTellsOfALiveFolderAnotherHomeSwappedIn) {
    test::TempDir other;
    const LauncherValues a = test::without_quiet_time(
        make_launcher_values(home.drive().string(), other.path() / "home", platform::login_name()));
    {
        test::TraceTap quiet;
        build_main_window();
        verification(a);
        keep_home_id(a);
        make_slot("Pacifist", "Frisk\n1\n");
        swap_slot_into_live(launcher.values, "Pacifist");
        record_sync(launcher.values, "Pacifist");
        // The other home's Run and its game's save, while this launcher was closed.
        test::write_file(slot_folder(a, "Pacifist") / "file0", "A\n");
        write_new_marker(slot_folder(a, "Pacifist"), "Pacifist");
        swap_slot_into_live(a, "Pacifist");
        test::write_file(home.live() / "file0", "A, later\n");
    }
    test::TraceTap tap;
    start_up_history(launcher);
    ASSERT_TRUE(test::process_until([this] { return !dialogs.boxes.empty(); }));
    EXPECT_EQ(dialogs.boxes[0].title, "Save folder in use");
    EXPECT_NE(tap.out().find("the live save folder belongs to Marrowick in "), std::string::npos);
    auto_save(launcher);
    QApplication::processEvents();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(test::read_file(home.saves() / "Pacifist" / "file0"), "Frisk\n1\n");
    EXPECT_TRUE(list_snapshots(launcher.values, "Pacifist").empty());
}

TEST_F(RunGame, AKeepThatFailsSaysWhyAndSwapsNothing) {
    // The saves folder on a disk too small for the live save.
    if (::mount("tmpfs", home.saves().c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{home.saves()};
    make_slot("Pacifist", "Frisk\n1\n");
    build_main_window();
    const std::string progress(512 * 1024, 'x');  // held by no slot
    test::write_file(home.live() / "file0", progress);
    choose("Pacifist", "v1.08");
    {
        test::TraceTap quiet(test::TraceTap::Streams::err);
        press_run();
    }

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const std::string& text = dialogs.boxes[0].text;
    EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
    EXPECT_TRUE(text.starts_with("Unexpected error: cannot keep the live save")) << text;
    EXPECT_NE(text.find("\ncaused by Unexpected error: cannot copy "), std::string::npos) << text;
    EXPECT_NE(text.find((home.live() / "file0").string()), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_EQ(test::read_file(home.live() / "file0"), progress);
    EXPECT_EQ(list_slots(home.saves()), std::vector<std::string>{"Pacifist"});
    EXPECT_FALSE(game_running(platform::process_list()));
}

}  // namespace
}  // namespace marrowick
