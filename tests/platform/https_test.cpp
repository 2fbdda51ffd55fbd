/*
 * Checks the HTTPS client against local servers: simple gets, JSON posts, streamed downloads and
 * the encoding of a path segment. A request test registers routes, makes the call with the options
 * from trusting_test_ca, and compares the answer or the exception with what it expects and often
 * with what the server recorded. Most streamed downloads go through stream(), which collects the
 * callbacks in a Received. An HTTP error status is an ordinary answer here, while a refused,
 * broken or abandoned transfer throws HttpsError.
 */
#include "platform/https.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/https_server.h"

namespace marrowick {
namespace {

using platform::HttpsError;
using platform::HttpsOptions;
using test::HttpsServer;

// The time limits turn a hang into a failure, and the user agent is the text the tests look for in
// the recorded requests.
HttpsOptions trusting_test_ca() {
    HttpsOptions options;
    options.ca_file = HttpsServer::ca_file();
    options.connect_timeout_seconds = 5;
    options.timeout_seconds = 20;
    options.low_speed_seconds = 20;
    options.user_agent = "MarrowickTest/7.3";
    return options;
}

// The fixed seed gives the same bytes on every run. Any byte value can occur, zero included, so
// the content shows whether a body is handled as data and not as text.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(HttpsGet, ReturnsStatusAndBodyAndSendsTheUserAgent) {
    HttpsServer server([](httplib::Server& s) {
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello from 127.0.0.1", "text/plain");
        });
    });
    const auto answer = platform::https_get(server.base_url() + "/hello", trusting_test_ca());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello from 127.0.0.1");

    // No route matches, so the server answers 404 by itself; https_get must hand that back as a
    // status and not throw.
    const auto missing = platform::https_get(server.base_url() + "/missing", trusting_test_ca());
    EXPECT_EQ(missing.status, 404);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/hello");
    EXPECT_EQ(requests[0].header("User-Agent"), "MarrowickTest/7.3");
}

TEST(HttpsPostJson, SendsTheBodyAsJson) {
    HttpsServer server([](httplib::Server& s) {
        s.Post("/in", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("made", "text/plain");
        });
    });
    // In the raw string the backslashes belong to the body, and the comparison at the end is byte
    // for byte, so escaping it again or unescaping it would show.
    const std::string body = R"({"content":"a \"quoted\" line\n"})";
    const auto answer =
        platform::https_post_json(server.base_url() + "/in", body, trusting_test_ca());
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.body, "made");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "MarrowickTest/7.3");
    EXPECT_EQ(requests[0].body, body);
}

// Requests that get no answer. The address carries a secret token in its
// path and query, as a webhook's does: no message may show it.
TEST(HttpsRefused, FailsNamingTheHostButNeverThePath) {
    HttpsServer untrusted(
        [](httplib::Server& s) {
            // The routes match any path, so a request that got past the refusal would be answered
            // and recorded instead of failing for want of a route.
            s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("should not be read", "text/plain");
            });
            s.Post(".*", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("should not be read", "text/plain");
            });
        },
        HttpsServer::Certificate::untrusted);
    const std::string secret = "/api/webhooks/123/secret-token?key=hidden-key";
    const std::string closed = "https://127.0.0.1:" + std::to_string(test::unused_port());
    const std::string plain = "http://127.0.0.1:" + std::to_string(untrusted.port());

    struct Case {
        const char* what;
        std::string url;
        bool post;
    };
    const Case cases[] = {
        {"untrusted certificate, GET", untrusted.base_url() + secret, false},
        {"untrusted certificate, POST", untrusted.base_url() + secret, true},
        {"nothing listening", closed + secret, false},
        {"plain HTTP", plain + secret, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only HttpsError is caught: an exception of another type leaves the test body, and gtest
        // reports it as a failure.
        try {
            if (c.post)
                platform::https_post_json(c.url, "{}", trusting_test_ca());
            else
                platform::https_get(c.url, trusting_test_ca());
            ADD_FAILURE() << "no failure";
        } catch (const HttpsError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret-token"), std::string::npos) << message;
            EXPECT_EQ(message.find("hidden-key"), std::string::npos) << message;
        }
    }
    // Covers the three cases aimed at this server: the client must give up before the server has
    // taken a request, not after an answer is read.
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST(HttpsRefused, AnAddressThatIsNotAUrl) {
    EXPECT_THROW(platform::https_get("not an address/secret-token", trusting_test_ca()),
                 HttpsError);
}

// What the callbacks of one streamed download delivered; piece_sizes has one entry for each call
// of on_piece, in order.
struct Received {
    int header_calls = 0;
    long status = 0;
    std::map<std::string, std::string> headers;
    std::vector<std::size_t> piece_sizes;
    std::string body;
    bool headers_before_body = true;
};

// Streams `url` into a Received record; `keep_going` is what on_headers answers.
Received stream(const std::string& url, bool keep_going = true,
                const std::atomic<bool>* abandon = nullptr) {
    Received r;
    platform::https_stream_get(
        url, trusting_test_ca(),
        [&](long status, const std::map<std::string, std::string>& headers) {
            ++r.header_calls;
            r.status = status;
            r.headers = headers;
            return keep_going;
        },
        [&](std::string_view piece) {
            // When a piece arrives the header callback must have run exactly once; none yet, or a
            // second one, clears the flag for good.
            if (r.header_calls != 1) r.headers_before_body = false;
            r.piece_sizes.push_back(piece.size());
            r.body.append(piece);
        },
        abandon);
    return r;
}

TEST(HttpsStreamGet, FollowsARedirectAndDeliversEveryByteInPieces) {
    // That is 409617 bytes. With pieces of at most 81920 it takes at least six, as the last 17
    // bytes do not fit into five full ones.
    const std::string content = random_bytes(5 * 81920 + 17);
    HttpsServer server([&content](httplib::Server& s) {
        s.Get("/latest", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-From-Redirect", "yes");
            res.set_redirect("/files/game.zip", 302);
        });
        s.Get("/files/game.zip", [&content](const httplib::Request&, httplib::Response& res) {
            // Mixed case and outer spaces, because the client must give names in lower case and
            // values trimmed.
            res.set_header("X-Marrowick-Mixed-Case", "  spaced value  ");
            res.set_content(content, "application/zip");
        });
    });
    const Received r = stream(server.base_url() + "/latest");
    EXPECT_EQ(r.header_calls, 1);
    EXPECT_TRUE(r.headers_before_body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at("content-length"), std::to_string(content.size()));
    EXPECT_EQ(r.headers.at("content-type"), "application/zip");
    EXPECT_EQ(r.headers.at("x-marrowick-mixed-case"), "spaced value");
    EXPECT_EQ(r.headers.count("x-from-redirect"), 0u) << "headers of the redirect answer kept";
    EXPECT_EQ(r.headers.count("location"), 0u) << "headers of the redirect answer kept";
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not some 400 KB of
    // binary data.
    EXPECT_TRUE(r.body == content)
        << "received " << r.body.size() << " bytes of " << content.size();
    for (const std::size_t size : r.piece_sizes) {
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, 81920u);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/files/game.zip");
    EXPECT_EQ(requests[1].header("User-Agent"), "MarrowickTest/7.3");
}

TEST(HttpsStreamGet, GivesTheHeadersEvenWithoutABody) {
    HttpsServer server([](httplib::Server& s) {
        s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    });
    // The 404 comes through on_headers and does not throw, and an empty body must not produce an
    // empty piece.
    const Received r = stream(server.base_url() + "/gone");
    EXPECT_EQ(r.header_calls, 1);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.piece_sizes.empty());
}

TEST(HttpsStreamGet, StopsQuietlyWhenTheHeadersSayNo) {
    HttpsServer server([](httplib::Server& s) {
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'u'), "application/zip");
        });
    });
    // Returning false from on_headers is a choice of the caller, not a failure: the call returns
    // normally, and none of the 300000 bytes may reach on_piece.
    const Received r = stream(server.base_url() + "/big", false);
    EXPECT_EQ(r.header_calls, 1);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.piece_sizes.empty());
}

TEST(HttpsStreamGet, RefusesWhatIsNotASafeDownload) {
    const std::string plain = "http://127.0.0.1:" + std::to_string(test::unused_port());
    HttpsServer server([&plain](httplib::Server& s) {
        s.Get("/to-plain", [&plain](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plain + "/game.zip", 302);
        });
        // Redirects to itself without end, so the client has to limit how many redirects it
        // follows.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 302);
        });
        // Announces more bytes than it sends, then hangs up.
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            // httplib passes the bytes sent so far as offset: the first call, at 0, writes 1000
            // bytes, and the second, at 1000, returns false. The client gets 1000 of the 100000
            // announced and must not take that for a complete file.
            res.set_content_provider(100000, "application/zip",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         const std::string part(1000, 'x');
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
    });
    for (const char* path : {"/to-plain", "/loop", "/broken"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(stream(server.base_url() + path), HttpsError);
    }
}

TEST(HttpsStreamGet, AFailureAfterARedirectNamesTheHostThatFailed) {
    const std::string secret = "/releases/secret-path/game.zip?token=redirect-token";
    const auto serve_broken = [](httplib::Server& s) {
        // Announces more bytes than it sends, then hangs up.
        s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/zip",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write("PK", 2);
                                         return true;
                                     });
        });
    };
    // The three targets fail at different stages: in the TLS handshake, at connecting, and after
    // the answer has begun.
    HttpsServer untrusted(serve_broken, HttpsServer::Certificate::untrusted);
    HttpsServer broken(serve_broken);
    const int closed = test::unused_port();

    struct Case {
        const char* what;
        int port;
    };
    const Case cases[] = {
        {"certificate refused", untrusted.port()},
        {"nothing listening", closed},
        {"broken off", broken.port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = "https://127.0.0.1:" + std::to_string(c.port) + secret;
        HttpsServer first([&target](httplib::Server& s) {
            s.Get("/latest", [&target](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(target, 302);
            });
        });
        try {
            stream(first.base_url() + "/latest");
            ADD_FAILURE() << "no failure";
        } catch (const HttpsError& e) {
            const std::string message = e.what();
            // The port tells the two servers apart, as both are on 127.0.0.1. The message must
            // name the redirect's target, where the failure took place.
            EXPECT_NE(
                message.find("HTTPS request to 127.0.0.1:" + std::to_string(c.port) + " failed"),
                std::string::npos)
                << message;
            const std::string first_port = std::to_string(first.port());
            EXPECT_EQ(message.find("127.0.0.1:" + first_port + " "), std::string::npos) << message;
            EXPECT_EQ(message.find("port " + first_port + " "), std::string::npos) << message;
            EXPECT_EQ(message.find("secret-path"), std::string::npos) << message;
            EXPECT_EQ(message.find("redirect-token"), std::string::npos) << message;
        }
        EXPECT_EQ(first.requests().size(), 1u);
    }
}

// A type only these callbacks throw, so catching it proves that the client passed the exception on
// as it was, without turning it into an HttpsError.
struct PieceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(HttpsStreamGet, AFailureInACallbackEscapesUnchanged) {
    HttpsServer server([](httplib::Server& s) {
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'f'), "application/zip");
        });
    });
    struct Case {
        const char* what;
        bool throw_in_headers;
    };
    for (const Case c : {Case{"in on_headers", true}, Case{"in on_piece", false}}) {
        SCOPED_TRACE(c.what);
        int pieces = 0;
        try {
            platform::https_stream_get(
                server.base_url() + "/file", trusting_test_ca(),
                [&](long, const auto&) {
                    if (c.throw_in_headers) throw PieceFailure("disk full while writing headers");
                    return true;
                },
                [&](std::string_view) {
                    // Counted before the throw, so a count of 1 shows that no further piece came
                    // after the first had failed.
                    ++pieces;
                    throw PieceFailure("disk full while writing");
                });
            ADD_FAILURE() << "no failure";
        } catch (const PieceFailure& e) {
            EXPECT_EQ(std::string(e.what()), c.throw_in_headers ? "disk full while writing headers"
                                                                : "disk full while writing");
        }
        EXPECT_EQ(pieces, c.throw_in_headers ? 0 : 1);
    }
}

TEST(HttpsStreamGet, AbandonStopsTheTransfer) {
    // Declared before the server because a handler refers to this flag; locals are destroyed in
    // reverse order, so the server goes first.
    std::atomic<bool> released = false;
    HttpsServer server([&released](httplib::Server& s) {
        // One piece, then nothing until the test is over.
        s.Get("/stalls", [&released](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                1000000, "application/zip",
                [&released](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string part(4000, 's');
                        sink.write(part.data(), part.size());
                        return true;
                    }
                    // Waits at most 1000 times 10 ms, about ten seconds, which is less than the
                    // client's limits of 20. If abandon had no effect, the server would break off
                    // the transfer, and the search for "abandoned" below tells the two endings
                    // apart.
                    for (int i = 0; i < 1000 && !released; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
        });
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(200000, 'f'), "application/zip");
        });
    });

    {
        SCOPED_TRACE("set while the server sends nothing");
        std::atomic<bool> abandon = false;
        int pieces = 0;
        try {
            platform::https_stream_get(
                server.base_url() + "/stalls", trusting_test_ca(),
                [](long, const auto&) { return true; },
                [&](std::string_view) {
                    ++pieces;
                    // Set from within the transfer, after which the server sends nothing, so the
                    // client must look at the flag while it waits and not only when data arrives.
                    abandon = true;
                },
                &abandon);
            ADD_FAILURE() << "not stopped";
        } catch (const HttpsError& e) {
            EXPECT_NE(std::string(e.what()).find("abandoned"), std::string::npos) << e.what();
        }
        EXPECT_EQ(pieces, 1);
    }
    {
        SCOPED_TRACE("set before the start");
        const std::atomic<bool> abandon = true;
        int pieces = 0;
        // The route would deliver the whole file, so both the exception and the count of 0 come
        // from the flag alone.
        EXPECT_THROW(platform::https_stream_get(
                         server.base_url() + "/file", trusting_test_ca(),
                         [](long, const auto&) { return true; },
                         [&](std::string_view) { ++pieces; }, &abandon),
                     HttpsError);
        EXPECT_EQ(pieces, 0);
    }
    // Lets a handler still waiting in /stalls return now instead of sleeping out its ten seconds.
    released = true;
}

TEST(UrlPathSegment, KeepsUnreservedCharactersAndEncodesTheRest) {
    // The slash is encoded too, so a text cannot add a segment: "../x" becomes "..%2Fx". A percent
    // sign becomes %25, so text that is encoded already would be encoded again. The last entry
    // gives its length because a string built from the literal alone would stop at the zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"marrowick-launcher", "marrowick-launcher"}, {"Az09-._~", "Az09-._~"}, {"", ""},
        {"a b/c?d#e", "a%20b%2Fc%3Fd%23e"},           {"100%", "100%25"},       {"../x", "..%2Fx"},
        {"d\xC3\xA9j\xC3\xA0", "d%C3%A9j%C3%A0"},  // "déjà" in UTF-8, byte by byte
        {std::string("nul\0!", 5), "nul%00%21"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(platform::url_path_segment(text), expected);
}

}  // namespace
}  // namespace marrowick
