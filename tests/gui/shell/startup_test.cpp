/*
 * Runs start-up inside the test process, on temporary homes, and checks its traces, folders,
 * dialogs, pictures and windows. Most tests go through run_guarded, which turns a failure into a
 * false result and a dialog; the main window appears only in later turns of the event loop, so a
 * successful start is followed by processing events. Pictures come either from an EarlyStart,
 * which decodes them ahead on its own thread, or from a direct read, and several tests run both
 * ways to show that the result is the same.
 */
#include "gui/shell/startup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <optional>
#include <set>
#include <vector>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "launcher/launcher_values.h"
#include "platform/files.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using test::LauncherTest;

class StartUp : public LauncherTest {
  protected:
    // Start-up as the program runs it: guarded, then the loop's first turns.
    std::vector<std::string> start() {
        // The tap has to span the event loop's turns as well, because the trace of the main window
        // comes from there.
        test::TraceTap tap;
        started = run_guarded(launcher, [this] { start_up(launcher); });
        // start_up returns before the main window exists. After a failure there is nothing to wait
        // for, so the wait is skipped.
        if (started) test::process_until([this] { return launcher.win_menu != nullptr; });
        return test::lines_of(tap.out());
    }
    // The folders made, then the images loaded as start-up loads them, with
    // what the early thread decoded.
    void load_images_read_ahead() {
        // Decoding begins from the home's path alone, before the folders are checked. The object
        // has to outlive load_images, which collects the pictures from it.
        EarlyStart early(launcher.values.var_launcher_path);
        early.application_ready();
        verification(launcher.values);
        load_images(launcher, &early);
    }
    // The result of run_guarded in the last start(); it says nothing about whether the main window
    // came in time.
    bool started = false;
};

TEST_F(StartUp, FirstStartCreatesTheFoldersAndTracesInOrder) {
    const auto lines = start();
    ASSERT_TRUE(started);
    const std::vector<std::string> expected = {
        "checking update..",
        "verification...",
        "dossier version not found",
        "dossier save not found",
        "Local not found never played undertale yet?",
        "end of verification",
        "fenetre menu",
    };
    // The update check traces between "checking update.." and the folder check.
    std::vector<std::string> ours;
    // Keeps order and repeats, so a step traced twice or out of turn fails the comparison, while
    // traces not listed above are ignored.
    for (const auto& l : lines)
        if (std::find(expected.begin(), expected.end(), l) != expected.end()) ours.push_back(l);
    EXPECT_EQ(ours, expected);
    EXPECT_TRUE(fs::is_directory(home.versions()));
    EXPECT_TRUE(fs::is_directory(home.saves()));
    EXPECT_TRUE(fs::is_directory(home.live()));
    EXPECT_EQ(
        launcher.values.save_appdata_local,
        home.drive() / "Users" / launcher.values.username / "AppData" / "Local" / "UNDERTALE");
    ASSERT_NE(launcher.win_menu, nullptr);
    // The splash is gone by the time the main window is there.
    EXPECT_EQ(main_window(launcher).win_loading, nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Another program holds the home's lock and answers no call to come
// forward (a launcher that hangs, or one of before): the box says so.
TEST_F(StartUp, ASecondStartThatNoLauncherAnswersSaysItIsAlreadyRunning) {
    // Held until the test ends, so start_up below finds the lock taken. The assertion after it
    // makes sure that the test really owns it.
    const platform::InstanceLock other(home.home() / instance_lock_file);
    ASSERT_TRUE(other.held());
    test::TraceTap tap;
    // A second start is not a failure: run_guarded returns true and the one box is start-up's own
    // message.
    ASSERT_TRUE(run_guarded(launcher, [this] { start_up(launcher); }));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Already running");
    EXPECT_NE(dialogs.boxes[0].text.find("Use its window"), std::string::npos);
    EXPECT_EQ(main_window(launcher).win_loading, nullptr);
    const std::string out = tap.out();
    EXPECT_NE(out.find("another launcher runs from this folder\n"), std::string::npos) << out;
    // Start-up stopped before the folder check, so the second launcher left the folders to the one
    // that holds the lock.
    EXPECT_EQ(out.find("verification..."), std::string::npos) << out;
}

TEST_F(StartUp, SecondStartFindsTheFolders) {
    // Run only for the folders it creates in the shared home; its traces are dropped.
    start();
    const auto lines = start();
    for (const char* found :
         {"Dosssier version found", "Dosssier save found", "local UNDERTALE found"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), found), lines.end()) << found;
}

TEST_F(StartUp, CleansWhatAKilledInstallLeftBeforeTheVersionsAreListed) {
    // A half-extracted staging folder, and a version that stepped aside for
    // its new files when the kill came, with the record that says so.
    const fs::path versions = home.versions();
    // Made with the program's own naming function, so that the clean-up recognises these folders
    // as temporary.
    const fs::path staging = platform::temporary_path(versions, "unpacking");
    const fs::path aside = platform::temporary_path(versions, "old");
    test::write_file(versions / "v1.06/UNDERTALE.exe", "installed");
    test::write_file(staging / "v1.08/data.win", "half extracted");
    test::write_file(aside / "UNDERTALE.exe", "stepped aside");
    // The record's first line is the name to restore and its second the folder that stepped aside.
    // Here the aside folder must become v1.00 again; without the record nothing in the folder
    // would tell which version it was.
    test::write_file(platform::temporary_path(versions, "undo"),
                     "v1.00\n" + aside.filename().string() + "\n");
    start();
    ASSERT_TRUE(started);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(versions))
        left.insert(e.path().filename().string());
    // Comparing the whole set also proves that the staging folder, the aside name and the record
    // itself are gone.
    EXPECT_EQ(left, (std::set<std::string>{"v1.00", "v1.06"}));
    EXPECT_EQ(test::read_file(versions / "v1.00/UNDERTALE.exe"), "stepped aside");
    EXPECT_EQ(test::read_file(versions / "v1.06/UNDERTALE.exe"), "installed");
}

TEST_F(StartUp, RecordsTheTimeOfTheLastSave) {
    test::write_file(home.live() / "file0", "save");
    start();
    // Compared with the file's own time, not with the clock, so the check does not depend on how
    // long start-up takes.
    EXPECT_EQ(launcher.values.last_time_save, fs::last_write_time(home.live() / "file0"));
}

TEST_F(StartUp, BadDataFilesFailNamingTheFile) {
    struct Case {
        const char* file;
        const char* content;  // nullptr: the file is removed
        const char* reason;
    };
    // The last entry is valid JSON with a value that is refused, so it ends in the general error
    // box, unlike a settings file that does not parse. The reason is a piece of text the box must
    // contain.
    const Case cases[] = {
        {"rooms.json", nullptr, "rooms.json"},
        {"rooms.json", "{\"6\": \"Ruins\",", "not valid JSON"},
        {"kill_button_0.png", "not a picture", "kill_button_0.png"},
        {"loading.png", nullptr, "loading.png"},
        {"settings.json", R"({"update_repository": "Marrowick"})", "update_repository"},
    };
    // The same whether or not the pictures were decoded ahead.
    for (const bool ahead : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (ahead ? ", decoded ahead" : ""));
            test::TempHome other;
            const fs::path file = other.home() / c.file;
            if (c.content)
                test::write_file(file, c.content);
            else
                fs::remove(file);
            test::ScriptedDialogs boxes;
            Launcher l;
            l.dialogs = &boxes;
            l.root = new QWidget;
            {
                // Stays empty in the first round, where start_up gets a null pointer and reads the
                // pictures itself. In the second round a bad picture has already failed to decode
                // on the early thread, and the failure must still reach the player through
                // start_up.
                std::optional<EarlyStart> early;
                if (ahead) early.emplace(other.home()).application_ready();
                test::TraceTap quiet(test::TraceTap::Streams::both);
                EXPECT_FALSE(run_guarded(l, [&] { start_up(l, early ? &*early : nullptr); }))
                    << c.file;
            }
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.file;
            EXPECT_EQ(boxes.boxes[0].title, "An error has ocurred");
            EXPECT_NE(boxes.boxes[0].text.find(c.reason), std::string::npos) << boxes.boxes[0].text;
            // A failed start leaves no main window behind.
            EXPECT_EQ(l.win_menu, nullptr);
            delete l.root;
        }
}

TEST_F(StartUp, AFolderThatCannotBeCreatedFailsStartUp) {
    // The live folder's place is taken by a file.
    test::write_file(home.drive() / "Users", "in the way");
    // The folders to create lie below Users, and a file cannot hold folders, so creation fails and
    // start() skips its wait for the window.
    start();
    EXPECT_FALSE(started);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Users"), std::string::npos);
}

TEST(WaitUntilPainted, GivesUpOnAWindowThatIsNeverShown) {
    QWidget hidden;
    QElapsedTimer clock;
    clock.start();
    // A hidden widget gets no paint event, so only the limit of 50 milliseconds can end this wait.
    // The check below shows that it did not give up early.
    wait_until_painted(&hidden, 50);
    EXPECT_GE(clock.elapsed(), 50);
}

// Decoded on the early thread or here, start-up shows the same pictures, and
// each decoded picture is handed over once.
TEST_F(StartUp, PicturesDecodedAheadAreTheOnesReadHere) {
    // This launcher reads everything directly and serves as the reference for the one named ahead.
    load_images(launcher);
    build_splash(launcher);
    Launcher ahead;
    ahead.values = launcher.values;
    ahead.root = new QWidget;
    // The splash is built for a screen size, so both launchers need the same one.
    ahead.screen_width = launcher.screen_width;
    ahead.screen_height = launcher.screen_height;
    EarlyStart early(launcher.values.var_launcher_path);
    early.application_ready();
    load_images(ahead, &early);
    build_splash(ahead, &early);
    // QPixmap has no comparison of its own; as QImage the pictures compare pixel by pixel.
    const auto image = [](const QPixmap& p) { return p.toImage(); };
    EXPECT_EQ(image(ahead.picture_loading), image(launcher.picture_loading));
    EXPECT_EQ(image(ahead.picture_run_0), image(launcher.picture_run_0));
    EXPECT_EQ(image(ahead.picture_download_0), image(launcher.picture_download_0));
    EXPECT_EQ(image(ahead.picture_history_0), image(launcher.picture_history_0));
    // load_images has already taken this picture, so a second request comes back empty.
    EXPECT_FALSE(early.take_picture(launcher.home_file("run_button_0.png")));
    EXPECT_FALSE(early.take_picture(launcher.home_file("icon.ico")));

    // Without the early thread the window reads its icon itself.
    EXPECT_TRUE(main_window(launcher).window_icon_pictures.empty());
    const QIcon icon = icon_of(main_window(ahead).window_icon_pictures);
    const QIcon read_here = load_icon(launcher.home_file(window_icon_file));
    // Without this, two icons that both failed to load would have equal, empty size lists and
    // pass.
    ASSERT_FALSE(read_here.availableSizes().isEmpty());
    ASSERT_EQ(icon.availableSizes(), read_here.availableSizes());
    for (const QSize& size : read_here.availableSizes())
        EXPECT_EQ(icon.pixmap(size).toImage(), read_here.pixmap(size).toImage()) << size.width();
    EXPECT_FALSE(early.take_icon_pictures(launcher.home_file(window_icon_file)));
    delete ahead.root;
}

// The icon read ahead becomes the main window's once the window is on screen.
TEST_F(StartUp, TheIconReadAheadIsTheMainWindows) {
    load_images_read_ahead();
    ASSERT_FALSE(main_window(launcher).window_icon_pictures.empty());
    // Calls the main window's step directly, so neither the splash nor the update check takes
    // part.
    ASSERT_TRUE(run_guarded(launcher, [this] { start_win_menu(launcher); }));
    QWidget* win = launcher.win_menu;
    // The icon is set in a later turn of the event loop, so it may still be null when
    // start_win_menu returns.
    ASSERT_TRUE(test::process_until([win] { return !win->windowIcon().isNull(); }));
    const QIcon read_here = load_icon(launcher.home_file(window_icon_file));
    EXPECT_EQ(win->windowIcon().availableSizes(), read_here.availableSizes());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// What the early thread could not decode is read, and reported, by the window.
TEST_F(StartUp, AnIconTheEarlyThreadCannotReadIsReportedByTheWindow) {
    // Has to be written before the early thread starts, which would otherwise decode the good
    // icon.
    test::write_file(home.home() / window_icon_file, "not an icon");
    load_images_read_ahead();
    // Loading the images succeeds all the same: a failed early decode only leaves this list empty,
    // and the error comes when the window reads the file itself.
    EXPECT_TRUE(main_window(launcher).window_icon_pictures.empty());
    EXPECT_FALSE(run_guarded(launcher, [this] { start_win_menu(launcher); }));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("cannot load the icon"), std::string::npos)
        << dialogs.boxes[0].text;
}

// Whatever their own size and aspect, the buttons are shown at theirs, read
// ahead or here; the splash keeps every fourth pixel.
TEST_F(StartUp, ImagesTakeTheirDisplaySizes) {
    const struct {
        const char* file;
        QSize own;
    } pictures[] = {
        {"run_button_0.png", {240, 100}},     // four times over
        {"save_button_0.png", {7, 90}},       // another aspect
        {"download_button_0.png", {75, 25}},  // its own
    };
    for (const auto& p : pictures) {
        QImage image(p.own, QImage::Format_ARGB32);
        // One opaque colour, because scaling cannot change it: the pixel check below can then ask
        // for the exact value whatever the scaling does.
        image.fill(qRgba(200, 30, 90, 255));
        ASSERT_TRUE(image.save(QString::fromStdString(launcher.home_file(p.file).string()), "PNG"));
    }
    // Both rounds load into the same launcher, so the second replaces the pictures of the first.
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read here");
        if (ahead)
            load_images_read_ahead();
        else
            load_images(launcher);
        const Launcher& l = launcher;
        for (const QPixmap* p :
             {&l.picture_run_0, &l.picture_save_0, &l.picture_new_0, &l.picture_delete_0,
              &l.picture_erase_0, &l.picture_rename_0, &l.picture_kill_0, &l.picture_history_0,
              &l.picture_export_0, &l.picture_import_0})
            EXPECT_EQ(p->size(), QSize(60, 25));
        EXPECT_EQ(l.picture_download_0.size(), QSize(75, 25));
        // The middle of a 60 by 25 button. The file was 7 by 90, so the colour shows that the
        // picture written above was the one stretched to the button's size.
        EXPECT_EQ(l.picture_save_0.toImage().pixel(30, 12), qRgba(200, 30, 90, 255));
    }
    build_splash(launcher);
    EXPECT_EQ(launcher.picture_loading.size(), QSize(400, 200));
    ASSERT_NE(main_window(launcher).win_loading, nullptr);
    EXPECT_EQ(main_window(launcher).win_loading->windowTitle(), "load");
    EXPECT_EQ(main_window(launcher).win_loading->size(), QSize(400, 200));
    // The middle of a 1000 by 700 screen: (1000 - 400) / 2 is 300 and (700 - 200) / 2 is 250.
    EXPECT_EQ(main_window(launcher).win_loading->pos(), QPoint(300, 250));
    EXPECT_TRUE(main_window(launcher).win_loading->windowFlags() & Qt::FramelessWindowHint);
    test::save_screenshot(main_window(launcher).win_loading, "splash");
}

}  // namespace
}  // namespace marrowick
