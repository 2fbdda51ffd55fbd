/*
 * Drives error() with nested and plain exceptions and checks what it asks, prints and posts. Each
 * test points a Launcher at dialogs that answer or throw, then goes through run_error, which
 * captures both standard streams around the call; the first test also counts the requests that
 * reached a local HTTPS server. The launcher holds bare pointers to the dialogs, so these are
 * declared before it and outlive it.
 */
#include "online/failure_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "online/failure_report.h"
#include "shell/launcher.h"
#include "support/https_server.h"
#include "support/scripted_dialogs.h"

namespace marrowick {
namespace {

using test::HttpsServer;

const char* const webhook_path = "/api/webhooks/123/secret-token";

HttpsServer::Routes webhook_routes() {
    return [](httplib::Server& s) {
        s.Post(webhook_path,
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    };
}

// Builds a two-level failure: the returned pointer holds the runtime_error, which carries the
// invalid_argument inside it. std::throw_with_nested has to run within the inner handler, since it
// stores whatever exception is being handled at that moment.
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

Outputs run_error(Launcher& launcher, const std::exception_ptr& failure) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    error(launcher, failure);
    Outputs o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

TEST(FailureHandler, AsksWhetherToSendAReportAndSendsItOnYes) {
    HttpsServer trusted(webhook_routes());
    HttpsServer untrusted(webhook_routes(), HttpsServer::Certificate::untrusted);
    struct Case {
        const char* what;
        HttpsServer* server;
        bool yes;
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
        // Two cases share one server and its request list keeps growing, so the count is taken
        // relative to this value. The "no" case sends nothing, so "yes" starts from 0 and must end
        // at 1.
        const std::size_t before = c.server->requests().size();
        test::ScriptedDialogs dialogs;
        dialogs.answer(c.yes);
        Launcher launcher;
        launcher.dialogs = &dialogs;
        launcher.settings.ca_file = HttpsServer::ca_file();
        launcher.settings.feedback_webhook_url = c.server->base_url() + webhook_path;

        const std::exception_ptr failure = nested_failure();
        const Outputs o = run_error(launcher, failure);

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "question");
        EXPECT_EQ(dialogs.boxes[0].title, "An error has ocurred");
        EXPECT_EQ(dialogs.boxes[0].text,
                  "std::runtime_error: cannot swap the save\n\n Do you want to feedback ?");
        // Dialog and standard error name just the outer failure; the cause inside it appears in
        // the posted report, innermost first.
        EXPECT_EQ(o.err, "std::runtime_error: cannot swap the save\n");
        EXPECT_EQ(o.out, c.traces);
        // The webhook address ends in a token that must stay out of both streams, also when
        // sending fails and a message about it is printed.
        EXPECT_EQ((o.out + o.err).find("secret-token"), std::string::npos);

        const auto requests = c.server->requests();
        ASSERT_EQ(requests.size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(requests.back().path, webhook_path);
            EXPECT_EQ(requests.back().body,
                      report_body("std::invalid_argument: no slot named \"Frisk\"\n\nwhich led "
                                  "to:\nstd::runtime_error: cannot swap the save"));
        }
    }
}

TEST(FailureHandler, YesWithoutAWebhookSendsNothing) {
    test::ScriptedDialogs dialogs;
    dialogs.answer(true);
    Launcher launcher;
    launcher.dialogs = &dialogs;
    // The test sets no webhook address. Empty standard output shows that no send was tried and
    // failed, as that would print a line like the one in the refused-certificate case.
    const Outputs o = run_error(launcher, nested_failure());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(o.out, "");
}

// A message box that fails, as one could when the display is gone.
class BrokenDialogs final : public platform::Dialogs {
  public:
    void information(QWidget*, const QString&, const QString&) override {
        throw std::runtime_error("the display is gone");
    }
    bool question(QWidget*, const QString&, const QString&) override {
        throw std::runtime_error("the display is gone");
    }
};

TEST(FailureHandler, NeverThrowsAndTellsStandardErrorInstead) {
    BrokenDialogs dialogs;
    Launcher launcher;
    launcher.dialogs = &dialogs;
    Outputs o;
    // Should error() throw, the assignment is skipped and o stays empty, so the two searches below
    // fail as well.
    EXPECT_NO_THROW(o = run_error(launcher, std::make_exception_ptr(std::runtime_error("first"))));
    EXPECT_NE(o.err.find("std::runtime_error: first\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the display is gone"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace marrowick
