// The real program on a real X server: what the player sees while it starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "launcher/settings.h"
#include "support/env_guard.h"
#include "support/held_answer.h"
#include "support/launcher_process.h"
#include "support/stand_in_library.h"
#include "support/temp_home.h"
#include "support/x_display.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

const char* const tags_path = "/api/repos/marrowick-launcher/Marrowick/tags";

// Polls `done` every 10 ms until it holds or `ms` have passed.
bool eventually(const std::function<bool()>& done, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The share of the splash's pixels on screen that show the loading picture as
// it should look: every fourth pixel kept, transparent parts black.
double splash_match(const QImage& screen, const test::XDisplay::Window& splash) {
    const QImage picture =
        QImage(QString::fromStdString((test::data_dir() / "loading.png").string()))
            .convertToFormat(QImage::Format_ARGB32);
    int same = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb p = picture.pixel(x * 4, y * 4);
            const QRgb want = qAlpha(p) == 0 ? qRgb(0, 0, 0) : (p | 0xff000000u);
            if ((screen.pixel(splash.x + x, splash.y + y) | 0xff000000u) == want) ++same;
        }
    return same / (400.0 * 200.0);
}

// Lit pixels where the version label sits, in the main window's lower right.
int version_label_ink(const QImage& screen, const test::XDisplay::Window& menu) {
    int lit = 0;
    for (int y = 460; y < 492; ++y)
        for (int x = 440; x < 800; ++x)
            if (qGray(screen.pixel(menu.x + x, menu.y + y)) > 128) ++lit;
    return lit;
}

void save(const QImage& screen, const char* name) {
    screen.save(QString::fromStdString((test::screenshot_dir() / name).string()));
}

class StartUpOnScreen : public testing::Test {
  protected:
    StartUpOnScreen() {
        test::write_file(home.home() / settings_file_name,
                         R"({"api_base_url": ")" + tags.server().base_url() +
                             R"(/api", "web_base_url": ")" + tags.server().base_url() +
                             R"(/web", "ca_file": ")" + test::HttpsServer::ca_file() + R"("})");
    }

    std::unique_ptr<test::LauncherProcess> launch() {
        return std::make_unique<test::LauncherProcess>(display.name(), output.path());
    }
    // The traces, then anything it wrote to standard error.
    std::string traces() const {
        return test::read_file(output.path() / "launcher.out") +
               test::read_file(output.path() / "launcher.err");
    }

    test::TempHome home;
    test::HeldTags tags{tags_path, R"([{"name":"v9.9"}])"};
    test::XDisplay display;
    test::TempDir output;
};

// The update server answers only when the test lets it, and the rooms table is
// large enough that reading it keeps start-up busy for a while after the splash.
TEST_F(StartUpOnScreen, SplashWhileStartingThenTheWindowThenTheAnswer) {
    const fs::path rooms = home.home() / "rooms.json";
    std::string rooms_text = test::read_file(rooms);
    rooms_text.erase(rooms_text.rfind('}'));
    for (int i = 0; i < 400000; ++i)
        rooms_text += ",\"pad" + std::to_string(i) + "\":\"" + std::string(40, 'x') + "\"";
    rooms_text += "}";
    test::write_file(rooms, rooms_text);

    auto launcher = launch();
    ASSERT_TRUE(eventually([&] { return display.find("load").has_value(); })) << traces();
    const auto splash = display.find("load");
    ASSERT_TRUE(splash) << "no splash on screen while start-up works";
    EXPECT_EQ(splash->width, 400);
    EXPECT_EQ(splash->height, 200);
    EXPECT_EQ(splash->x, 1280 / 2 - 200);
    EXPECT_EQ(splash->y, 800 / 2 - 100);
    QImage screen;
    EXPECT_TRUE(eventually(
        [&] {
            screen = display.grab();
            return splash_match(screen, *splash) > 0.99;
        },
        5000))
        << "the splash does not show the loading picture: " << splash_match(screen, *splash);
    save(screen, "x11-splash-while-starting.png");
    EXPECT_FALSE(display.find("Marrowick"));

    // The answer is still held: the main window comes without it.
    std::optional<test::XDisplay::Window> menu;
    ASSERT_TRUE(eventually([&] { return (menu = display.find("Marrowick")).has_value(); }))
        << traces();
    EXPECT_FALSE(display.find("load"));
    // The pictures were read without Qt's image plugins and their libraries.
    const std::string maps = test::read_file("/proc/" + std::to_string(launcher->pid()) + "/maps");
    for (const char* plugin : {"/imageformats/", "/iconengines/"})
        EXPECT_EQ(maps.find(plugin), std::string::npos) << plugin;
    ASSERT_TRUE(eventually([&] { return tags.arrived() == 1; }));
    EXPECT_EQ(traces().find("sever here"), std::string::npos) << traces();
    // Mapped, then painted: the label shows once the window is drawn.
    EXPECT_TRUE(eventually([&] {
        screen = display.grab();
        return version_label_ink(screen, *menu) > 0;
    }));
    save(screen, "x11-main-window-before-the-answer.png");
    const int ink_before = version_label_ink(screen, *menu);

    tags.answer();
    std::optional<test::XDisplay::Window> question;
    ASSERT_TRUE(eventually([&] {
        return (question = display.find("Marrowick is not up to date")).has_value();
    })) << traces();
    EXPECT_EQ(display.transient_for(question->id), menu->id);
    save(display.grab(), "x11-update-question.png");
    const std::string told = traces();
    const auto menu_trace = told.find("fenetre menu\n");
    const auto answer_trace = told.find("sever here\nnewest update is :v9.9\nnot updated\n");
    ASSERT_NE(answer_trace, std::string::npos) << told;
    EXPECT_LT(menu_trace, answer_trace) << told;

    // Closing the question answers no; the label then says so.
    display.close(question->id);
    EXPECT_TRUE(eventually([&] {
        if (display.find("Marrowick is not up to date")) return false;
        screen = display.grab();
        return version_label_ink(screen, *menu) > ink_before * 2;
    })) << ink_before
        << " lit pixels before, " << version_label_ink(screen, *menu) << " after";
    save(screen, "x11-main-window-not-updated.png");

    display.close(menu->id);
    EXPECT_EQ(launcher->wait_exit(std::chrono::seconds(20)), std::optional<int>(0)) << traces();
    EXPECT_NE(traces().find("Fermeture en cours..\n"), std::string::npos) << traces();
}

TEST_F(StartUpOnScreen, QuittingWhileTheAnswerIsHeldEndsAtOnce) {
    auto launcher = launch();
    std::optional<test::XDisplay::Window> menu;
    ASSERT_TRUE(eventually([&] { return (menu = display.find("Marrowick")).has_value(); }))
        << traces();
    ASSERT_TRUE(eventually([&] { return tags.arrived() == 1; }));

    display.close(menu->id);
    // The answer stays held until the test ends: the launcher must not wait for it.
    EXPECT_EQ(launcher->wait_exit(std::chrono::seconds(20)), std::optional<int>(0)) << traces();
    EXPECT_NE(traces().find("Fermeture en cours..\n"), std::string::npos) << traces();
    EXPECT_EQ(traces().find("sever here"), std::string::npos) << traces();
}

// libcurl is loaded at the first request. Where the library found is not
// libcurl, the window comes all the same and the update check ends as one that
// found no connection, without a word to the server.
TEST_F(StartUpOnScreen, WithoutLibcurlTheWindowComesAndTheCheckFindsNoConnection) {
    test::TempDir libraries;
    test::put_stand_in(libraries.path(), "libcurl.so.4", test::StandIn::other_library);
    const test::EnvGuard path("LD_LIBRARY_PATH", libraries.path().string());
    auto launcher = launch();
    std::optional<test::XDisplay::Window> menu;
    ASSERT_TRUE(eventually([&] { return (menu = display.find("Marrowick")).has_value(); }))
        << traces();
    EXPECT_TRUE(eventually([&] {
        return traces().find("have u tested internet yet ?\n") != std::string::npos;
    })) << traces();
    EXPECT_NE(traces().find("cannot load libcurl: a function is missing"), std::string::npos)
        << traces();
    EXPECT_EQ(tags.arrived(), 0);

    display.close(menu->id);
    EXPECT_EQ(launcher->wait_exit(std::chrono::seconds(20)), std::optional<int>(0)) << traces();
}

}  // namespace
}  // namespace marrowick
