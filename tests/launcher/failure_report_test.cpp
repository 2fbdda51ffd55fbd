/*
 * Turns thrown exceptions into text for the player, for a report and for a chat message, and
 * checks the wording. Each table row's lambda runs through caught(), and the resulting
 * exception_ptr goes to the describing functions. Descriptions start with the outermost failure
 * and work inwards, while reports start with the innermost cause. report_body() then wraps a
 * report as JSON, which content_of() parses back so that chat_length() can hold it against the
 * limit of 2000 units.
 */
#include "launcher/failure_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "base/refusal.h"
#include "platform/https.h"

namespace marrowick {
namespace {

// It has to be a non-final class: std::throw_with_nested can attach a cause only by deriving from
// the thrown type, which is impossible for an int. The expected texts name SlotTrouble itself, not
// the library's derived wrapper.
struct SlotTrouble {};  // not a std::exception

// std::current_exception shares ownership of the exception, so the pointer stays good after the
// handler ends. A thrower that returns normally gives a null pointer.
std::exception_ptr caught(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FailureReport, DescribesAndReportsEachKindOfFailure) {
    struct Case {
        const char* what;
        std::function<void()> thrower;
        std::string description;
        std::string report;
    };
    // An empty message drops the colon along with the text. Blanks are trimmed only at the two
    // ends of a message, so the newline between "first line" and "second line" survives.
    const Case cases[] = {
        {"message", [] { throw std::runtime_error("cannot read file0"); },
         "std::runtime_error: cannot read file0", "std::runtime_error: cannot read file0"},
        {"empty message", [] { throw std::runtime_error(""); }, "std::runtime_error",
         "std::runtime_error"},
        {"our own type", [] { throw platform::HttpsError("no route to 127.0.0.1"); },
         "marrowick::platform::HttpsError: no route to 127.0.0.1",
         "marrowick::platform::HttpsError: no route to 127.0.0.1"},
        {"lines with blanks around",
         [] { throw std::logic_error(" \n\t first line\nsecond line \r\n"); },
         "std::logic_error: first line\nsecond line", "std::logic_error: first line\nsecond line"},
        {"not a std::exception", [] { throw 42; }, "int", "int"},
        {"nested",
         [] {
             try {
                 throw std::invalid_argument("bad slot name");
             } catch (...) {
                 // std::throw_with_nested picks up the exception being handled at that moment, so
                 // it must be called inside the handler; elsewhere there would be no cause to
                 // attach.
                 std::throw_with_nested(std::runtime_error("cannot swap the save"));
             }
         },
         "std::runtime_error: cannot swap the save\ncaused by std::invalid_argument: bad slot name",
         "std::invalid_argument: bad slot name\n\nwhich led to:\n"
         "std::runtime_error: cannot swap the save"},
        {"nested twice, innermost first",
         [] {
             try {
                 try {
                     throw std::out_of_range("room 999");
                 } catch (...) {
                     // This leaves the inner handler carrying out_of_range, and the outer handler
                     // wraps the pair again. The result is a chain of three, which tells a real
                     // walk along the causes from one that looks a single level deep.
                     std::throw_with_nested(std::invalid_argument("bad summary"));
                 }
             } catch (...) {
                 std::throw_with_nested(std::runtime_error("cannot refresh"));
             }
         },
         "std::runtime_error: cannot refresh\ncaused by std::invalid_argument: bad summary\n"
         "caused by std::out_of_range: room 999",
         "std::out_of_range: room 999\n\nwhich led to:\nstd::invalid_argument: bad summary"
         "\n\nwhich led to:\nstd::runtime_error: cannot refresh"},
        {"nested around a type of our own",
         [] {
             try {
                 throw 7;
             } catch (...) {
                 std::throw_with_nested(SlotTrouble{});
             }
         },
         "marrowick::(anonymous namespace)::SlotTrouble\ncaused by int",
         "int\n\nwhich led to:\nmarrowick::(anonymous namespace)::SlotTrouble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::exception_ptr failure = caught(c.thrower);
        // The same exception_ptr feeds both functions, so the two texts differ only in order and
        // joining words.
        EXPECT_EQ(failure_description(failure), c.description);
        EXPECT_EQ(failure_report(failure), c.report);
    }
}

// The box names each kind in plain words; the report keeps the type.
TEST(FailureReport, ThePlayerReadsTheKindInPlainWords) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void()> thrower;
        std::string plain;
        // The file error row gives its type without a namespace, because standard libraries differ
        // in the qualified name they report for it.
        std::string type;  // what the report names instead
    };
    // filesystem_error derives from system_error, which derives from runtime_error, so the most
    // specific kind has to win or a file error would read as a system or unexpected one. For a
    // Refusal, its first argument stands where the kind would, and its third, "Choose another.",
    // is left out.
    const Case cases[] = {
        {"runtime error", [] { throw std::runtime_error("cannot read file0"); },
         "Unexpected error: cannot read file0", "std::runtime_error"},
        {"file error",
         [] {
             throw fs::filesystem_error("cannot open", fs::path("/s/file0"),
                                        std::make_error_code(std::errc::permission_denied));
         },
         "File error: cannot open: Permission denied [/s/file0]", "filesystem_error"},
        {"network", [] { throw platform::HttpsError("no route to 127.0.0.1"); },
         "Network error: no route to 127.0.0.1", "marrowick::platform::HttpsError"},
        {"system", [] { throw std::system_error(EPIPE, std::generic_category(), "pipe"); },
         "System error: pipe: Broken pipe", "std::system_error"},
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory: std::bad_alloc",
         "std::bad_alloc"},
        {"refusal", [] { throw Refusal("Name taken", "it already exists", "Choose another."); },
         "Name taken: it already exists", "marrowick::Refusal"},
        {"not a std::exception", [] { throw 42; }, "Unexpected error", "int"},
        {"nested",
         [] {
             try {
                 // Built without a path, so the expected text ends with the wording of the error
                 // code and has no bracketed part.
                 throw fs::filesystem_error("cannot copy",
                                            std::make_error_code(std::errc::no_space_on_device));
             } catch (...) {
                 std::throw_with_nested(std::runtime_error("cannot swap the save"));
             }
         },
         "Unexpected error: cannot swap the save\ncaused by File error: cannot copy: No space "
         "left on device",
         "std::runtime_error: cannot swap the save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::exception_ptr failure = caught(c.thrower);
        EXPECT_EQ(plain_failure_description(failure), c.plain);
        EXPECT_NE(failure_report(failure).find(c.type), std::string::npos)
            << failure_report(failure);
        // The plain label belongs to the player's text alone and must not leak into the report.
        EXPECT_EQ(failure_report(failure).find("Unexpected error"), std::string::npos);
    }
}

TEST(FailureReport, BodyIsJsonWithTheReportInACodeBlock) {
    // Quotes, a newline and a backslash all need escaping in JSON; parsing the body back shows
    // that they arrive unchanged.
    const std::string report = "std::runtime_error: \"file0\" is\nmissing \\ here";
    const auto body = nlohmann::json::parse(report_body(report));
    ASSERT_TRUE(body.is_object());
    // Exactly one member, so nothing travels beside the report.
    EXPECT_EQ(body.size(), 1u);
    EXPECT_EQ(body.at("content"), "```" + report + "```");
}

// A chain of two, shared by the tests that pass a list of calls, so that there is a cause for the
// calls to be placed after.
std::exception_ptr swap_failure() {
    return caught([] {
        try {
            throw std::invalid_argument("bad slot name");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("cannot swap the save"));
        }
    });
}

// What the chat service would show, and its length as the service counts it.
std::string content_of(const std::string& body) {
    // Throws if the body is not valid JSON, which includes text that is not valid UTF-8, or if
    // "content" is missing. A character cut in half therefore fails the calling test.
    return nlohmann::json::parse(body).at("content").get<std::string>();
}
std::size_t chat_length(const std::string& text) {
    // UTF-16 units: one per code point, two beyond U+FFFF.
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes have the form 10xxxxxx and add nothing. For é, C3 counts one and A9
        // none, so the total is 1.
        units += (byte & 0xC0) != 0x80;
        // A lead byte from F0 up starts a four-byte sequence, which needs a surrogate pair. F0 9F
        // 92 80 gives 1 + 1 for its first byte and 0 for the rest, so 2.
        units += byte >= 0xF0;
    }
    return units;
}

TEST(FailureReport, PutsTheChainOfCallsJustBeforeTheFailureItself) {
    const std::vector<std::string> calls = {
        "main (main.cpp:30)", "??", "??",
        "marrowick::refresh(marrowick::Launcher&) (refresh.cpp:94)"};
    EXPECT_EQ(failure_report(swap_failure(), calls),
              "std::invalid_argument: bad slot name\n\nwhich led to:\n"
              "Chain of calls, most recent last:\n"
              "  main (main.cpp:30)\n"
              "  ...\n"
              "  marrowick::refresh(marrowick::Launcher&) (refresh.cpp:94)\n"
              "std::runtime_error: cannot swap the save");
}

TEST(FailureReport, ALongChainLosesItsOutermostCallsToFitOneChatMessage) {
    std::vector<std::string> calls;
    // With indent and newline these lines take 22 to 26 units each, about 7580 in all, so most of
    // them have to go.
    for (int i = 0; i < 300; ++i)
        calls.push_back("frame" + std::to_string(i) + " (file.cpp:" + std::to_string(i) + ")");
    const std::string report = failure_report(swap_failure(), calls);
    const std::string content = content_of(report_body(report));
    // failure_report() must already allow for the six backticks that report_body() adds; otherwise
    // the body would be cut a second time and differ here.
    EXPECT_EQ(content, "```" + report + "```") << "no cut needed once the calls are dropped";
    EXPECT_LE(chat_length(content), 2000u);
    // The next line would need at most 26 units, so a report that stops below 1900 has dropped
    // more calls than it had to.
    EXPECT_GT(chat_length(content), 1900u) << "as many calls as fit";
    // The "..." directly under the heading marks where the outermost calls were dropped.
    EXPECT_TRUE(
        report.starts_with("std::invalid_argument: bad slot name\n\nwhich led to:\n"
                           "Chain of calls, most recent last:\n  ...\n"))
        << report;
    // The most recent call stays, next to the failure it led to.
    EXPECT_TRUE(
        report.ends_with("  frame299 (file.cpp:299)\nstd::runtime_error: cannot swap the save"))
        << report;
    EXPECT_EQ(report.find("frame0 "), std::string::npos);
}

TEST(ReportBody, CutsAnOverlongReportInItsMiddleKeepingBothEnds) {
    struct Case {
        const char* what;
        std::string filler;
    };
    // Each filler is over the limit in UTF-16 units, but the counts differ by measure. The 3000
    // two-byte letters are 6000 bytes and 3000 units, so a limit in bytes would cut too much. The
    // 1500 skulls are 3000 units but only 1500 code points, so a limit in code points would not
    // cut at all.
    const Case cases[] = {
        {"plain text", std::string(5000, 'x')},
        {"two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 3000; ++i) s += "\xC3\xA9";  // é
             return s;
         }()},
        {"letters beyond the first plane count twice",
         [] {
             std::string s;
             for (int i = 0; i < 1500; ++i) s += "\xF0\x9F\x92\x80";  // skull
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content =
            content_of(report_body("FIRST CAUSE\n" + c.filler + "\nTHE FAILURE"));
        EXPECT_LE(chat_length(content), 2000u);
        // The few units of slack leave room for a cut that must fall between whole characters,
        // some of them two units wide.
        EXPECT_GT(chat_length(content), 1990u);
        EXPECT_TRUE(content.starts_with("```FIRST CAUSE\n")) << content.substr(0, 40);
        EXPECT_TRUE(content.ends_with("\nTHE FAILURE```"));
        // The cut is marked by dots on a line of their own.
        EXPECT_NE(content.find("\n...\n"), std::string::npos);
    }
}

TEST(ReportBody, SendsAReportWhoseTextIsNotUtf8) {
    // In UTF-8, E9 opens a three-byte sequence, but a slash follows, so the text is invalid. Such
    // bytes can come from a path in another encoding.
    const std::string body = report_body("cannot read /saves/caf\xE9/file0: gone");
    const std::string content = content_of(body);
    // Only the text on both sides of the bad byte is fixed; what takes its place is left open.
    EXPECT_TRUE(content.starts_with("```cannot read /saves/caf")) << content;
    EXPECT_TRUE(content.ends_with("/file0: gone```")) << content;
}

}  // namespace
}  // namespace marrowick
