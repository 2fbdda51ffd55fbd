// The update check without any window: what the start-up's check asks and
// makes of the answer. Those that need no answering server run under Wine too.
#include "online/update_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/trace_tap.h"
#ifndef _WIN32
#include "support/https_server.h"
#endif

namespace marrowick {
namespace {

TEST(CheckForUpdate, NoServerThereIsNoConnection) {
    Settings s;
    // Nothing listens on port 1 of this machine.
    s.api_base_url = "https://127.0.0.1:1";
    test::TraceTap quiet;
    const UpdateCheck check = check_for_update(s, "v1.2");
    EXPECT_EQ(check.outcome, UpdateCheck::Outcome::no_connection);
    // With no answer read, newest stays empty.
    EXPECT_EQ(check.newest, "");
}

TEST(CheckForUpdate, ARepositoryNotOwnerSlashNameIsRefusedBeforeAnyRequest) {
    // In turn: nothing at all, no slash, an empty name, an empty owner, and one slash too many.
    for (const char* repository : {"", "owner", "owner/", "/name", "a/b/c"}) {
        SCOPED_TRACE(repository);
        Settings s;
        // The same dead address as in the test above, where a failed connection is an outcome and
        // not an exception. A throw here therefore shows that the repository was refused before
        // connecting.
        s.api_base_url = "https://127.0.0.1:1";
        s.update_repository = repository;
        EXPECT_THROW(check_for_update(s, "v1.2"), std::exception);
    }
}

#ifndef _WIN32  // The local HTTPS servers are Linux's (OpenSSL and POSIX sockets).
TEST(CheckForUpdate, TheFirstTagIsTheNewestAndTheAnswerDecides) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        UpdateCheck::Outcome outcome;
        const char* newest;
    };
    using Outcome = UpdateCheck::Outcome;
    // The version passed in is v1.2 for every row, so only the first tag's name separates outdated
    // from up_to_date: v9.9 differs, v1.2 matches. The first row lists v1.2 second, which must not
    // count. An answer of 200 without a usable list is unreadable, while 500 and 404 are
    // server_down; in all of those newest is empty.
    const Case cases[] = {
        {"another version first", 200, R"([{"name":"v9.9"},{"name":"v1.2"}])", Outcome::outdated,
         "v9.9"},
        {"this version first", 200, R"([{"name":"v1.2"},{"name":"v1.1"}])", Outcome::up_to_date,
         "v1.2"},
        {"no list", 200, R"({"name":"v9.9"})", Outcome::unreadable, ""},
        {"no tags", 200, "[]", Outcome::unreadable, ""},
        {"not JSON", 200, "<html>", Outcome::unreadable, ""},
        {"a server error", 500, "", Outcome::server_down, ""},
        {"no such repository", 404, "", Outcome::server_down, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each row keeps its request count separate. The handlers hold c by
        // reference, which is sound because cases outlives the server, destroyed at the end of
        // each pass.
        test::HttpsServer server([&c](httplib::Server& srv) {
            srv.Get("/repos/owner/name/tags",
                    [&c](const httplib::Request&, httplib::Response& res) {
                        res.status = c.status;
                        res.set_content(c.body, "application/json");
                    });
        });
        Settings s;
        s.api_base_url = server.base_url();
        s.update_repository = "owner/name";
        s.ca_file = test::HttpsServer::ca_file();
        test::TraceTap quiet;
        const UpdateCheck check = check_for_update(s, "v1.2");
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_EQ(check.newest, c.newest);
        // Exactly one request, even after a 500 or an unreadable body: the check does not retry.
        // This is an ASSERT because the next line indexes the first request.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
    }
}

// The body offered would give outdated if it were accepted, as v9.9 is not v1.2, so no_connection
// shows that the certificate decided the outcome.
TEST(CheckForUpdate, AServerWhoseCertificateIsNotTrustedIsNoConnection) {
    test::HttpsServer server(
        [](httplib::Server& srv) {
            srv.Get("/repos/owner/name/tags", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"([{"name":"v9.9"}])", "application/json");
            });
        },
        test::HttpsServer::Certificate::untrusted);
    Settings s;
    s.api_base_url = server.base_url();
    s.update_repository = "owner/name";
    // The same CA file as in the test above, so the server's certificate is what differs, not the
    // client's settings.
    s.ca_file = test::HttpsServer::ca_file();
    test::TraceTap quiet;
    EXPECT_EQ(check_for_update(s, "v1.2").outcome, UpdateCheck::Outcome::no_connection);
}
#endif

}  // namespace
}  // namespace marrowick
