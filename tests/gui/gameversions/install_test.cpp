/*
 * Drives the launcher's New version dialog against a local HTTPS server and checks what an install
 * leaves behind: traces, standard error, message boxes, windows, temp.zip and the versions folder.
 * A typical test registers a handler for a release path, points the launcher at the server with
 * use(), then calls install(), which opens the dialog, presses its button and waits until the
 * install_running flag falls. Tests that look at a running install press the button themselves and
 * hold the server back with a Gate or a slow trickle. Windows and posted events move on while the
 * test processes events, so waits go through process_until.
 */
#include <gtest/gtest.h>

#include <QWindow>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gameversions/listing.h"
#include "gameversions/zip_maker.h"
#include "gui/gameversions/versions_state.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "platform/qt/dialogs.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/release_server.h"
#include "support/sound_ear.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

using test::HttpsServer;
using test::release_path;
using Set = std::set<std::string>;

// Held shut by the test; a server thread waits at it for ten seconds at most.
struct Gate {
    // Atomic because the test's thread sets it while a server thread polls it.
    std::atomic<bool> open = false;
    void wait() const {
        // 1000 rounds of 10 ms. Running out returns just as an opened gate does, so a test that
        // fails before opening it still lets the server thread finish.
        for (int i = 0; i < 1000 && !open; ++i) std::this_thread::sleep_for(10ms);
    }
};

// Announces all of `body`, sends its first `first` bytes, waits at `gate`,
// then sends the rest.
void serve_in_two(httplib::Server& s, const std::string& path, const std::string& body,
                  std::size_t first, const Gate& gate) {
    // `body` and `gate` are held by reference and read on the server's threads for as long as it
    // serves: callers declare both before the HttpsServer, so that they are destroyed after it.
    s.Get(path, [&body, first, &gate](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            body.size(), "application/zip",
            [&body, first, &gate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // httplib calls the provider again, with the offset reached, until body.size()
                // bytes are sent. With 1000 bytes and `first` 505, the call at 0 sends 505; the
                // call at 505 waits and sends the other 495.
                if (offset == 0) return sink.write(body.data(), first);
                gate.wait();
                return sink.write(body.data() + offset, body.size() - offset);
            });
    });
}

// Reads the palette, not rendered pixels: the colour has to be set as the widget's Window role for
// these checks to see it.
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

// The fixture for installs. `launcher`, `home`, `dialogs` and `ear` come from LauncherTest; the
// main window is built for each test because the dialog is opened by one of its buttons.
class Install : public test::LauncherTest {
  protected:
    // The last argument of setenv is 0, so an ALSA_CONFIG_PATH already in the environment wins
    // over the one given here.
    void SetUp() override {
        // The New version dialog plays a sound: let it go nowhere, so that
        // standard error holds only what the install writes there.
        setenv("ALSA_CONFIG_PATH", MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf", 0);
        build_main_window();
    }
    // A worker left running would write into a home that is going away.
    void TearDown() override { wait_for_worker(); }

    // Sends later installs to `server`. Calling it again undoes a changed web_base_url, which the
    // failure table below relies on.
    void use(const HttpsServer& server) { test::download_from(launcher.settings, server); }

    // Finds the new dialog by comparing the windows shown before and after the click, since an
    // earlier one may still be open: the test of a second install has two. With none opened it
    // records a failure, which does not stop the test, and returns null.
    QWidget* open_new_version_dialog() {
        const auto before = visible("win_newversion");
        launcher.win_menu->findChild<QPushButton*>("button_winmenu_newversion")->click();
        for (QWidget* w : visible("win_newversion"))
            if (std::find(before.begin(), before.end(), w) == before.end()) return w;
        ADD_FAILURE() << "no New version dialog opened";
        return nullptr;
    }

    // Fills the widgets directly, without focus or key events. click() runs the button's handler
    // before it returns, so a refusal is already in dialogs.boxes afterwards, while an accepted
    // install goes on in the worker and needs wait_for_worker().
    static void press_install(QWidget* dialog, const QString& name, const QString& tag) {
        dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion")->setText(name);
        dialog->findChild<QComboBox*>("combobox_win_newversion_versionchoice")->setEditText(tag);
        dialog->findChild<QPushButton*>("button_win_newversion_continue")->click();
    }

    std::vector<QWidget*> visible(const char* name) const {
        return test::shown_windows(launcher, name);
    }
    // Null when no download window is shown, and the first one when there are several. A failed
    // install leaves its window up, so tests that install in a loop remove it before the next
    // round.
    QWidget* progress_window() const {
        const auto windows = visible("win_download");
        return windows.empty() ? nullptr : windows.front();
    }

    // Ends the wait when install_running falls, or fails after 30 seconds. The ASSERT returns from
    // this method alone: a test that calls it carries on after such a failure.
    void wait_for_worker() {
        // process_until keeps the event loop turning, so the progress window is updated during the
        // wait instead of after it.
        ASSERT_TRUE(test::process_until(
            [this] { return !versions_state(launcher).install_running->load(); }, 30000));
        // What the worker posted before it ended.
        QApplication::processEvents();
        // processEvents() leaves deleteLater() requests pending when no event loop is running, as
        // in a test body. They are delivered by hand, so that windows the install let go are
        // really gone before the checks.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    struct Run {
        std::vector<std::string> out;  // traces
        std::string err;               // failure reports
    };
    // Installs through a fresh New version dialog and waits for the worker.
    Run install(const QString& name, const QString& tag) {
        // The dialog is opened before the tap starts and the button pressed after it, so the Run
        // holds what the install wrote and nothing from opening the dialog.
        QWidget* dialog = open_new_version_dialog();
        test::TraceTap output(test::TraceTap::Streams::both);
        press_install(dialog, name, tag);
        wait_for_worker();
        return {test::lines_of(output.out()), output.err()};
    }

    // Where an install downloads to, the same path each time. Tests plant a file here first: it
    // survives when the download never starts and is gone after one that started and failed.
    fs::path temp_zip() const { return home.home() / "temp.zip"; }
    // Reads the main window's chooser, not the disk: a version shows up here once the launcher has
    // refreshed its list.
    QStringList listed_versions() {
        QStringList out;
        for (int i = 0; i < main_window(launcher).combobox_winmenu_versionslist->count(); ++i)
            out << main_window(launcher).combobox_winmenu_versionslist->itemText(i);
        return out;
    }
};

// Pins the layout in pixels. Positions inside the frame are relative to the frame, not to the
// dialog.
TEST_F(Install, NewVersionDialogLooksAsItShould) {
    QWidget* win = open_new_version_dialog();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(ear.heard(), std::vector<std::string>{"new.wav"});
    // Above the main window and brought forward with it.
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_EQ(win->parentWidget(), launcher.win_menu);
    // The widget parent alone is Qt's affair; the transient parent is what the window system is
    // told, and so what keeps the dialog above the main window.
    EXPECT_EQ(win->windowHandle()->transientParent(), launcher.win_menu->windowHandle());
    EXPECT_EQ(win->windowTitle(), "New version");
    EXPECT_EQ(win->pos(), QPoint(300, 225));
    EXPECT_EQ(win->size(), QSize(400, 250));
    // Equal minimum and maximum sizes mean the player cannot resize the dialog, so the fixed
    // positions below hold.
    EXPECT_EQ(win->minimumSize(), win->maximumSize());

    auto* frame = win->findChild<QWidget*>("frame_win_newversion");
    ASSERT_NE(frame, nullptr);
    // Centred in the dialog: 8 + 384 + 8 = 400 across and 5 + 240 + 5 = 250 down.
    EXPECT_EQ(frame->geometry(), QRect(8, 5, 384, 240));
    EXPECT_EQ(background(frame), QColor("#000000"));

    struct Label {
        const char* name;
        const char* text;
        int size;
    };
    const Label labels[] = {{"label_win_newversion_title", "New version", 20},
                            {"label_win_newversion_nameversion", "Name of new version", 10},
                            {"label_win_newversion_version", "Version", 10}};
    // Asserting each pointer with the label's name tells which lookup failed, instead of crashing
    // on a null one.
    for (const Label& l : labels) {
        auto* label = frame->findChild<QLabel*>(l.name);
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->parentWidget(), frame);
        EXPECT_EQ(label->text(), l.text);
        EXPECT_EQ(label->font().family(), "System");
        EXPECT_EQ(label->font().pointSize(), l.size);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("white"));
        EXPECT_EQ(background(label), QColor("black"));
    }
    auto* name = frame->findChild<QLineEdit*>("entry_win_newversion_nameversion");
    auto* tag = frame->findChild<QComboBox*>("combobox_win_newversion_versionchoice");
    auto* button = frame->findChild<QPushButton*>("button_win_newversion_continue");
    ASSERT_TRUE(name && tag && button);
    // This is the entry's real text, not a placeholder hint: a player who types has to replace it,
    // as the test by keys does with Ctrl+A.
    EXPECT_EQ(name->text(), "Name of new version");
    EXPECT_EQ(name->font().family(), "System");
    EXPECT_TRUE(tag->isEditable());
    EXPECT_EQ(tag->font().family(), "System");
    EXPECT_EQ(tag->currentText(), "v1.08");
    QStringList tags;
    for (int i = 0; i < tag->count(); ++i) tags << tag->itemText(i);
    // The order counts as well as the tags. v1.001 stands before v1.00, which matters for the test
    // that types the shorter one.
    EXPECT_EQ(tags, QStringList({"v1.08", "v1.06", "v1.001", "v1.00", "201406TEST18",
                                 "DEMO20130608", "DEMO20130523"}));

    // Stacked from the top in order, each centred across the frame.
    const QWidget* order[] = {frame->findChild<QLabel*>("label_win_newversion_title"),
                              frame->findChild<QLabel*>("label_win_newversion_nameversion"), name,
                              frame->findChild<QLabel*>("label_win_newversion_version"), tag};
    // `top` is where the next widget has to begin, so a gap or an overlap between two of them
    // fails at the lower one.
    int top = 0;
    for (const QWidget* w : order) {
        EXPECT_EQ(w->y(), top) << w->objectName().toStdString();
        // 192 is half of the frame's 384. The tolerance of 1 is for QRect::center(), which rounds
        // down: a widget 100 wide at x 142 spans 142 to 241 and has its centre at 191.
        EXPECT_NEAR(w->geometry().center().x(), 192, 1) << w->objectName().toStdString();
        // QRect::bottom() is the last row inside the widget, y + height - 1, hence the + 1.
        top = w->geometry().bottom() + 1;
    }

    EXPECT_EQ(button->parentWidget(), frame);
    EXPECT_EQ(button->iconSize(), QSize(75, 25));
    // The icon's 75 by 25 plus 4 pixels on each side.
    EXPECT_EQ(button->size(), QSize(83, 33));  // room for the focus ring
    // The button ends 10 pixels above the frame's lower edge: 33 high, it starts at 197 and 197 +
    // 33 = 230.
    EXPECT_EQ(button->geometry().bottom() + 1, 240 - 10);
    EXPECT_NEAR(button->geometry().center().x(), 192, 1);
    EXPECT_TRUE(button->text().isEmpty());
    // The button shows a picture and no text, so its accessible name and tooltip are what say in
    // words what it does.
    EXPECT_EQ(button->accessibleName(), "Install");
    EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_EQ(button->font().family(), "System");
    EXPECT_EQ(button->font().pointSize(), 5);
    // Compared as images, pixel by pixel: two pixmaps holding the same picture need not be the
    // same object.
    EXPECT_EQ(button->icon().pixmap(75, 25).toImage(), launcher.picture_download_0.toImage());

    test::save_screenshot(win, "new_version_dialog");
}

// Runs two installs in one home, one under a new name and one under the tag's own, so the second
// also shows that the first version is left alone.
TEST_F(Install, DownloadsThroughTheRedirectUnpacksAndNamesTheVersion) {
    // The game is an executable wrapper, made on Unix.
    const std::string archive =
        test::zip_bytes({test::folder_member("v1.08/"),
                         test::file_member("v1.08/UNDERTALE.exe", "game", 0100755),
                         {"v1.08/data.win", "d"}});
    // The release path answers with a redirect and the archive lies behind it, so an install that
    // did not follow redirects would get no archive.
    HttpsServer server([&archive](httplib::Server& s) {
        s.Get(release_path("v1.08"), [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/assets/1", 302);
        });
        s.Get("/assets/1", [&archive](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    use(server);
    struct Case {
        const char* name;
        Set versions;
    };
    // The order matters: the versions add up, and the second row expects the first one's files
    // beside its own.
    const Case cases[] = {
        {"Pacifist", {"Pacifist/", "Pacifist/UNDERTALE.exe = game", "Pacifist/data.win = d"}},
        // Named after its tag: nothing to rename.
        {"v1.08",
         {"Pacifist/", "Pacifist/UNDERTALE.exe = game", "Pacifist/data.win = d", "v1.08/",
          "v1.08/UNDERTALE.exe = game", "v1.08/data.win = d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = install(c.name, "v1.08");
        // The whole list is compared, so a further trace, such as one for a skipped link, would
        // fail here too.
        EXPECT_EQ(run.out, (std::vector<std::string>{
                               "Server disponible et fichier trouvé",
                               "le fichier fais: " + std::to_string(archive.size()) + " octes",
                               "fichier télécharger", "Fini"}));
        EXPECT_EQ(run.err, "");
        // In a listing a folder ends in "/" and a file reads "path = content", so one comparison
        // covers names, places and bytes.
        EXPECT_EQ(test::listing(home.versions()), c.versions);
        const auto exe = fs::status(home.versions() / c.name / "UNDERTALE.exe").permissions();
        // The owner's execute bit comes from the mode 0100755 stored in the archive. Without it
        // the game would unpack but could not be started.
        EXPECT_NE(exe & fs::perms::owner_exec, fs::perms::none);
        EXPECT_FALSE(fs::exists(temp_zip())) << "the archive stays once installed";
        EXPECT_TRUE(visible("win_newversion").empty());
        // Success closes the progress window by itself; the tests of failures below expect it to
        // stay.
        EXPECT_EQ(progress_window(), nullptr);
        EXPECT_TRUE(listed_versions().contains(c.name)) << "the main window was not refreshed";
        // The version just installed is the one RUN starts.
        EXPECT_EQ(main_window(launcher).combobox_winmenu_versionslist->currentText(), c.name);
        EXPECT_TRUE(dialogs.boxes.empty());
    }
    const auto requests = server.requests();
    // Two installs of two requests each, the release path and the redirect's target: nothing is
    // asked twice or probed beforehand.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, release_path("v1.08"));
    EXPECT_EQ(requests[1].path, "/assets/1");
}

TEST_F(Install, ProgressWindowFollowsTheDownloadAndKeepsItsLastStateOnFailure) {
    // Not an archive: the download goes through, the extraction fails.
    const std::string body(1000, 'u');
    // 505 of the 1000 bytes is 50.5 %, and the shut gate holds the download there while the window
    // is examined. Declared before the server, whose handler refers to it.
    Gate gate;
    HttpsServer server(
        [&](httplib::Server& s) { serve_in_two(s, release_path("v1.08"), body, 505, gate); });
    use(server);

    QWidget* dialog = open_new_version_dialog();
    test::TraceTap output(test::TraceTap::Streams::both);
    press_install(dialog, "Pacifist", "v1.08");

    // Half to even: 50.5 shows as 50 on the bar.
    ASSERT_TRUE(test::process_until([this] {
        // The window may not exist yet in the first rounds, so it is looked up anew each time and
        // its title read only once it is there.
        return progress_window() && progress_window()->windowTitle() == "Chargement 50.5%";
    }));
    QWidget* win = progress_window();
    auto* bar = win->findChild<QProgressBar*>("loading");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 50);
    EXPECT_TRUE(visible("win_newversion").empty());

    // Above the main window and brought forward with it.
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_EQ(win->parentWidget(), launcher.win_menu);
    EXPECT_EQ(win->windowHandle()->transientParent(), launcher.win_menu->windowHandle());
    EXPECT_EQ(win->pos(), QPoint(250, 300));  // 1001 / 2 - 250, 701 / 2 - 50
    EXPECT_EQ(win->size(), QSize(500, 100));
    EXPECT_EQ(win->minimumSize(), win->maximumSize());
    auto* frame = win->findChild<QWidget*>("frame_win_download");
    ASSERT_NE(frame, nullptr);
    // 10 pixels are left free at each side and 2 above and below: 10 + 480 + 10 = 500 and 2 + 96 +
    // 2 = 100.
    EXPECT_EQ(frame->geometry(), QRect(10, 2, 480, 96));
    EXPECT_EQ(background(frame), QColor("#000000"));
    EXPECT_EQ(bar->parentWidget(), win);
    // Of two siblings Qt paints the later child on top. Were the bar created before the black
    // frame, the frame would cover it.
    EXPECT_LT(win->children().indexOf(frame), win->children().indexOf(bar));
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->width(), 300);
    // The bar's lower edge is 20 pixels above the window's.
    EXPECT_EQ(bar->geometry().bottom() + 1, 100 - 20);
    EXPECT_NEAR(bar->geometry().center().x(), 250, 1);
    test::save_screenshot(win, "download_window");

    // From here the server sends the other 495 bytes. The window is checked before this line
    // because its title and bar move on afterwards.
    gate.open = true;
    wait_for_worker();
    const std::string err = output.err();
    const auto out = test::lines_of(output.out());
    ASSERT_GE(out.size(), 2u);
    // The download is traced as finished before the failure, so what failed is the step after it,
    // reading the archive.
    EXPECT_EQ(out[out.size() - 2], "fichier télécharger");
    EXPECT_TRUE(out.back().starts_with("install failed: ")) << out.back();
    EXPECT_NE(err.find("cannot read the archive"), std::string::npos) << err;
    // Compared by pointer: the very window of the download stays, not a new one opened for the
    // failure.
    ASSERT_EQ(progress_window(), win);
    EXPECT_EQ(win->windowTitle(), "Chargement 100.0%");
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(test::listing(home.versions()).empty());
}

// Sends `body` in pieces of 1000 bytes, then more of it for ever when
// `endless`, under chunked framing: whatever size the handler announces
// besides says nothing of where the body ends.
httplib::ContentProviderWithoutLength pieces_of(const std::string& body, bool endless) {
    // `body` is held by reference and has to outlive the server. Its size must be a multiple of
    // 1000 and not 0, as the write below takes 1000 bytes from a wrapped offset.
    return [&body, endless](std::size_t offset, httplib::DataSink& sink) {
        // done() writes the closing chunk, so the client sees a complete response. Returning false
        // instead would look like a broken connection.
        if (offset >= body.size() && !endless) {
            sink.done();
            return true;
        }
        // With 3000 bytes the offsets 0, 1000 and 2000 read the three thirds, and 3000 wraps to 0
        // again, which is what lets the endless case go on.
        return sink.write(body.data() + offset % body.size(), 1000);
    };
}

// Each tag stands for one way a server can misreport or cut short a download. All of them must end
// as a failed install that leaves no temp.zip and no version behind.
TEST_F(Install, WhatTheServerAnnouncesAndSends) {
    const std::string body(3000, 'b');
    HttpsServer server([&body](httplib::Server& s) {
        // No size announced, and no end.
        s.Get(release_path("nosize"), [&body](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/zip", pieces_of(body, true));
        });
        // Announces 0 bytes and sends them all, so the download itself succeeds and the install
        // has to notice the empty file afterwards.
        s.Get(release_path("empty"), [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "application/zip");
        });
        // Announces all of it, sends a third and hangs up.
        s.Get(release_path("broken"), [&body](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                body.size(), "application/zip",
                [&body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The provider is called again at offset 1000, and false makes httplib drop
                    // the connection with 2000 bytes still owed.
                    if (offset > 0) return false;
                    return sink.write(body.data(), 1000);
                });
        });
        // Announces a third of what it sends, or of what it never stops sending.
        for (const auto& [tag, endless] : {std::pair{"more", false}, std::pair{"endless", true}})
            s.Get(release_path(tag),
                  [&body, endless](const httplib::Request&, httplib::Response& res) {
                      // Contradicts the chunked body on purpose: 1000 announced, 3000 or endless
                      // bytes sent. The install has to count what arrives and stop past 1000, or
                      // the endless case would never finish.
                      res.set_header("Content-Length", "1000");
                      res.set_chunked_content_provider("application/zip", pieces_of(body, endless));
                  });
    });
    use(server);
    struct Case {
        const char* tag;
        const char* announced;
        const char* failure;
        bool downloaded;  // "fichier télécharger" traced
    };
    const Case cases[] = {
        {"nosize", "(no size announced)", "did not announce the size", false},
        {"empty", "0", "the file is empty", true},
        {"broken", "3000", "HTTPS request to 127.0.0.1", false},
        {"more", "1000", "the server sent more than the 1000 bytes it announced", false},
        {"endless", "1000", "the server sent more than the 1000 bytes it announced", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Planted anew in each round, so that its absence afterwards shows that the install
        // cleaned up a path that was in use before.
        test::write_file(temp_zip(), "left from an earlier install");
        const Run run = install("Pacifist", c.tag);

        // What failed is said in the traces and on standard error.
        ASSERT_FALSE(run.out.empty());
        // The failure's wording is checked by its key phrase, then the line is put into `expected`
        // as it came, so the comparison below is strict about the number and order of the other
        // traces.
        const std::string last = run.out.back();
        EXPECT_TRUE(last.starts_with("install failed: ")) << last;
        EXPECT_NE(last.find(c.failure), std::string::npos) << last;
        std::vector<std::string> expected = {
            "Server disponible et fichier trouvé",
            std::string("le fichier fais: ") + c.announced + " octes"};
        if (c.downloaded) expected.push_back("fichier télécharger");
        expected.push_back(last);
        EXPECT_EQ(run.out, expected);
        EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
        // What a failed install downloaded goes.
        EXPECT_FALSE(fs::exists(temp_zip()));

        // The progress never goes past all of the announced size.
        QWidget* win = progress_window();
        // Unlike success, these failures leave the window up, and its last title can still be read
        // here.
        ASSERT_NE(win, nullptr);
        const QString title = win->windowTitle();
        ASSERT_TRUE(title.startsWith("Chargement ") && title.endsWith("%")) << title.toStdString();
        // Cuts the number out of the title: "Chargement " is 11 characters and "%" one more.
        // "Chargement 50.5%" has 16, so mid(11, 4) gives "50.5".
        EXPECT_LE(title.mid(11, title.size() - 12).toDouble(), 100.0) << title.toStdString();
        EXPECT_LE(win->findChild<QProgressBar*>("loading")->value(), 100);
        EXPECT_TRUE(test::listing(home.versions()).empty());
        EXPECT_TRUE(dialogs.boxes.empty());
        // The window would otherwise stay shown and progress_window() could hand the next round
        // this one. The deletion is pushed through by hand, as no event loop is running here.
        win->hide();
        win->deleteLater();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Too little room is the player's to mend: refused before a byte is written,
// the progress window gone and a plain box saying why; no failure report.
TEST_F(Install, AnArchiveThatCannotFitIsRefusedInAPlainBox) {
    const std::string body(3000, 'b');
    // The body is sent on regardless of the announced size, so the refusal has to come from the
    // announcement and not from the server stopping.
    HttpsServer server([&body](httplib::Server& s) {
        // Announces more than any disk holds, and sends on.
        s.Get(release_path("huge"), [&body](const httplib::Request&, httplib::Response& res) {
            // 2 to the power of 60 bytes, about 1.15 million terabytes, which still fits in the
            // 64-bit size.
            res.set_content_provider(std::size_t{1} << 60, "application/zip",
                                     [&body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         return sink.write(body.data(), body.size());
                                     });
        });
    });
    use(server);
    test::write_file(temp_zip(), "left from an earlier install");
    const Run run = install("Pacifist", "huge");
    // The server found, the size announced, then the refusal: the trace of a finished download is
    // not among them.
    ASSERT_EQ(run.out.size(), 3u);
    EXPECT_TRUE(run.out[2].starts_with("install refused: the archive of ")) << run.out[2];
    EXPECT_NE(run.out[2].find("does not fit"), std::string::npos) << run.out[2];
    EXPECT_EQ(run.err, "");
    // The worker may have ended before its box is shown, so the box is waited for instead of
    // expected at once.
    ASSERT_TRUE(test::process_until([this] { return !dialogs.boxes.empty(); }));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Not enough room");
    EXPECT_NE(dialogs.boxes[0].text.find("cannot be installed: the archive of"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_NE(dialogs.boxes[0].text.find("kept free for the saves"), std::string::npos)
        << dialogs.boxes[0].text;
    // A refusal for want of room takes the window away and speaks through the box, whereas a
    // failure stays written in the window.
    EXPECT_EQ(progress_window(), nullptr);
    // The planted file still has its old content, which shows that the room was checked before
    // temp.zip was opened for writing.
    EXPECT_EQ(test::read_file(temp_zip()), "left from an earlier install");
    EXPECT_TRUE(test::listing(home.versions()).empty());
}

// Keys alone: Escape closes the dialog, a tag typed into the chooser is the
// one installed, never completed to a longer tag, and Enter installs.
TEST_F(Install, ATypedTagIsInstalledUnchangedByKeysAlone) {
    const std::string archive = test::zip_bytes({{"v1.00/UNDERTALE.exe", "game 1.00"}});
    HttpsServer server([&archive](httplib::Server& s) {
        s.Get(release_path("v1.00"), [&archive](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    use(server);

    // A QPointer turns null when its widget is deleted, so isNull() below tells a dialog that was
    // destroyed from one merely hidden.
    QPointer<QWidget> dialog = open_new_version_dialog();
    // The window has to be active before keys are sent, since focus and default buttons depend on
    // it.
    ASSERT_TRUE(test::activate(dialog));
    QTest::keyClick(dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion"),
                    Qt::Key_Escape);
    // Closing deletes the dialog later, not at once; without this it would still exist at the next
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(server.requests().empty());

    dialog = open_new_version_dialog();
    ASSERT_TRUE(test::activate(dialog));
    auto* name = dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion");
    // Ctrl+A selects the text the entry starts with, so the typing replaces it instead of adding
    // to it.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Old one");
    auto* tag = dialog->findChild<QComboBox*>("combobox_win_newversion_versionchoice");
    QLineEdit* tag_edit = tag->lineEdit();
    tag_edit->setFocus();
    QTest::keyClick(tag_edit, Qt::Key_A, Qt::ControlModifier);
    // v1.00 is also the beginning of v1.001, which is in the list: a chooser that completed what
    // is typed would turn the tag into that one.
    QTest::keyClicks(tag_edit, "v1.00");
    EXPECT_EQ(tag->currentText(), "v1.00");
    {
        test::TraceTap output(test::TraceTap::Streams::both);
        // Enter is pressed in the chooser, not on the button, so the dialog itself has to take it
        // as Install.
        QTest::keyClick(tag_edit, Qt::Key_Return);
        wait_for_worker();
    }
    const auto requests = server.requests();
    // One request, for the tag as typed: the Escape before it started nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, release_path("v1.00"));
    EXPECT_EQ(test::read_file(home.versions() / "Old one" / "UNDERTALE.exe"), "game 1.00");
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Whatever ends an install short is said in its progress window, which then
// offers Close; closing it ends that window alone, and the launcher goes on.
TEST_F(Install, AFailureIsSaidInTheProgressWindowWhoseCloseEndsItAlone) {
    const std::string body(3000, 'b');
    // One handler for each stage that can fail: two refusals by status, a broken transfer, and a
    // whole transfer of something that is no archive.
    HttpsServer server([&body](httplib::Server& s) {
        s.Get(release_path("v9.99"), [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
        });
        s.Get(release_path("v1.08"), [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("Busy", "text/plain");
        });
        // Announces all of it, sends a third and hangs up.
        s.Get(release_path("v1.06"), [&body](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                body.size(), "application/zip",
                [&body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;
                    return sink.write(body.data(), 1000);
                });
        });
        // Sent whole, but no archive.
        s.Get(release_path("v1.001"), [&body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/zip");
        });
    });
    // Nothing listens on this port, so the connection is refused at once and the test does not
    // depend on a timeout.
    const std::string closed_port = "https://127.0.0.1:" + std::to_string(test::unused_port());
    struct Case {
        const char* what;
        const char* tag;
        bool network;  // false: nothing listens where the releases are
        std::string reason;
        const char* trace;      // the last one
        bool earlier_zip_kept;  // the download never started
    };
    // The last field splits the rows: the first three fail before the download starts and must not
    // touch temp.zip, the last two fail after it and must remove it.
    const Case cases[] = {
        {"no network", "v1.08", false, "HTTPS request to 127.0.0.1:", "install failed: ", true},
        {"a tag the server lacks", "v9.99", true, "no release v9.99", "install failed: ", true},
        {"a server error", "v1.08", true, "the server answered 503 for the release v1.08",
         "install failed: ", true},
        {"a download that breaks off", "v1.06", true,
         "HTTPS request to 127.0.0.1:", "install failed: ", false},
        {"no archive", "v1.001", true, "cannot read the archive", "install failed: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Done in each round, because the row without a network overwrites web_base_url and the
        // rows after it need the server again.
        use(server);
        if (!c.network) launcher.settings.web_base_url = closed_port;
        test::write_file(temp_zip(), "left from an earlier install");
        const Run run = install("Pacifist", c.tag);

        ASSERT_FALSE(run.out.empty());
        EXPECT_TRUE(run.out.back().starts_with(c.trace)) << run.out.back();
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // Held as a QPointer so that the end of the round can tell that Close deleted the window.
        QPointer<QWidget> win = progress_window();
        ASSERT_FALSE(win.isNull());
        auto* failure = win->findChild<QLabel*>("label_win_download_failure");
        auto* close = win->findChild<QPushButton*>("button_win_download_close");
        ASSERT_TRUE(failure && close);
        EXPECT_TRUE(failure->isVisible());
        EXPECT_TRUE(failure->text().startsWith("The install failed: "))
            << failure->text().toStdString();
        // The player reads the same reason in the window that went to standard error, after a
        // plain opening sentence.
        EXPECT_NE(failure->text().indexOf(QString::fromStdString(c.reason)), -1)
            << failure->text().toStdString();
        EXPECT_TRUE(close->isVisible());
        EXPECT_EQ(close->text(), "Close");
        if (c.earlier_zip_kept)
            EXPECT_EQ(test::read_file(temp_zip()), "left from an earlier install");
        else
            EXPECT_FALSE(fs::exists(temp_zip()));
        EXPECT_TRUE(test::listing(home.versions()).empty());
        EXPECT_TRUE(dialogs.boxes.empty());
        // Made a std::string so that the texts are compared; two const char* would compare
        // addresses.
        if (c.tag == std::string("v9.99")) test::save_screenshot(win, "download_window_failure");
        if (!c.network) test::save_screenshot(win, "download_window_no_network");

        // A real click at the button, which needs it visible and reachable, unlike calling
        // click().
        QTest::mouseClick(close, Qt::LeftButton);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(win.isNull());
        // `root` turns null when the launcher quits, as the test of quitting shows, so it tells
        // whether closing this window ended more than itself.
        EXPECT_NE(launcher.root, nullptr) << "closing the window ended the launcher";
        ASSERT_NE(launcher.win_menu, nullptr);
        EXPECT_TRUE(launcher.win_menu->isVisible());
    }
    // The launcher still follows the versions folder.
    test::write_file(home.versions() / "By hand" / "UNDERTALE.exe", "game");
    // No install put this folder there, so the launcher's own refresh has to be still running to
    // list it.
    EXPECT_TRUE(test::process_until([this] { return listed_versions().contains("By hand"); }));
}

// Unpacking works in both cases and the renaming after it fails, so the extracted files must stay
// under the names they have in the archive.
TEST_F(Install, ARenameThatFailsLeavesTheExtractedFolder) {
    // Its top folder is "other" and not the tag v1.06, so after unpacking there is no folder of
    // the tag's name to rename.
    const std::string other_top = test::zip_bytes({{"other/UNDERTALE.exe", "other game"}});
    // Free when asked, the name is taken by the archive itself.
    const std::string archive =
        test::zip_bytes({{"v1.08/UNDERTALE.exe", "game"}, {"Sneaky/UNDERTALE.exe", "sneaky"}});
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release_path("v1.06"), [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(other_top, "application/zip");
        });
        s.Get(release_path("v1.08"), [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    use(server);
    struct Case {
        const char* name;
        const char* tag;
        const char* failure;
        Set versions;
    };
    // The versions add up here too: the second row still expects what the first left behind.
    const Case cases[] = {
        {"Pacifist", "v1.06", "no such folder", {"other/", "other/UNDERTALE.exe = other game"}},
        {"Sneaky",
         "v1.08",
         "already exists",
         {"other/", "other/UNDERTALE.exe = other game", "Sneaky/", "Sneaky/UNDERTALE.exe = sneaky",
          "v1.08/", "v1.08/UNDERTALE.exe = game"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const Run run = install(c.name, c.tag);
        ASSERT_GE(run.out.size(), 2u);
        // "Fini" is traced once the unpacking is done and before the rename, which is why it
        // precedes the failure.
        EXPECT_EQ(run.out[run.out.size() - 2], "Fini");
        EXPECT_TRUE(run.out.back().starts_with("install failed: ")) << run.out.back();
        EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(temp_zip()));
        EXPECT_EQ(test::listing(home.versions()), c.versions);
        // The unpacking closed the progress window: the rename's failure goes
        // to standard error only.
        EXPECT_EQ(progress_window(), nullptr);
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// A name already taken, by a version, a file or a dangling link, is refused
// before any request: nothing is downloaded to fail at the end.
TEST_F(Install, ATakenNameIsRefusedBeforeAnyRequest) {
    // It has no handler, yet a request would still be recorded by the server, so the empty list
    // below means that nothing was asked.
    HttpsServer server([](httplib::Server&) {});
    use(server);
    test::write_file(home.versions() / "Taken/UNDERTALE.exe", "mine");
    // A version named after its own tag counts as taken as well. The folder of the tag is in the
    // way only when it is also the chosen name: the merging test below installs past it under
    // another one.
    test::write_file(home.versions() / "v1.08/UNDERTALE.exe", "installed");
    test::write_file(home.versions() / "A file", "not a version");
    // The link's target does not exist, and a check that follows links would call the name free.
    // The link itself has to be looked at.
    fs::create_directory_symlink(home.home() / "nowhere", home.versions() / "Gone");
    const Set before = test::listing(home.versions());
    for (const char* name : {"Taken", "v1.08", "A file", "Gone"}) {
        SCOPED_TRACE(name);
        // The recorded boxes pile up, and each round expects exactly one.
        dialogs.boxes.clear();
        QPointer<QWidget> dialog = open_new_version_dialog();
        {
            test::TraceTap quiet(test::TraceTap::Streams::err);
            press_install(dialog, name, "v1.08");
        }
        // Checked straight after the press, without processing events: the refusal comes from the
        // dialog, before a worker is started.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "Name taken");
        EXPECT_NE(
            dialogs.boxes[0].text.find(std::string("Cannot install the version \"") + name + "\""),
            std::string::npos)
            << dialogs.boxes[0].text;
        // A flag left set by a refusal would block the next install as if one were running.
        EXPECT_FALSE(versions_state(launcher).install_running->load());
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        // A refusal leaves the dialog open, so each round closes its own before the next opens a
        // fresh one.
        dialog->close();
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(progress_window(), nullptr);
    EXPECT_EQ(test::listing(home.versions()), before);
    EXPECT_FALSE(fs::exists(temp_zip()));
}

// The same refusal in the real box, answered as a player would; the dialog
// stays for another name.
TEST_F(Install, ATakenNameIsSaidInARealBox) {
    HttpsServer server([](httplib::Server&) {});
    use(server);
    test::write_file(home.versions() / "Taken/UNDERTALE.exe", "mine");
    platform::QtDialogs real;
    launcher.dialogs = &real;
    QPointer<QWidget> dialog = open_new_version_dialog();
    QString title, text;
    // Has to be in place before the button is pressed: the box comes up inside press_install(),
    // and the Return sent from this callback is what dismisses it.
    test::BoxWatcher person([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        test::save_screenshot(box, "install_name_taken");
        QTest::keyClick(box, Qt::Key_Return);
    });
    {
        test::TraceTap quiet;
        press_install(dialog, "Taken", "v1.08");
    }
    EXPECT_EQ(person.seen(), 1);
    EXPECT_EQ(title, "Name taken");
    EXPECT_NE(text.indexOf("Choose another name"), -1) << text.toStdString();
    EXPECT_TRUE(server.requests().empty());
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(progress_window(), nullptr);
}

// The archive's files replace those of the same name, and the player's other files in the folder
// are kept. The rename then moves the whole folder, so mods/mine.txt ends up under the new name.
TEST_F(Install, MergesIntoAFolderAlreadyUnderTheTagsNameThenRenamesIt) {
    test::write_file(home.versions() / "v1.08/UNDERTALE.exe", "old game");
    test::write_file(home.versions() / "v1.08/mods/mine.txt", "keep me");
    const std::string archive =
        test::zip_bytes({{"v1.08/UNDERTALE.exe", "new game"}, {"v1.08/data.win", "d"}});
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release_path("v1.08"), [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    use(server);
    const Run run = install("Modded", "v1.08");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::listing(home.versions()),
              (Set{"Modded/", "Modded/UNDERTALE.exe = new game", "Modded/data.win = d",
                   "Modded/mods/", "Modded/mods/mine.txt = keep me"}));
}

// Members whose paths point elsewhere are unpacked by the plain part of their path, and links are
// not created at all.
TEST_F(Install, HostileMembersStayInTheVersionsFolderAndLinksAreSkipped) {
    const std::string archive = test::zip_bytes({{"v1.08/UNDERTALE.exe", "game"},
                                                 {"../../escape.txt", "1"},
                                                 {"/rooted.txt", "2"},
                                                 test::link_member("v1.08/link", "/etc"),
                                                 test::link_member("v1.08/up", "../../..")});
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release_path("v1.08"), [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    use(server);
    // Taken before the install, to be compared outside the versions folder once it is done.
    const auto home_before = test::listing(home.home());
    const Run run = install("v1.08", "v1.08");
    EXPECT_EQ(run.err, "");
    // Drops the three traces of the download at the front and "Fini" at the end; what is left are
    // the lines about links, in the order of the archive.
    const std::vector<std::string> skipped(run.out.begin() + 3, run.out.end() - 1);
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"lien ignoré: v1.08/link", "lien ignoré: v1.08/up"}));
    // The leading "../../" and "/" are dropped, so both files land directly in the versions
    // folder, and neither link appears.
    EXPECT_EQ(test::listing(home.versions()),
              (Set{"v1.08/", "v1.08/UNDERTALE.exe = game", "escape.txt = 1", "rooted.txt = 2"}));
    // Outside the versions folder nothing is new.
    Set home_after;
    // What the install put under versions/ is checked above and would differ here, so both
    // listings are compared without it.
    for (const auto& p : test::listing(home.home()))
        if (!p.starts_with("versions/")) home_after.insert(p);
    Set home_expected;
    for (const auto& p : home_before)
        if (!p.starts_with("versions/")) home_expected.insert(p);
    EXPECT_EQ(home_after, home_expected);
    EXPECT_FALSE(fs::exists(home.drive().parent_path() / "escape.txt"));
}

TEST_F(Install, RefusesAServerWithAnUntrustedCertificate) {
    const std::string archive = test::zip_bytes({{"v1.08/UNDERTALE.exe", "game"}});
    HttpsServer server(
        [&](httplib::Server& s) {
            s.Get(release_path("v1.08"), [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(archive, "application/zip");
            });
        },
        HttpsServer::Certificate::untrusted);
    use(server);
    const Run run = install("Pacifist", "v1.08");
    // The failure is the sole trace: the server is not even reported as available, since the
    // connection fails before there is a response.
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_TRUE(run.out[0].starts_with("install failed: marrowick::platform::HttpsError: "))
        << run.out[0];
    EXPECT_NE(run.err.find("HttpsError"), std::string::npos) << run.err;
    // The handshake breaks off before the client has sent a request, so the handler, though
    // registered, is never reached.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(temp_zip()));
    EXPECT_TRUE(test::listing(home.versions()).empty());
    ASSERT_NE(progress_window(), nullptr);
    // The title the window starts with, without a decimal. Other tests wait for it to change as
    // the sign that the first bytes have come.
    EXPECT_EQ(progress_window()->windowTitle(), "Chargement 0%");
}

TEST_F(Install, ATagIsEncodedInTheAddress) {
    const std::string archive = test::zip_bytes({{"v1 #08/UNDERTALE.exe", "game"}});
    // Filled in on a server thread and read after install() has waited for the worker, when the
    // request is over.
    std::string target;
    HttpsServer server([&](httplib::Server& s) {
        // The handler is found by the decoded path, while req.target keeps the address as it was
        // sent, so the encoding can be checked.
        s.Get(release_path("v1 #08"), [&](const httplib::Request& req, httplib::Response& res) {
            target = req.target;
            res.set_content(archive, "application/zip");
        });
    });
    use(server);
    const Run run = install("Spaced out", "v1 #08");
    EXPECT_EQ(run.err, "");
    // The space becomes %20 and "#" becomes %23. Left bare, "#" would start a fragment and cut the
    // address off after "v1 ".
    EXPECT_EQ(target, "/owner/versions/releases/download/v1%20%2308/file.zip");
    // The folder in the archive carries the plain tag, so the rename has to look for "v1 #08" and
    // not for its encoded form.
    EXPECT_EQ(test::listing(home.versions()),
              (Set{"Spaced out/", "Spaced out/UNDERTALE.exe = game"}));
}

TEST_F(Install, RefusesNamesThatAreNoPlainFolderNameBeforeAnyRequest) {
    HttpsServer server([](httplib::Server&) {});
    use(server);
    struct Case {
        const char* name;
        const char* tag;
    };
    // The first six rows have a bad tag and the last six a bad name, as both become folder names.
    // Refused are an empty text, "." and "..", either slash, a colon, and a dot or blank at the
    // end; the backslash and colon count on Linux too.
    const Case cases[] = {{"Pacifist", ""},      {"Pacifist", ".."},
                          {"Pacifist", "v1/08"}, {"Pacifist", "..\\v1.08"},
                          {"Pacifist", "c:"},    {"Pacifist", "v1.08."},
                          {"", "v1.08"},         {".", "v1.08"},
                          {"a/b", "v1.08"},      {"a\\b", "v1.08"},
                          {"x:y", "v1.08"},      {"blank ", "v1.08"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.tag);
        dialogs.boxes.clear();
        QPointer<QWidget> dialog = open_new_version_dialog();
        {
            test::TraceTap quiet(test::TraceTap::Streams::err);
            press_install(dialog, c.name, c.tag);
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        // The player's to mend: a plain box that says what to do, no report.
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "Name refused");
        EXPECT_NE(dialogs.boxes[0].text.find("cannot name a version"), std::string::npos)
            << dialogs.boxes[0].text;
        EXPECT_TRUE(dialogs.boxes[0].text.ends_with("\n\nChoose another name."))
            << dialogs.boxes[0].text;
        EXPECT_FALSE(versions_state(launcher).install_running->load());
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        // The dialog outlives the refusal, so it is closed to give the next row a fresh one.
        dialog->close();
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(progress_window(), nullptr);
}

TEST_F(Install, ASecondInstallIsRefusedWhileOneRuns) {
    const std::string first = test::zip_bytes({{"v1.08/UNDERTALE.exe", "first game"}});
    const std::string second = test::zip_bytes({{"v1.06/UNDERTALE.exe", "second game"}});
    Gate gate;
    HttpsServer server([&](httplib::Server& s) {
        // Sends 10 bytes and then waits, which keeps the first install running for as long as the
        // test needs.
        serve_in_two(s, release_path("v1.08"), first, 10, gate);
        s.Get(release_path("v1.06"), [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(second, "application/zip");
        });
    });
    use(server);

    QWidget* one = open_new_version_dialog();
    test::TraceTap quiet;
    press_install(one, "First", "v1.08");
    // A title that has left 0 % shows that the first bytes have arrived, so the install is surely
    // under way when the second is tried.
    ASSERT_TRUE(test::process_until([this] {
        return progress_window() && progress_window()->windowTitle() != "Chargement 0%";
    }));

    QPointer<QWidget> two = open_new_version_dialog();
    press_install(two, "Second", "v1.06");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Install running");
    ASSERT_FALSE(two.isNull());
    EXPECT_TRUE(two->isVisible());
    // Still the first install's request: the refused one did not reach the server.
    EXPECT_EQ(server.requests().size(), 1u);

    gate.open = true;
    wait_for_worker();
    EXPECT_FALSE(fs::exists(temp_zip()));
    // Once the first is done, the same dialog installs.
    press_install(two, "Second", "v1.06");
    // `two` was never closed, so its install also shows that a refused dialog stays usable and
    // that the flag was cleared.
    wait_for_worker();
    // Still the one box from before, so the second press was accepted.
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(test::listing(home.versions()),
              (Set{"First/", "First/UNDERTALE.exe = first game", "Second/",
                   "Second/UNDERTALE.exe = second game"}));
}

// Trickles a large archive until the client goes or `over` is set.
void serve_slowly(httplib::Server& s, const std::atomic<bool>& over) {
    // `over` is held by reference and read on a server thread, so it is declared before the server
    // in the tests.
    s.Get(release_path("v1.08"), [&over](const httplib::Request&, httplib::Response& res) {
        // 50 million bytes in pieces of 1000, each after 5 ms, would take at least 250 seconds,
        // far longer than the waits of 20 and 30 seconds. A worker that ends within them has given
        // up the download, not finished it.
        res.set_content_provider(50'000'000, "application/zip",
                                 [&over](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     // Breaks off the response, so the server can shut down
                                     // without sending the rest.
                                     if (over) return false;
                                     std::this_thread::sleep_for(5ms);
                                     const std::string piece(1000, 'z');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
}

TEST_F(Install, ClosingTheProgressWindowMidDownloadAbandonsItAndTheLauncherGoesOn) {
    std::atomic<bool> over = false;
    HttpsServer server([&](httplib::Server& s) { serve_slowly(s, over); });
    use(server);

    QWidget* dialog = open_new_version_dialog();
    test::TraceTap output(test::TraceTap::Streams::both);
    press_install(dialog, "Pacifist", "v1.08");
    ASSERT_TRUE(test::process_until([this] {
        return progress_window() && progress_window()->windowTitle() != "Chargement 0%";
    }));
    // The file is there while the download runs, which gives its absence at the end a meaning.
    ASSERT_TRUE(fs::exists(temp_zip()));
    QPointer<QWidget> win = progress_window();
    // As the window's own close button does.
    win->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(win.isNull());

    // Comes before `over` is set: the worker has to stop because its window was closed, not
    // because the server hung up.
    wait_for_worker();
    over = true;
    // Giving up is reported on standard error and nowhere on screen: no box, and no window that
    // stays.
    EXPECT_NE(output.err().find("abandoned"), std::string::npos) << output.err();
    EXPECT_FALSE(fs::exists(temp_zip()));
    EXPECT_TRUE(test::listing(home.versions()).empty());
    EXPECT_EQ(progress_window(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_NE(launcher.root, nullptr) << "closing the window ended the launcher";
    // The launcher goes on: its refresh still follows the versions folder,
    // and the next install may start.
    test::write_file(home.versions() / "By hand" / "UNDERTALE.exe", "game");
    EXPECT_TRUE(test::process_until([this] { return listed_versions().contains("By hand"); }));
    // Were the flag left set, the next install would be refused as if this one still ran.
    EXPECT_FALSE(versions_state(launcher).install_running->load());
}

TEST_F(Install, QuittingMidDownloadEndsTheLauncherAndAbandonsTheDownload) {
    std::atomic<bool> over = false;
    HttpsServer server([&](httplib::Server& s) { serve_slowly(s, over); });
    use(server);

    QWidget* dialog = open_new_version_dialog();
    test::TraceTap output(test::TraceTap::Streams::err);
    press_install(dialog, "Pacifist", "v1.08");
    ASSERT_TRUE(test::process_until([this] {
        return progress_window() && progress_window()->windowTitle() != "Chargement 0%";
    }));
    // Queued, so that it runs once exec() has started its loop: a quit asked for before that would
    // have no loop to end.
    QTimer::singleShot(0, launcher.win_menu, [this] { quit_app(launcher); });
    test::TraceTap traced;
    // Returns when quit_app() has ended the loop; it would hang here if the running download held
    // the quit up.
    const int code = QApplication::exec();
    const std::string out = traced.out();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Fermeture en cours..\n"), std::string::npos);
    EXPECT_EQ(launcher.root, nullptr);

    // Quitting let the windows go; the worker must stop of its own.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The wait is written out with a shorter limit of 20 seconds, and `over` is still false, so
    // the server is still sending when the worker has to stop.
    EXPECT_TRUE(test::process_until(
        [this] { return !versions_state(launcher).install_running->load(); }, 20000));
    over = true;
    // Read after the worker has ended, as its last report may come long after the loop has
    // returned.
    const std::string err = output.err();
    EXPECT_NE(err.find("abandoned"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(temp_zip()));
    EXPECT_TRUE(test::listing(home.versions()).empty());
}

}  // namespace
}  // namespace marrowick
