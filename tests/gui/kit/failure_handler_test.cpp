/*
 * Checks what becomes of an exception handed to `error`: the box it opens, the lines on standard
 * error, and the report posted to a webhook on yes. The plain tests call `error` directly with
 * scripted or failing dialogs; the fixture tests run the launcher with real boxes answered by
 * synthetic clicks and keys. A shared_ptr to the failure box, passed from call to call, ties later
 * failures to a box that is still open. A Refusal takes another path: an information box with
 * advice, no trace and no report.
 */
#include "gui/kit/failure_handler.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/refusal.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "launcher/failure_report.h"
#include "platform/files.h"
#include "slots/slot_store.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"
#include "support/ui_helpers.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using test::HttpsServer;

// Serves both as the route of the local servers and as the tail of the webhook address in the
// settings. Its last segment is a marker: the first test searches the traces for it, so the two
// must change together.
const char* const webhook_path = "/api/webhooks/123/secret-token";

// Answers each post to the webhook with 204, a success without a body. The server keeps the
// requests it receives, and the tests read the reports from there.
HttpsServer::Routes webhook_routes() {
    return [](httplib::Server& s) {
        s.Post(webhook_path,
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    };
}

// Builds a two-level failure. The inner catch is still handling the invalid_argument when
// throw_with_nested runs, so that exception is stored inside the new runtime_error; the outer
// catch then hands out the pair as one pointer. The last return is never reached, as the try block
// always throws.
std::exception_ptr nested_failure() {
    try {
        try {
            throw std::invalid_argument("no slot named \"Frisk\"");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("cannot swap the save"));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct Outputs {
    std::string out;
    std::string err;
};

// The call to `error` must stay exactly six lines below this one, so a line added or removed in
// between, even a comment, breaks the check of the innermost call in the first test. The function
// itself starts with an empty box pointer on each call, so no call finds a box left open by an
// earlier one, and it captures both streams while the handler runs.
constexpr int run_error_line = __LINE__ + 6;  // where it calls the handler

Outputs run_error(platform::Dialogs& dialogs, const Settings& settings,
                  const std::exception_ptr& failure) {
    test::TraceTap tap(test::TraceTap::Streams::both);
    std::shared_ptr<FailureBox> box;
    error(box, dialogs, nullptr, settings, failure);
    Outputs o;
    o.out = tap.out();
    o.err = tap.err();
    return o;
}

// Walks through the three outcomes of the question: declined, sent, and accepted but not
// delivered. In each of them the box and standard error are the same; only standard output and the
// server's request count differ.
TEST(FailureHandler, AsksWhetherToSendAReportAndSendsItOnYes) {
    HttpsServer trusted(webhook_routes());
    // Both servers are reached with the same ca_file in the settings. This one presents a
    // certificate that file does not vouch for, so the connection fails before a request gets
    // through.
    HttpsServer untrusted(webhook_routes(), HttpsServer::Certificate::untrusted);
    struct Case {
        const char* what;
        HttpsServer* server;
        bool yes;
        // Whether a request reaches the server, which is not the same as the answer: the refused
        // certificate has yes but nothing sent.
        bool sent;
        std::string traces;
    };
    const Case cases[] = {
        {"no", &trusted, false, false, ""},
        {"yes", &trusted, true, true, ""},
        {"yes, certificate refused", &untrusted, true, false, "no conection\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trusted server serves two of the cases, so requests are counted from here and not
        // from zero.
        const std::size_t before = c.server->requests().size();
        test::ScriptedDialogs dialogs;
        dialogs.answer(c.yes);
        Settings settings;
        settings.ca_file = HttpsServer::ca_file();
        settings.feedback_webhook_url = c.server->base_url() + webhook_path;

        const std::exception_ptr failure = nested_failure();
        const Outputs o = run_error(dialogs, settings, failure);

        // The box names the kinds in plain words; the types are for standard error.
        const std::string description =
            "Unexpected error: cannot swap the save\n"
            "caused by Unexpected error: no slot named \"Frisk\"";
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "open question");
        EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
        EXPECT_EQ(dialogs.boxes[0].text, description + "\n\n Do you want to feedback ?");
        EXPECT_EQ(dialogs.boxes[0].by_default, platform::Answer::no) << "Enter sends nothing";
        // Standard error goes from the outer failure to its cause and names the C++ types, which
        // the text of the box leaves out.
        EXPECT_EQ(o.err,
                  "std::runtime_error: cannot swap the save\n"
                  "caused by std::invalid_argument: no slot named \"Frisk\"\n");
        EXPECT_EQ(o.out, c.traces);
        // The webhook's path must not leak into either stream, and above all not when the sending
        // fails and something is printed about it.
        EXPECT_EQ((o.out + o.err).find("secret-token"), std::string::npos);

        const auto requests = c.server->requests();
        ASSERT_EQ(requests.size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(requests.back().path, webhook_path);
            // The first cause, then the calls that led to the handler, then the failure.
            const std::string content =
                nlohmann::json::parse(requests.back().body).at("content").get<std::string>();
            // The report turns the order of standard error round: the innermost cause opens it,
            // and the outer failure closes it after the chain of calls.
            EXPECT_TRUE(
                content.starts_with("```std::invalid_argument: no slot named \"Frisk\"\n\n"
                                    "which led to:\nChain of calls, most recent last:\n"))
                << content;
            // The innermost call is where this test called the handler.
            const std::string innermost =
                "failure_handler_test.cpp:" + std::to_string(run_error_line) +
                ")\nstd::runtime_error: cannot swap the save```";
            // With the most recent call last, the final entry of the chain is the line in
            // run_error that called the handler. The closing backticks follow the failure
            // directly, so this also checks that nothing comes after it.
            EXPECT_TRUE(content.ends_with(innermost)) << content;
            // An entry is indented by two spaces and shows the bare function name, without the
            // namespaces around it.
            EXPECT_NE(content.find("\n  run_error ("), std::string::npos) << content;
        }
    }
}

// The settings are left at their defaults, so yes has nowhere to send to. The empty standard
// output shows that no connection was tried and reported as failed, unlike the refused certificate
// above, which leaves a line there.
TEST(FailureHandler, YesWithoutAWebhookSendsNothing) {
    test::ScriptedDialogs dialogs;
    dialogs.answer(true);
    const Outputs o = run_error(dialogs, Settings{}, nested_failure());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(o.out, "");
}

// Makes a failure without a nested cause, so its description is one line and its report needs no
// "which led to" part.
std::exception_ptr failure_of(const std::string& message) {
    return std::make_exception_ptr(std::runtime_error(message));
}

TEST(FailureHandler, FailuresWhileItsBoxIsOpenAreCountedInItAndYesReportsThem) {
    HttpsServer server(webhook_routes());
    test::ScriptedDialogs dialogs;
    // Leaves the question unanswered until answer_open is called. Without this the first box would
    // be done with before the next failure arrives, and there would be nothing to count in.
    dialogs.hold_open_questions = true;
    Settings settings;
    settings.ca_file = HttpsServer::ca_file();
    settings.feedback_webhook_url = server.base_url() + webhook_path;
    // The same pointer goes into each call below. It is how a later call finds the box that an
    // earlier one opened.
    std::shared_ptr<FailureBox> box;
    test::TraceTap quiet(test::TraceTap::Streams::both);
    // The same failure, whatever temporary name it went through.
    const auto full_disk = [] {
        // The name in the middle of the path may differ from call to call, so the counts below
        // hold only if the handler looks past it when it compares failures.
        return failure_of("cannot copy to /saves/" + platform::temporary_name("new") +
                          "/file0: No space left on device");
    };

    error(box, dialogs, nullptr, settings, full_disk());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
    // A copy of the text as it was first shown. A single occurrence has no count in it, so "This
    // happened" must not be there yet.
    const std::string first = dialogs.boxes[0].text;
    EXPECT_EQ(first.find("This happened"), std::string::npos) << first;
    EXPECT_TRUE(first.ends_with("\n\n Do you want to feedback ?")) << first;
    // Two more of the same on top of the one that opened the box make the 3 expected below.
    for (int i = 0; i < 2; ++i) error(box, dialogs, nullptr, settings, full_disk());
    // A reference, unlike the copy above, so the checks after the next failures see the text as
    // the handler rewrites it. It must not be used once a second box has been added to the list,
    // which may move the elements.
    const std::string& text = dialogs.boxes[0].text;
    EXPECT_NE(text.find("No space left on device\n\nThis happened 3 times.\n\n"), std::string::npos)
        << text;
    error(box, dialogs, nullptr, settings, failure_of("the slot is a link"));
    // The different failure in between does not restart the count: this one is the fourth of its
    // kind. The other kind, seen once, is listed below the count without a number of its own.
    error(box, dialogs, nullptr, settings, full_disk());
    EXPECT_NE(text.find("This happened 4 times.\n\nAnother failure came while this box was "
                        "open:\nUnexpected error: the slot is a link\n\n Do you want"),
              std::string::npos)
        << text;
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "one box at a time";
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent before the answer";

    // Yes: the report of the failure the box opened for, and of the other one.
    dialogs.answer_open(true);
    const auto requests = server.requests();
    // Five failures came in, but they are of two kinds, and each kind gets one report.
    ASSERT_EQ(requests.size(), 2u);
    const auto content = [](const test::ReceivedRequest& r) {
        return nlohmann::json::parse(r.body).at("content").get<std::string>();
    };
    EXPECT_TRUE(content(requests[0]).ends_with("No space left on device```"))
        << content(requests[0]);
    EXPECT_NE(content(requests[0]).find("Chain of calls"), std::string::npos);
    EXPECT_TRUE(content(requests[1]).ends_with("the slot is a link```")) << content(requests[1]);

    // Answered, the box is gone: the next failure has a box of its own.
    error(box, dialogs, nullptr, settings, full_disk());
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text.find("This happened"), std::string::npos);
    dialogs.answer_open(false);
    // Still the two from before: the no to the second box adds nothing.
    EXPECT_EQ(server.requests().size(), 2u);
}

// What the player can mend is no failure: a plain box that says what to do,
// nothing to report, and no count in a failure box that is open.
TEST(FailureHandler, ARefusalIsAPlainBoxThatSaysWhatToDoAndOffersNoReport) {
    HttpsServer server(webhook_routes());
    test::ScriptedDialogs dialogs;
    dialogs.hold_open_questions = true;
    Settings settings;
    settings.ca_file = HttpsServer::ca_file();
    settings.feedback_webhook_url = server.base_url() + webhook_path;
    std::shared_ptr<FailureBox> box;
    // Produces a refusal as calling code would pass it on: thrown with its title, reason and
    // advice, then rethrown with the attempted action put in front. The box must keep the title
    // and the advice apart from the reason, give the sentence a capital letter and end it with a
    // full stop. The last return is there only for the path on which nothing is rethrown.
    const auto taken = [] {
        try {
            throw Refusal("Name taken", "/saves/Frisk already exists", "Choose another name.");
        } catch (const std::exception& e) {
            try {
                rethrow_in_context(e, "cannot create the save \"Frisk\": ");
            } catch (...) {
                return std::current_exception();
            }
        }
        return std::exception_ptr();
    };

    // Stays open to the end of the test, so that the last check sees what all three calls wrote to
    // standard error.
    test::TraceTap tap(test::TraceTap::Streams::both);
    error(box, dialogs, nullptr, settings, taken());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Name taken");
    EXPECT_EQ(dialogs.boxes[0].text,
              "Cannot create the save \"Frisk\": /saves/Frisk already exists.\n\n"
              "Choose another name.");

    // While the failure box waits, a refusal still has its own box.
    error(box, dialogs, nullptr, settings, failure_of("the slot is a link"));
    // Comes while the question from the line above is still open, and must neither be counted in
    // it nor wait for it.
    error(box, dialogs, nullptr, settings, taken());
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(dialogs.boxes[1].kind, "open question");
    EXPECT_EQ(dialogs.boxes[1].text,
              "Unexpected error: the slot is a link\n\n Do you want to feedback ?");
    EXPECT_EQ(dialogs.boxes[2].kind, "information");
    EXPECT_EQ(dialogs.boxes[2].title, "Name taken");
    dialogs.answer_open(true);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "the failure's report alone";
    const std::string content =
        nlohmann::json::parse(requests[0].body).at("content").get<std::string>();
    // The report ends with the failure itself. Had the refusal been added to the open box, its
    // save name would show up in the text, which the next check rules out.
    EXPECT_TRUE(content.ends_with("std::runtime_error: the slot is a link```")) << content;
    EXPECT_EQ(content.find("Frisk"), std::string::npos) << content;
    EXPECT_EQ(tap.err(), "std::runtime_error: the slot is a link\n") << "a refusal is no failure";
}

// A message box that fails, as one could when the display is gone.
class BrokenDialogs final : public platform::Dialogs {
  public:
    void information(QWidget*, const QString&, const QString&) override {
        throw std::runtime_error("the display is gone");
    }
    bool question(QWidget*, const QString&, const QString&, platform::Answer) override {
        throw std::runtime_error("the display is gone");
    }
    Retext open_question(QWidget*, const QString&, const QString&, platform::Answer,
                         std::function<void(bool)>) override {
        // Counted before the throw, so this is the number of attempts and not of boxes that
        // opened.
        ++tries;
        throw std::runtime_error("the display is gone");
    }
    int tries = 0;
};

TEST(FailureHandler, NeverThrowsAndTellsStandardErrorInstead) {
    BrokenDialogs dialogs;
    Outputs o;
    // `o` is declared outside because the macro runs the statement in a block of its own, and the
    // checks below need the result.
    EXPECT_NO_THROW(
        o = run_error(dialogs, Settings{}, std::make_exception_ptr(std::runtime_error("first"))));
    // Both failures must be told: the one that was handed in, and the one met while trying to show
    // it.
    EXPECT_NE(o.err.find("std::runtime_error: first\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the display is gone"), std::string::npos) << o.err;

    // A box that never opened counts nothing: the next failure tries one again.
    std::shared_ptr<FailureBox> box;
    test::TraceTap quiet(test::TraceTap::Streams::both);
    for (int i = 0; i < 2; ++i) error(box, dialogs, nullptr, Settings{}, failure_of("again"));
    // One attempt from run_error and two from the loop. If a box that failed to open were kept as
    // an open one, the second "again" would be counted in it and the number would be 2.
    EXPECT_EQ(dialogs.tries, 3);
}

// A complete summary for the launcher to show. The slots named "broken" lack the Love line, and
// that is what makes their summary fail.
const char* const pacifist_ini =
    "[General]\r\nName=\"Frisk\"\r\nLove=\"1.000000\"\r\nRoom=\"68.000000\"\r\n";

// The launcher with the real message boxes, answered by a person's clicks and keys.
class RealFailureBox : public test::LauncherTest {
  protected:
    RealFailureBox() { launcher.dialogs = &message_boxes; }

    // Lays out a slot with its summary, its progress file and its marker. file0 holds the slot's
    // own name, so a later change of its content shows that a save was copied over it.
    void make_slot(const std::string& name, const char* ini) {
        test::write_file(home.saves() / name / "undertale.ini", ini);
        test::write_file(home.saves() / name / "file0", name);
        write_new_marker(home.saves() / name, name);
    }
    void choose(const QString& slot) {
        main_window(launcher).combobox_winmenu_saveslist->setEditText(slot);
    }

    platform::QtDialogs message_boxes;
};

TEST_F(RealFailureBox, AnsweredEitherWayTheLauncherGoesOnAndStillCopiesSavesBack) {
    make_slot("Pacifist", pacifist_ini);
    make_slot("broken", "[General]\r\nName=\"Chara\"\r\nRoom=\"68.000000\"\r\n");
    fs::create_directories(home.live());
    fs::copy(home.saves() / "Pacifist", home.live(), fs::copy_options::recursive);
    // The live save starts as a copy of Pacifist, and its time is noted as already saved. Only the
    // later write to file0 should then count as new progress.
    launcher.values.last_time_save = file0_time(home.live());
    build_main_window();

    // The first box is answered yes by a click, the second no by Escape.
    struct Seen {
        std::string title;
        std::string text;
        QWidget* parent;
    };
    std::vector<Seen> seen;
    // The box is recorded first and answered after, so the size is already 1 while the first box
    // is being answered.
    test::BoxWatcher person([&](QMessageBox* box) {
        seen.push_back(
            {box->windowTitle().toStdString(), box->text().toStdString(), box->parentWidget()});
        test::save_screenshot(box, "failure_box_" + std::to_string(seen.size()));
        if (seen.size() == 1)
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });

    // Qt's own loop, as the program runs it: a box that counted as the last
    // window would end it when closed, before the steps below are done.
    bool saved_back = false;
    QObject scope;  // takes the timers below with it
    // Chosen from inside the loop, so the refresh fails, and its box opens, while the loop is
    // running as it does in the program.
    QTimer::singleShot(0, &scope, [&] { choose("broken"); });
    QTimer step;
    // A poll that moves through three stages: spoil the summary in another way once the first box
    // is closed, switch to the good slot and make new progress once the second is closed, then
    // wait for that progress to reach the slot. A missing active modal widget is the sign that a
    // box has closed.
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (seen.size() == 1 && !QApplication::activeModalWidget()) {
            test::write_file(home.saves() / "broken" / "undertale.ini",
                             "[General]\r\nName=\"Chara\"\r\nLove=\"lots\"\r\n");
        } else if (seen.size() == 2 && !QApplication::activeModalWidget() &&
                   main_window(launcher).combobox_winmenu_saveslist->currentText() == "broken") {
            choose("Pacifist");
            test::write_file(home.live() / "file0", "after both boxes");
            // Pushed a second ahead, so that the file counts as newer even if the write falls
            // within the same tick of a coarse file clock.
            fs::last_write_time(home.live() / "file0", fs::last_write_time(home.live() / "file0") +
                                                           std::chrono::seconds(1));
        } else if (test::read_file(home.saves() / "Pacifist" / "file0") == "after both boxes") {
            saved_back = true;
            QApplication::exit(0);
        }
    });
    step.start(20);
    // Gives up after 30 seconds with a code of its own, so a stuck launcher fails the test and
    // does not hang it.
    QTimer::singleShot(30000, &scope, [] { QApplication::exit(2); });
    test::TraceTap quiet(test::TraceTap::Streams::both);
    const int code = QApplication::exec();

    EXPECT_EQ(code, 0) << "the loop was cut short or never got there";
    // Needed beside the exit code: a loop ended by the closing of the last window returns 0 as
    // well.
    EXPECT_TRUE(saved_back);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& box : seen) {
        EXPECT_EQ(box.title, "An error has ocurred");
        EXPECT_EQ(box.parent, launcher.win_menu);
    }
    // The two boxes have different causes: first the missing Love entry, then its value that is no
    // number.
    EXPECT_NE(seen[0].text.find("Love"), std::string::npos) << seen[0].text;
    EXPECT_NE(seen[1].text.find("lots"), std::string::npos) << seen[1].text;
    ASSERT_NE(launcher.win_menu, nullptr);
    EXPECT_TRUE(launcher.win_menu->isVisible());
    EXPECT_NE(main_window(launcher).refresh_timer, nullptr) << "the refresh goes on";
}

// Enter, on the real boxes, as a person presses it: on a refusal's box it only
// closes the box, the dialog kept with its text; on the failure box it answers
// no, and no report leaves.
TEST_F(RealFailureBox, EnterOnARefusalOrOnTheFailureBoxSendsNoReport) {
    HttpsServer server(webhook_routes());
    launcher.settings.ca_file = HttpsServer::ca_file();
    launcher.settings.feedback_webhook_url = server.base_url() + webhook_path;
    make_slot("broken", "[General]\r\nName=\"Chara\"\r\nRoom=\"68.000000\"\r\n");
    build_main_window();
    struct Seen {
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton by_default;
        std::string title;
        std::string text;
    };
    std::vector<Seen> seen;
    // Each box gets the same key, so what Enter does depends on the default button of that box
    // alone.
    test::BoxWatcher person([&](QMessageBox* box) {
        seen.push_back({box->icon(), box->standardButtons(),
                        box->standardButton(box->defaultButton()), box->windowTitle().toStdString(),
                        box->text().toStdString()});
        test::save_screenshot(box, "enter_on_box_" + std::to_string(seen.size()));
        QTest::keyClick(box, Qt::Key_Return);
    });

    launcher.win_menu->findChild<QPushButton*>("button_winmenu_newsave")->click();
    // A QPointer turns null when the widget is destroyed, which lets the isNull check below tell a
    // dialog that was kept from one that was closed and deleted.
    QPointer<QWidget> dialog = launcher.win_menu->findChild<QWidget*>("win_newsave");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::activate(dialog));
    auto* entry = dialog->findChild<QLineEdit*>();
    // Selects what the entry already holds, so that the typed name replaces it.
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, "what?");
    const auto before = test::snapshot(home.home());
    QTest::keyClick(entry, Qt::Key_Return);  // the box waits for its answer here
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].buttons, QMessageBox::Ok) << "nothing to send";
    EXPECT_EQ(seen[0].title, "Name refused");
    EXPECT_EQ(seen[0].text,
              "The name \"what?\" cannot name a save: it contains \"?\".\n\nChoose another name.");
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(entry->text(), "what?");
    // A refused name must leave the home folder as it was, without a half-made slot.
    EXPECT_EQ(test::snapshot(home.home()), before);

    // The slot is made, and the refresh after it fails on the chosen slot's summary.
    choose("broken");
    ASSERT_TRUE(test::activate(dialog));
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(entry, "Made");
    {
        test::TraceTap quiet(test::TraceTap::Streams::both);
        QTest::keyClick(entry, Qt::Key_Return);
        // The failure comes from the refresh and not from the key press itself, so events are
        // processed until it shows. The watcher records a box while it is still open; the second
        // condition waits until it has closed too.
        ASSERT_TRUE(
            test::process_until([&] { return seen.size() == 2 && !failure_box_open(launcher); }));
    }
    // The slot is complete although the refresh after it failed: that failure does not undo the
    // creation.
    EXPECT_EQ(read_marker(home.saves() / "Made"), "Made");
    EXPECT_EQ(seen[1].icon, QMessageBox::Question);
    EXPECT_EQ(seen[1].by_default, QMessageBox::No);
    EXPECT_EQ(seen[1].title, "An error has ocurred");
    EXPECT_TRUE(seen[1].text.starts_with("Unexpected error: ")) << seen[1].text;
    EXPECT_NE(seen[1].text.find("Love"), std::string::npos) << seen[1].text;
    // The settings do hold a working webhook, so a yes would have left a request here.
    EXPECT_TRUE(server.requests().empty()) << "Enter answered no";
}

}  // namespace
}  // namespace marrowick
