/*
 * Checks how a caught exception becomes text and how that text is packed for sending. Each table
 * row pairs a function that throws with two expected strings: the description, which covers the
 * outermost exception alone, and the report, which covers the whole nested chain from the cause
 * outwards. The rows run through caught(), which turns a throw into the exception_ptr that both
 * functions take. A separate test parses the JSON body built around a report.
 */
#include "online/failure_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/https.h"

namespace marrowick {
namespace {

struct SlotTrouble {};  // not a std::exception

// Catches everything, since some rows throw an int or a plain struct. The returned pointer keeps
// the exception alive after the handler ends; it is null if thrower returns normally.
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
                 // Must run inside the handler, where the invalid_argument is still current and
                 // can be attached. The object thrown has a library type derived from both
                 // std::runtime_error and std::nested_exception, yet the expected text names only
                 // std::runtime_error.
                 std::throw_with_nested(std::runtime_error("cannot swap the save"));
             }
         },
         "std::runtime_error: cannot swap the save",
         "std::invalid_argument: bad slot name\n\nwhich led to:\n"
         "std::runtime_error: cannot swap the save"},
        {"nested twice, innermost first",
         [] {
             try {
                 try {
                     throw std::out_of_range("room 999");
                 } catch (...) {
                     std::throw_with_nested(std::invalid_argument("bad summary"));
                 }
             } catch (...) {
                 std::throw_with_nested(std::runtime_error("cannot refresh"));
             }
         },
         "std::runtime_error: cannot refresh",
         "std::out_of_range: room 999\n\nwhich led to:\nstd::invalid_argument: bad summary"
         "\n\nwhich led to:\nstd::runtime_error: cannot refresh"},
        {"nested around a type of our own",
         [] {
             try {
                 throw 7;
             } catch (...) {
                 // Nesting needs a class type to derive from, so an int could only be the inner
                 // failure here. Neither has a what(), so both appear by type name alone.
                 std::throw_with_nested(SlotTrouble{});
             }
         },
         "marrowick::(anonymous namespace)::SlotTrouble",
         "int\n\nwhich led to:\nmarrowick::(anonymous namespace)::SlotTrouble"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::exception_ptr failure = caught(c.thrower);
        EXPECT_EQ(failure_description(failure), c.description);
        EXPECT_EQ(failure_report(failure), c.report);
    }
}

TEST(FailureReport, BodyIsJsonWithTheReportInACodeBlock) {
    // The quotes, line break and backslash all need escaping in JSON; parsing the body must give
    // them back unchanged.
    const std::string report = "std::runtime_error: \"file0\" is\nmissing \\ here";
    const auto body = nlohmann::json::parse(report_body(report));
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.size(), 1u);
    EXPECT_EQ(body.at("content"), "```" + report + "```");
}

}  // namespace
}  // namespace marrowick
