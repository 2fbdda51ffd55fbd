/*
 * Runs the start-up update check against a local HTTPS server and checks what it traces, asks,
 * opens and leaves in launcher.values.version. The larger case tables go through run_check, which
 * collects the outcome of one run in a CheckRun for the test to compare. The start-up tests write
 * a settings file into a temporary home instead and call start_up, so the server address is read
 * as the program reads it. The check works in the background, so the tests pump the Qt event loop
 * with process_until until the last trace, a box or a window shows. The last test needs no server:
 * it covers how the two addresses are built.
 */
#include "gui/online/update_check_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/shell/startup.h"
#include "online/update_check.h"
#include "support/held_answer.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/scripted_browser.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/ui_helpers.h"

namespace marrowick {
namespace {

using test::HttpsServer;

// The path after the "/api" prefix. It contains the repository, and local_settings leaves
// update_repository alone, so the routes here match only while its default is
// marrowick-launcher/Marrowick.
const char* const tags_path = "/repos/marrowick-launcher/Marrowick/tags";

// One server plays both services, told apart by prefix: "/api" for the tags request, "/web" for
// the release page. The ca_file lets the check accept the test server's certificate.
Settings local_settings(const std::string& base_url) {
    Settings settings;
    settings.api_base_url = base_url + "/api";
    settings.web_base_url = base_url + "/web";
    settings.ca_file = HttpsServer::ca_file();
    return settings;
}

// Passed in by the test and filled in place, as the launcher in run_check holds pointers to these
// dialogs and this browser while the check runs.
struct CheckRun {
    std::string traces;
    test::ScriptedDialogs dialogs;
    test::ScriptedBrowser browser;
    std::string version;
};

// The check as start-up runs it, with the main window already up: it goes on
// in the background until its last trace or its question.
void run_check(CheckRun& run, const Settings& settings, std::optional<bool> answer) {
    // With nullopt no answer is queued, for the cases in which no question may come.
    if (answer) run.dialogs.answer(*answer);
    Launcher launcher;
    launcher.settings = settings;
    launcher.dialogs = &run.dialogs;
    launcher.browser = &run.browser;
    // It has no parent, so nothing else deletes it: run_check does so at its end, after the
    // version has been read.
    launcher.root = new QWidget;
    {
        // Opened before the check starts, so that its first trace is caught, and read before the
        // block ends it.
        test::TraceTap tap;
        check_update(launcher);
        // Tells the check that the window is up, although no win_menu is built here. The outcome
        // is therefore read from launcher.values and not from the version label.
        main_window_up_for_update(launcher);
        // A run ends in one of two ways. Four outcomes have a last trace of their own; a differing
        // tag instead ends with the version changed to "v1.2 Not updated". Its trace "not
        // updated\n" does not match "updated yet\n", so the two are not confused.
        const auto ended = [&] {
            const std::string traces = tap.out();
            for (const char* last : {"have u tested internet yet ?\n", "server down\n",
                                     "updated yet\n", "unreadable answer from the tags service\n"})
                if (traces.find(last) != std::string::npos) return true;
            // The version a new launcher starts with. If that changes and this line does not, the
            // condition holds from the start and the traces are read before the check has ended.
            return launcher.values.version != "v1.2";
        };
        // An EXPECT and not an ASSERT: after a timeout the traces are still copied for the failure
        // message and the root is still deleted.
        EXPECT_TRUE(test::process_until(ended, 20000));
        run.traces = tap.out();
    }
    run.version = launcher.values.version;
    delete launcher.root;
}

// The first name in the list is compared with the running version as plain text. No order of
// versions is worked out: v1.1 is older than v1.2, and the question is still asked, as "v1.2 =>
// v1.1".
TEST(CheckUpdate, AsksOnlyWhenTheNewestTagIsAnotherVersion) {
    struct Case {
        const char* what;
        std::string tags;
        std::optional<bool> answer;
        std::string traces;
        std::string question;  // empty: none asked
        // True for a yes alone; a no leaves the browser untouched.
        bool opened;
        // Either answer to the question leaves "v1.2 Not updated", because a yes just opens the
        // release page and installs nothing.
        std::string version;
    };
    // In the first case v1.3 stands second in the list and is passed over: v1.2 comes first and
    // equals the running version, so there is no question.
    const Case cases[] = {
        {"same version", R"([{"name":"v1.2"},{"name":"v1.3"}])", std::nullopt,
         "sever here\nnewest update is :v1.2\nupdated yet\n", "", false, "v1.2"},
        // The service lists the newest first; the list is not sorted again.
        {"another version, yes", R"([{"name":"v1.1","commit":{}},{"name":"v1.9"}])", true,
         "sever here\nnewest update is :v1.1\nnot updated\n",
         "Do you want to update ? \nv1.2 => v1.1", true, "v1.2 Not updated"},
        {"another version, no", R"([{"name":"v2.0"}])", false,
         "sever here\nnewest update is :v2.0\nnot updated\n",
         "Do you want to update ? \nv1.2 => v2.0", false, "v1.2 Not updated"},
        {"a near miss is another version", R"([{"name":"v1.2 "}])", false,
         "sever here\nnewest update is :v1.2 \nnot updated\n",
         "Do you want to update ? \nv1.2 => v1.2 ", false, "v1.2 Not updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so that its request log holds the requests of this case
        // alone. The handler may keep a reference to c, which outlives the server.
        HttpsServer server([&c](httplib::Server& s) {
            s.Get(std::string("/api") + tags_path,
                  [&c](const httplib::Request&, httplib::Response& res) {
                      res.set_content(c.tags, "application/json");
                  });
        });
        CheckRun run;
        run_check(run, local_settings(server.base_url()), c.answer);
        EXPECT_EQ(run.traces, c.traces);
        EXPECT_EQ(run.version, c.version);
        if (!c.question.empty()) {
            // An ASSERT, since the next lines index the first box.
            ASSERT_EQ(run.dialogs.boxes.size(), 1u);
            EXPECT_EQ(run.dialogs.boxes[0].kind, "question");
            EXPECT_EQ(run.dialogs.boxes[0].title, "Marrowick is not up to date");
            EXPECT_EQ(run.dialogs.boxes[0].text, c.question);
        } else {
            EXPECT_TRUE(run.dialogs.boxes.empty());
        }
        if (c.opened) {
            // The page must come from web_base_url: an address built on the API base would contain
            // "/api" and fail here.
            EXPECT_EQ(run.browser.opened,
                      std::vector<std::string>{
                          server.base_url() + "/web/marrowick-launcher/Marrowick/releases/latest"});
        } else {
            EXPECT_TRUE(run.browser.opened.empty());
        }
        const auto requests = server.requests();
        // Exactly one request: no retry and no second page of tags. Opening the release page adds
        // none, because the scripted browser just notes the address.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, std::string("/api") + tags_path);
        // Only its presence is checked, not its text. Some public web APIs refuse a request
        // without this header.
        EXPECT_FALSE(requests[0].header("User-Agent").empty());
    }
}

// The failures fall into three stages with a trace each: no connection, a status that is not a
// success, and a 200 whose body is no list with a text name in its first entry. None of them may
// ask, open a page, throw or change the version.
TEST(CheckUpdate, EndsQuietlyWhenNoUsableAnswerComes) {
    // "sever here" is traced once a 200 has come and before the body is judged, so an unreadable
    // body gives both lines. With a 503 or 404 the body is not looked at, and "server down" stands
    // alone.
    const std::string unreadable =
        "sever here\nupdate check: unreadable answer from the tags service\n";
    const std::string no_network = "have u tested internet yet ?\n";
    struct Case {
        const char* what;
        HttpsServer::Certificate certificate;
        // False means that no server is made at all, and the check is pointed at a port on which
        // nobody listens.
        bool listening;
        int status;
        std::string body;
        std::string traces;
    };
    const Case cases[] = {
        {"server error", HttpsServer::Certificate::trusted, true, 503, "[]", "server down\n"},
        {"not found", HttpsServer::Certificate::trusted, true, 404, R"({"message":"Not Found"})",
         "server down\n"},
        {"a web page instead", HttpsServer::Certificate::trusted, true, 200,
         "<html><body>Sign in to the hotel wifi</body></html>", unreadable},
        {"an object", HttpsServer::Certificate::trusted, true, 200, R"({"name":"v1.3"})",
         unreadable},
        {"no tags", HttpsServer::Certificate::trusted, true, 200, "[]", unreadable},
        {"a name that is not a text", HttpsServer::Certificate::trusted, true, 200,
         R"([{"name":13}])", unreadable},
        {"tags without names", HttpsServer::Certificate::trusted, true, 200, R"(["v1.3"])",
         unreadable},
        {"untrusted certificate", HttpsServer::Certificate::untrusted, true, 200,
         R"([{"name":"v1.3"}])", no_network},
        {"nothing listening", HttpsServer::Certificate::trusted, false, 200, "", no_network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch so that a server, where there is one, lives until the check
        // has ended and the results have been compared.
        std::optional<HttpsServer> server;
        std::string base = "https://127.0.0.1:" + std::to_string(test::unused_port());
        if (c.listening) {
            server.emplace(
                [&c](httplib::Server& s) {
                    s.Get(std::string("/api") + tags_path,
                          [&c](const httplib::Request&, httplib::Response& res) {
                              res.status = c.status;
                              res.set_content(c.body, "application/json");
                          });
                },
                c.certificate);
            base = server->base_url();
        }
        CheckRun run;
        EXPECT_NO_THROW(run_check(run, local_settings(base), true));
        EXPECT_EQ(run.traces, c.traces);
        EXPECT_EQ(run.version, "v1.2");
        EXPECT_TRUE(run.dialogs.boxes.empty());
        EXPECT_TRUE(run.browser.opened.empty());
    }
}

// Sends `head`, then `filler` for ever, every `pause`, while the client reads.
httplib::ContentProviderWithoutLength endless(std::string head, std::string filler,
                                              std::chrono::milliseconds pause = {}) {
    // The offset counts the bytes sent so far, so it is 0 on the first call alone, provided that
    // head is not empty. sink.done() is not called, so the answer has no end of its own: it stops
    // when a write fails because the client has gone.
    return [head = std::move(head), filler = std::move(filler), pause](std::size_t offset,
                                                                       httplib::DataSink& sink) {
        if (offset == 0) return sink.write(head.data(), head.size());
        if (pause.count()) std::this_thread::sleep_for(pause);
        return sink.write(filler.data(), filler.size());
    };
}

TEST(CheckUpdate, AnswersTooLargeOrTooSlowAreNotWaitedFor) {
    const std::string unreadable =
        "sever here\nupdate check: unreadable answer from the tags service\n";
    // A well-formed list grown entry by entry until it is just over the cap. Its size is thus the
    // one thing wrong with it, and its first tag, v1.3, would bring up the question if the list
    // were read.
    std::string large = R"([{"name":"v1.3"})";
    while (large.size() <= max_tags_answer_bytes) large += R"(,{"name":"v1.0","commit":{}})";
    large += "]";
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
        std::string traces;
    };
    const Case cases[] = {
        {"a list larger than the cap, announced",
         [&](httplib::Response& res) { res.set_content(large, "application/json"); }, unreadable},
        {"a list without end",
         [](httplib::Response& res) {
             // Each entry is 16 bytes, so one filler write is 4000 x 16 = 64,000 bytes and the
             // answer grows quickly. The provider gets its own copy, as it is called after this
             // handler has returned.
             std::string tags;
             for (int i = 0; i < 4000; ++i) tags += R"(,{"name":"v1.0"})";
             res.set_chunked_content_provider("application/json",
                                              endless(R"([{"name":"v1.3"})", tags));
         },
         unreadable},
        {"a name of 50 MB",
         [](httplib::Response& res) {
             // One part is 1 << 20 = 1,048,576 bytes. The provider captures it by value because it
             // runs after the handler has returned.
             std::string name_part(1 << 20, 'x');
             res.set_chunked_content_provider(
                 "application/json", [name_part](std::size_t offset, httplib::DataSink& sink) {
                     if (offset == 0) return sink.write("[{\"name\":\"", 10);
                     // The opening is 10 bytes. After 49 parts the offset is still below 50 << 20,
                     // so a 50th is sent; then the offset is 10 bytes past the limit and the list
                     // is closed. The answer is therefore valid JSON, and only too large.
                     if (offset >= 50u << 20) {
                         sink.write("\"}]", 3);
                         sink.done();
                         return true;
                     }
                     return sink.write(name_part.data(), name_part.size());
                 });
         },
         unreadable},
        {"a name longer than a tag can be",
         [](httplib::Response& res) {
             // One byte over the limit, in an answer that is otherwise small and well-formed: the
             // length of the name is checked apart from the size of the whole answer.
             res.set_content(R"([{"name":")" + std::string(max_tag_name_bytes + 1, 'v') + "\"}]",
                             "application/json");
         },
         unreadable},
        {"headers of several MB",
         [](httplib::Response& res) {
             // 3000 values of 1000 bytes make 3,000,000 bytes of headers. The check gives up on
             // them before it takes the status, so the trace is that of a failed connection
             // although the body is good.
             const std::string value(1000, 'h');
             for (int i = 0; i < 3000; ++i) res.set_header("X-Filler-" + std::to_string(i), value);
             res.set_content(R"([{"name":"v1.3"}])", "application/json");
         },
         "have u tested internet yet ?\n"},
        // The time limit of the request holds however slowly the bytes come.
        {"a trickle without end",
         [](httplib::Response& res) {
             // One space every 200 ms is five bytes a second, far too slow to meet a size cap, and
             // spaces after "[" are still valid JSON. Only the time limit can end it, and it must
             // do so within the 20 seconds that run_check waits.
             res.set_chunked_content_provider("application/json",
                                              endless("[", " ", std::chrono::milliseconds(200)));
         },
         "have u tested internet yet ?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsServer server([&c](httplib::Server& s) {
            s.Get(std::string("/api") + tags_path,
                  [&c](const httplib::Request&, httplib::Response& res) { c.answer(res); });
        });
        CheckRun run;
        // An endless answer would hold the check for ever: ctest's limit ends it.
        EXPECT_NO_THROW(run_check(run, local_settings(server.base_url()), true));
        EXPECT_EQ(run.traces, c.traces);
        EXPECT_EQ(run.version, "v1.2");
        EXPECT_TRUE(run.dialogs.boxes.empty());
    }
}

// Writes just the three keys that local_settings sets; the other settings keep their defaults when
// start_up reads the file.
void write_settings(const test::TempHome& home, const Settings& settings) {
    test::write_file(home.home() / settings_file_name,
                     nlohmann::json{{"api_base_url", settings.api_base_url},
                                    {"web_base_url", settings.web_base_url},
                                    {"ca_file", settings.ca_file}}
                         .dump());
}

// A captive portal's page must not keep the launcher from starting.
TEST(CheckUpdate, StartUpGoesOnAfterAnUnreadableAnswer) {
    // The portal answers with status 200, so the check takes it for a reply of the service and
    // fails only at reading the body.
    HttpsServer server([](httplib::Server& s) {
        s.Get(std::string("/api") + tags_path, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>portal</html>", "text/html");
        });
    });
    test::TempHome home;
    write_settings(home, local_settings(server.base_url()));
    test::ScriptedDialogs dialogs;
    Launcher launcher;
    launcher.dialogs = &dialogs;
    launcher.root = new QWidget;
    std::string traces;
    {
        test::TraceTap tap;
        EXPECT_NO_THROW(start_up(launcher));
        // start_up returns while the check is still under way, so both the window and the last
        // trace of the check are waited for.
        EXPECT_TRUE(test::process_until(
            [&] {
                return launcher.win_menu &&
                       tap.has(
                           "sever here\nupdate check: unreadable answer from the tags service\n");
            },
            20000));
        traces = tap.out();
    }
    // The main window has no parent and does not go with the root, so the windows are closed
    // separately.
    delete launcher.root;
    test::close_all_windows();

    EXPECT_NE(traces.find("checking update..\n"), std::string::npos) << traces;
    EXPECT_NE(traces.find("fenetre menu\n"), std::string::npos) << traces;
    EXPECT_EQ(launcher.values.version, "v1.2");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

// Answers the next real message box with `button` as soon as it shows, noting
// what it showed and over which window.
class BoxAnswerer {
  public:
    // Polls every 10 ms with a timer, which goes on firing whether the box is served by an event
    // loop of its own or by the test's. The lambda holds this, and its connection ends with
    // timer_, a member of the same object.
    explicit BoxAnswerer(QMessageBox::StandardButton button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped before anything else, so that it cannot fire again while the click is
            // handled. The click comes last because the box may be gone after it: all that the
            // test compares has been copied by then.
            timer_.stop();
            title = box->windowTitle().toStdString();
            text = box->text().toStdString();
            parent = box->parentWidget();
            width = box->width();
            // What a window system's title bar needs for it: the title in a
            // bold, larger font, and its icon and three buttons.
            QFont font = box->font();
            font.setBold(true);
            // A 10 point font becomes 12.5 points. The box's font must be sized in points, since
            // pointSizeF gives -1 for one sized in pixels.
            font.setPointSizeF(font.pointSizeF() * 1.25);
            // The icon and the three buttons are taken as 32 pixels each, so 128 pixels are added
            // to the width of the title.
            title_needs = QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 4 * 32;
            box->button(button)->click();
        });
        timer_.start();
    }
    // The timer stops only when a box has been found, so an idle timer means that the fields below
    // are filled.
    bool answered() const { return !timer_.isActive(); }

    std::string title;
    std::string text;
    QWidget* parent = nullptr;
    int width = 0;
    int title_needs = 0;

  private:
    QTimer timer_;
};

// Runs the whole start-up on the launcher and the home of LauncherTest, with the tags request held
// back by the server until the test releases it.
class UpdateCheckInBackground : public test::LauncherTest {
  protected:
    // Start-up as the program runs it, up to the main window on screen.
    void start_until_main_window() {
        // A failed ASSERT in a helper leaves the helper alone, not the test that called it.
        ASSERT_TRUE(run_guarded(launcher, [this] { start_up(launcher); }));
        ASSERT_TRUE(test::process_until(
            [this] { return launcher.win_menu && launcher.win_menu->isVisible(); }, 20000));
    }
};

// While the request is held, the window must be up with the plain version and no trace of an
// answer. Once it is released, the question must come over that window and the label must change
// in place.
TEST_F(UpdateCheckInBackground, TheMainWindowDoesNotWaitForTheAnswer) {
    test::HeldTags tags(std::string("/api") + tags_path, R"([{"name":"v9.9"}])");
    write_settings(home, local_settings(tags.server().base_url()));
    platform::QtDialogs message_boxes;
    launcher.dialogs = &message_boxes;
    // Set up before start-up, so that a question asked too early would be answered and then caught
    // by the check that none was answered yet.
    BoxAnswerer no(QMessageBox::No);
    test::TraceTap tap;
    start_until_main_window();
    // The request has reached the server and has no answer yet, so what is checked next is the
    // state in the middle of the check.
    ASSERT_TRUE(test::process_until([&] { return tags.arrived() == 1; }, 20000));
    EXPECT_EQ(main_window(launcher).label_version->text(), "v1.2");
    EXPECT_FALSE(tap.has("sever here"));

    EXPECT_FALSE(no.answered());
    tags.answer();
    ASSERT_TRUE(test::process_until([&] { return no.answered(); }, 20000));
    EXPECT_EQ(no.title, "Marrowick is not up to date");
    EXPECT_EQ(no.text, "Do you want to update ? \nv1.2 => v9.9");
    EXPECT_GE(no.width, no.title_needs) << "the title would be cut";
    // The question belongs to the visible main window, not to the hidden root.
    EXPECT_EQ(no.parent, launcher.win_menu);
    EXPECT_EQ(launcher.values.version, "v1.2 Not updated");
    // The label was built with "v1.2", so the check must have updated the live widget and not the
    // stored value alone.
    EXPECT_EQ(main_window(launcher).label_version->text(), "v1.2 Not updated");
    // Still placed by its right edge after growing.
    EXPECT_EQ(main_window(launcher).label_version->geometry().x() +
                  main_window(launcher).label_version->width(),
              760);
    test::save_screenshot(launcher.win_menu, "main-window-not-updated");

    const std::string traces = tap.out();
    // If this trace is missing, find gives npos, the largest value there is, so the comparison at
    // the end fails for that too.
    const auto menu = traces.find("fenetre menu\n");
    const auto answer = traces.find("sever here\nnewest update is :v9.9\nnot updated\n");
    ASSERT_NE(answer, std::string::npos) << traces;
    EXPECT_LT(menu, answer) << traces;
}

// The fixture's scripted dialogs stay in place here, so a question asked after quitting would show
// up as a noted box.
TEST_F(UpdateCheckInBackground, QuittingWhileTheCheckWaitsDropsItsAnswer) {
    test::HeldTags tags(std::string("/api") + tags_path, R"([{"name":"v9.9"}])");
    write_settings(home, local_settings(tags.server().base_url()));
    test::TraceTap tap;
    start_until_main_window();
    ASSERT_TRUE(test::process_until([&] { return tags.arrived() == 1; }, 20000));
    quit_app(launcher);
    // Objects given to deleteLater are destroyed now. Without this they could still exist when the
    // answer arrives, and the test would not show that the hand-over copes with their absence.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The wait after this has a condition that is never true, so it pumps events for its full 500
    // ms and gives a late hand-over time to be delivered.
    tags.answer();
    // What the worker hands over now must find nothing and do nothing.
    test::process_until([] { return false; }, 500);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(launcher.values.version, "v1.2");
    EXPECT_FALSE(tap.has("sever here"));
}

TEST(UpdateCheckAddresses, AreBuiltFromTheRepositorySetting) {
    Settings settings;
    settings.api_base_url = "https://api.example.test";
    settings.web_base_url = "https://web.example.test";
    struct Case {
        std::string repository;
        std::string tags;
        std::string release;
    };
    // The slash between owner and name stays, and each part is percent-encoded: the space becomes
    // %20 and é its two UTF-8 bytes, %C3%A9. Left as they are, ? and # would start a query or a
    // fragment and cut the address short.
    const Case cases[] = {
        {"marrowick-launcher/Marrowick",
         "https://api.example.test/repos/marrowick-launcher/Marrowick/tags",
         "https://web.example.test/marrowick-launcher/Marrowick/releases/latest"},
        {"my team/dé?#x", "https://api.example.test/repos/my%20team/d%C3%A9%3F%23x/tags",
         "https://web.example.test/my%20team/d%C3%A9%3F%23x/releases/latest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repository);
        settings.update_repository = c.repository;
        EXPECT_EQ(tags_url(settings), c.tags);
        EXPECT_EQ(release_page_url(settings), c.release);
    }
    // A repository needs exactly one slash with text on both sides of it; everything else is
    // refused before an address is built.
    for (const char* bad : {"", "Marrowick", "/Marrowick", "marrowick-launcher/", "a/b/c"}) {
        SCOPED_TRACE(bad);
        settings.update_repository = bad;
        try {
            tags_url(settings);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The message has to name the file to correct and quote the refused value, so that the
            // user can find the entry.
            const std::string message = e.what();
            EXPECT_NE(message.find("settings.json"), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + std::string(bad) + "\""), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace marrowick
