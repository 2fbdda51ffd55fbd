/*
 * Posts reports to a local HTTPS server and checks what arrives and what is printed. Each test
 * starts a server with chosen routes, points Settings at it, and opens a TraceTap before calling
 * post_report(), so that the output of the call is captured. Delivery problems must not reach the
 * caller as exceptions.
 */
#include "launcher/webhook.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "launcher/failure_report.h"
#include "support/https_server.h"
#include "support/trace_tap.h"

namespace marrowick {
namespace {

using test::HttpsServer;

// Its last part stands for the secret that must not show up in the error output.
const char* const webhook_path = "/api/webhooks/123/secret-token";

HttpsServer::Routes webhook_routes(int status) {
    // The status is captured by value because the handler runs long after webhook_routes() has
    // returned.
    return [status](httplib::Server& s) {
        s.Post(webhook_path,
               [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
    };
}

Settings webhook_settings(const HttpsServer& server) {
    Settings settings;
    // Gives the client the test authority's certificate file, against which the server's
    // certificate is checked.
    settings.ca_file = HttpsServer::ca_file();
    settings.feedback_webhook_url = server.base_url() + webhook_path;
    return settings;
}

TEST(PostReport, SendsTheReportAsJsonAndIgnoresTheAnswer) {
    const std::string report = "std::runtime_error: \"file0\" is missing\nsecond line";
    // A 500 is treated just like a 204: the request is sent once and nothing is printed.
    for (const int status : {204, 500}) {
        SCOPED_TRACE(status);
        HttpsServer server(webhook_routes(status));
        test::TraceTap tap(test::TraceTap::Streams::both);
        post_report(webhook_settings(server), report);
        const std::string out = tap.out();
        const std::string err = tap.err();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, webhook_path);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        // The body must match report_body() byte for byte; the parsed comparison below also pins
        // its meaning.
        EXPECT_EQ(requests[0].body, report_body(report));
        EXPECT_EQ(nlohmann::json::parse(requests[0].body),
                  (nlohmann::json{{"content", "```" + report + "```"}}));
    }
}

TEST(PostReport, SendsNothingWhenItCannotOrNeedNot) {
    // Both servers are declared before the table because its rows keep pointers to them.
    HttpsServer trusted(webhook_routes(204));
    HttpsServer untrusted(webhook_routes(204), HttpsServer::Certificate::untrusted);
    struct Case {
        const char* what;
        // Null where the row has no server whose requests could be counted.
        const HttpsServer* server;
        std::string url;
        // The exact standard output: empty when no webhook is set, since that is a choice and not
        // a failure.
        std::string traces;
    };
    const Case cases[] = {
        {"no webhook set", &trusted, "", ""},
        {"untrusted certificate", &untrusted, untrusted.base_url() + webhook_path,
         "no conection\n"},
        {"nothing listening", nullptr,
         "https://127.0.0.1:" + std::to_string(test::unused_port()) + webhook_path,
         "no conection\n"},
        {"not an address", nullptr, std::string("no address at all") + webhook_path,
         "no conection\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.ca_file = HttpsServer::ca_file();
        settings.feedback_webhook_url = c.url;
        test::TraceTap tap(test::TraceTap::Streams::both);
        EXPECT_NO_THROW(post_report(settings, "std::runtime_error: boom"));
        const std::string out = tap.out();
        const std::string err = tap.err();
        EXPECT_EQ(out, c.traces);
        // Other error output is allowed here, as long as it does not give away the secret part of
        // the address.
        EXPECT_EQ(err.find("secret-token"), std::string::npos) << err;
        if (c.server) {
            EXPECT_TRUE(c.server->requests().empty());
        }
    }
}

TEST(PostReport, DropsALargeOrEndlessAnswerUnread) {
    // One MiB, kept outside the table because the lambdas refer to it while the servers run.
    const std::string large(1 << 20, 'a');
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
    };
    const Case cases[] = {
        {"a large answer, announced",
         [&](httplib::Response& res) { res.set_content(large, "text/plain"); }},
        {"an answer without end",
         [&](httplib::Response& res) {
             res.set_chunked_content_provider("text/plain",
                                              [&](std::size_t, httplib::DataSink& sink) {
                                                  // Sends the first 64 KiB again on each call and
                                                  // never signals the end, so the answer stops only
                                                  // when the client hangs up. A client that read to
                                                  // the end would never return.
                                                  return sink.write(large.data(), 64 * 1024);
                                              });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing c by reference works because the server is destroyed at the end of the same
        // iteration.
        HttpsServer server([&c](httplib::Server& s) {
            s.Post(webhook_path,
                   [&c](const httplib::Request&, httplib::Response& res) { c.answer(res); });
        });
        test::TraceTap tap(test::TraceTap::Streams::both);
        EXPECT_NO_THROW(post_report(webhook_settings(server), "std::runtime_error: boom"));
        const std::string out = tap.out();
        const std::string err = tap.err();
        // The report went; its answer is no failure to tell of.
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        // One request also shows that dropping the answer does not lead to a second attempt.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace marrowick
