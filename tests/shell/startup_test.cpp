/*
 * Runs the launcher's start-up in a temporary home and checks the trace lines, folders, dialogs
 * and windows it leaves. Tests built on the fixture put files in that home first, then call
 * start(), which runs the guarded start-up, turns the event loop until the menu window exists and
 * hands back the trace. The other tests exercise the painting wait, the subsampling and the PNG
 * reading on their own. Those on PNG files compare two routes: the quick reader may decline a
 * file, while the full loader must give the same pixels or throw.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <png.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>
#include <optional>
#include <vector>

#include "gameversions/unpack.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using test::LauncherTest;

class StartUp : public LauncherTest {
  protected:
    // Start-up as the program runs it: guarded, then the loop's first turns.
    std::vector<std::string> start() {
        // The tap has to be in place before start-up runs and still be alive when its text is read
        // for the return value.
        test::TraceTap tap;
        started = run_guarded(launcher, [this] { start_up(launcher); });
        // After a failure no menu window comes, so the wait would never meet its condition.
        if (started) test::process_until([this] { return launcher.win_menu != nullptr; });
        return test::lines_of(tap.out());
    }
    // Outcome of the latest start(), set before the wait: true says that start-up was not stopped
    // by a failure, not that the menu window is there, hence the separate check on win_menu.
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
    // The filter keeps order and repeats, so an expected line traced twice, or too early, still
    // fails the comparison; lines not in the list are ignored.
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
    // The splash pointer must be null again once the menu window exists.
    EXPECT_EQ(launcher.win_loading, nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(StartUp, SecondStartFindsTheFolders) {
    // The trace of this first run is dropped: it only creates the folders that the second run, in
    // the same home, has to find.
    start();
    const auto lines = start();
    for (const char* found :
         {"Dosssier version found", "Dosssier save found", "local UNDERTALE found"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), found), lines.end()) << found;
}

TEST_F(StartUp, CleansWhatAKilledInstallLeftBeforeTheVersionsAreListed) {
    // The path comes from the unpacking code itself, so the leftovers lie where an install would
    // have put them.
    const fs::path staging = unpack_staging(home.versions());
    test::write_file(home.versions() / "v1.06/UNDERTALE.exe", "installed");
    test::write_file(staging / "new/v1.08/data.win", "half extracted");
    // No v1.00 stands in the versions folder, so this copy is the only one: it must be moved back
    // before the staging folder is removed, or the version is lost. The half-extracted v1.08 under
    // "new" must go instead.
    test::write_file(staging / "old/v1.00/UNDERTALE.exe", "stepped aside");
    start();
    ASSERT_TRUE(started);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(test::read_file(home.versions() / "v1.00/UNDERTALE.exe"), "stepped aside");
    EXPECT_EQ(test::read_file(home.versions() / "v1.06/UNDERTALE.exe"), "installed");
    EXPECT_FALSE(fs::exists(home.versions() / "v1.08"));
}

TEST_F(StartUp, RecordsTheTimeOfTheLastSave) {
    test::write_file(home.live() / "file0", "save");
    start();
    // The file's own time is read after the run, so start-up may neither rewrite file0 nor record
    // the current time in its place.
    EXPECT_EQ(launcher.values.last_time_save, fs::last_write_time(home.live() / "file0"));
}

TEST_F(StartUp, BadDataFilesFailNamingTheFile) {
    struct Case {
        const char* file;
        const char* content;  // nullptr: the file is removed
        // Text looked for anywhere in the box's message, not the whole message.
        const char* reason;
    };
    // The settings case is well-formed JSON: it must be refused for the value it holds, so the
    // message has to name the key.
    const Case cases[] = {
        {"rooms.json", nullptr, "rooms.json"},
        {"rooms.json", "{\"6\": \"Ruins\",", "not valid JSON"},
        {"kill_button_0.png", "not a picture", "kill_button_0.png"},
        {"loading.png", nullptr, "loading.png"},
        {"settings.json", R"({"update_repository": "Marrowick"})", "update_repository"},
    };
    // Each case has its own home, dialogs and launcher, so a box or window from one case cannot
    // pass for the next one's.
    for (const auto& c : cases) {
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
            // Tapped for the run alone; messages from the checks after this block reach the output
            // as usual.
            test::TraceTap quiet(test::TraceTap::Streams::both);
            EXPECT_FALSE(run_guarded(l, [&l] { start_up(l); })) << c.file;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.file;
        EXPECT_EQ(boxes.boxes[0].title, "An error has ocurred");
        EXPECT_NE(boxes.boxes[0].text.find(c.reason), std::string::npos) << boxes.boxes[0].text;
        EXPECT_EQ(l.win_menu, nullptr);
        // The root widget was made by hand for this case, and is deleted only after the last check
        // on the launcher.
        delete l.root;
    }
}

TEST_F(StartUp, AFolderThatCannotBeCreatedFailsStartUp) {
    // The live folder's place is taken by a file.
    test::write_file(home.drive() / "Users", "in the way");
    // The live folder lies below "Users", so creating its parents runs into a plain file, and the
    // box must name that path.
    start();
    EXPECT_FALSE(started);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Users"), std::string::npos);
}

TEST(WaitUntilPainted, GivesUpOnAWindowThatIsNeverShown) {
    QWidget hidden;
    QElapsedTimer clock;
    clock.start();
    // A hidden widget gets no paint, so only the limit of 50 ms can end this wait. The check is a
    // lower bound, which a slow machine cannot break.
    wait_until_painted(&hidden, 50);
    EXPECT_GE(clock.elapsed(), 50);
}

TEST(Subsample, KeepsEveryFourthPixelFromTheFirst) {
    QImage image(9, 5, QImage::Format_ARGB32);
    // Each pixel holds its own coordinates in red and green, so one taken from the wrong place
    // shows. Sizes round up: 9 columns give 0, 4 and 8, 5 rows give 0 and 4, and pixel (2, 1) of
    // the result must be (8, 4, 0).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) image.setPixel(x, y, qRgb(x, y, 0));
    const QImage out = subsample(image, 4);
    ASSERT_EQ(out.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.pixel(x, y), qRgb(x * 4, y * 4, 0));
}

void write_interlaced_png(const fs::path& file, const QImage& image) {
    // This format has its bytes in the order R, G, B, A on every machine, as the PNG rows need;
    // ARGB32 is a 32-bit word whose byte order depends on the processor.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, rgba.width(), rgba.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The pointers lead into `rgba` without a copy, and libpng keeps the pointer to this array, so
    // both must live until the picture is written. The cast is there because libpng takes
    // non-const rows.
    std::vector<png_bytep> rows;
    for (int y = 0; y < rgba.height(); ++y)
        rows.push_back(const_cast<png_bytep>(rgba.constScanLine(y)));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Read a row at a time, a PNG gives what the whole picture subsampled gives;
// the kinds the quick way does not take are left to Qt with the same result.
TEST(ReadPngSubsampled, GivesWhatTheWholePictureGives) {
    test::TempDir dir;
    // Every channel varies, alpha too, and the size is no multiple of the step.
    QImage source(13, 7, QImage::Format_ARGB32);
    // Red reaches 12 * 19 = 228 and green 6 * 31 = 186, but blue would reach 504 and so wraps.
    // Alpha takes the values 0, 127 and 254.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            source.setPixel(x, y, qRgba(x * 19, y * 31, (x * y * 7) % 256, (x + y) % 3 * 127));
    struct Case {
        const char* what;
        QImage::Format format;  // as Qt writes it; Format_Invalid: interlaced
        bool quick;
    };
    const Case cases[] = {
        {"RGBA", QImage::Format_ARGB32, true},
        {"RGB", QImage::Format_RGB32, true},
        {"palette with transparency", QImage::Format_Indexed8, true},
        {"grey", QImage::Format_Grayscale8, true},
        {"one bit", QImage::Format_Mono, true},
        {"16-bit grey", QImage::Format_Grayscale16, false},
        {"16-bit RGBA", QImage::Format_RGBA64, false},
        {"interlaced", QImage::Format_Invalid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / (std::string(c.what) + ".png");
        if (c.format == QImage::Format_Invalid)
            write_interlaced_png(file, source);
        else
            ASSERT_TRUE(
                source.convertToFormat(c.format).save(QString::fromStdString(file.string())));
        // The reference is read back from the file, not taken from `source`, since converting to
        // grey or a palette has already changed the pixels. 13 by 7 at step 4 gives 4 by 2.
        const QImage expected = subsample(QImage(QString::fromStdString(file.string())), 4);
        ASSERT_EQ(expected.size(), QSize(4, 2));
        const std::optional<QImage> quick = read_png_subsampled(file, 4);
        EXPECT_EQ(quick.has_value(), c.quick);
        const QImage got = load_subsampled(file, 4);
        ASSERT_EQ(got.size(), expected.size());
        // Compared by colour, so the two images may differ in their pixel format.
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                EXPECT_EQ(got.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }

    const fs::path loading = test::data_dir() / "loading.png";
    const std::optional<QImage> splash = read_png_subsampled(loading, 4);
    ASSERT_TRUE(splash);
    EXPECT_EQ(*splash, subsample(QImage(QString::fromStdString(loading.string())), 4));
}

TEST(ReadPngSubsampled, LeavesBrokenFilesToTheFullReader) {
    test::TempDir dir;
    const std::string whole = test::read_file(test::data_dir() / "loading.png");
    struct Case {
        const char* what;
        std::string content;
    };
    // The half file still starts as a proper PNG, so the quick reader must give up on the way
    // instead of returning the rows it has.
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"only the signature", whole.substr(0, 8)},
        {"not a picture", "rooms and more rooms"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / "loading.png";
        test::write_file(file, c.content);
        // Declining means an empty result, not an exception: one thrown here would escape and fail
        // the test. The full loader is the one that throws, naming the file.
        EXPECT_FALSE(read_png_subsampled(file, 4));
        try {
            load_subsampled(file, 4);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(read_png_subsampled(dir.path() / "missing.png", 4));
}

TEST_F(StartUp, ImagesTakeTheirDisplaySizes) {
    // Called without start_up, which would have closed the splash before it could be measured.
    load_images(launcher);
    for (const QPixmap* p :
         {&launcher.picture_run_0, &launcher.picture_save_0, &launcher.picture_new_0,
          &launcher.picture_delete_0, &launcher.picture_erase_0, &launcher.picture_rename_0,
          &launcher.picture_kill_0})
        EXPECT_EQ(p->size(), QSize(60, 25));
    EXPECT_EQ(launcher.picture_download_0.size(), QSize(75, 25));
    build_splash(launcher);
    EXPECT_EQ(launcher.picture_loading.size(), QSize(400, 200));
    ASSERT_NE(launcher.win_loading, nullptr);
    EXPECT_EQ(launcher.win_loading->windowTitle(), "load");
    EXPECT_EQ(launcher.win_loading->size(), QSize(400, 200));
    EXPECT_EQ(launcher.win_loading->pos(), QPoint(300, 250));
    EXPECT_TRUE(launcher.win_loading->windowFlags() & Qt::FramelessWindowHint);
    test::save_screenshot(launcher.win_loading, "splash");
}

}  // namespace
}  // namespace marrowick
