#include "base/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/system.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Lines `from` to `to` (not included), numbered, 10 bytes each ("line 0042\n").
std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        std::string n = std::to_string(i);
        text += "line " + std::string(4 - n.size(), '0') + n + "\n";
    }
    return text;
}

TEST(TraceLog, ACutKeepsTheLastWholeLinesWithinTheLimit) {
    struct Case {
        const char* what;
        std::string before;
        std::uintmax_t keep;
        std::string after;
    };
    const Case cases[] = {
        {"within the limit", numbered_lines(0, 10), 100, numbered_lines(0, 10)},
        {"cut between two lines", numbered_lines(0, 10), 50, numbered_lines(5, 10)},
        {"cut inside a line", numbered_lines(0, 10), 55, numbered_lines(5, 10)},
        {"no break in the tail", std::string(500, 'x'), 100, ""},
        {"a last line without its break", numbered_lines(0, 10) + "end", 33,
         "line 0007\nline 0008\nline 0009\nend"},
    };
    const test::TempDir dir;
    const fs::path log = dir.path() / "marrowick.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(log, c.before);
        keep_log_tail(log, c.keep);
        EXPECT_EQ(test::read_file(log), c.after);
        EXPECT_LE(fs::file_size(log), c.keep);
    }
    keep_log_tail(dir.path() / "missing.log", 10);
    EXPECT_FALSE(fs::exists(dir.path() / "missing.log"));
}

TEST(TraceLog, TracesGoToTheFileUntilItIsStopped) {
    const test::TempDir dir;
    const fs::path log = dir.path() / "traces.log";
    test::write_file(log, "from the last run\n");
    test::TraceTap quiet;
    trace_also_to_file(log);
    trace("verification...");
    trace("end of verification");
    trace_also_to_file({});
    trace("after");
    EXPECT_EQ(test::read_file(log), "from the last run\nverification...\nend of verification\n");
    EXPECT_EQ(quiet.out(), "verification...\nend of verification\nafter\n") << "still on stdout";
}

// What was traced before the log is known reaches it first, the latest lines
// when there were too many; the lines stay on standard output as well.
TEST(TraceLog, TracesFromBeforeTheLogOpenedAreWrittenToItFirst) {
    const test::TempDir dir;
    const fs::path log = dir.path() / "traces.log";
    test::write_file(log, "from the last run\n");
    test::TraceTap quiet;
    keep_traces_until_log();
    for (std::size_t i = 0; i < early_trace_lines + 2; ++i) trace("early " + std::to_string(i));
    trace_also_to_file(log);
    trace("home: here");
    trace_also_to_file({});
    std::string expected = "from the last run\n(2 earlier traces left out)\n";
    for (std::size_t i = 2; i < early_trace_lines + 2; ++i)
        expected += "early " + std::to_string(i) + "\n";
    EXPECT_EQ(test::read_file(log), expected + "home: here\n");
    EXPECT_TRUE(quiet.has("early 0\n"));

    // Once written they are gone: the next log starts with its own lines only.
    const fs::path next = dir.path() / "next.log";
    trace_also_to_file(next);
    trace("later");
    trace_also_to_file({});
    EXPECT_EQ(test::read_file(next), "later\n");
}

// Windows: a windowed program has no console, its traces go to a log in the
// home, cut at each start. Linux: standard output, nothing in the home.
TEST(TraceLog, TheHomeKeepsTheTracesOnlyOnWindows) {
    const test::TempDir home;
    const fs::path log = home.path() / platform::trace_log_file;
    const std::string old = numbered_lines(0, 1000) + std::string(platform::trace_log_keep, '-');
#ifdef _WIN32
    test::write_file(log, old + "\nlast line of the last run\n");
#endif
    test::TraceTap quiet;
    keep_traces_until_log();
    trace("before the home");
    platform::keep_traces_in_home(home.path());
    trace("home: here");
    trace_also_to_file({});
#ifdef _WIN32
    EXPECT_EQ(test::read_file(log), "last line of the last run\nbefore the home\nhome: here\n");
#else
    EXPECT_FALSE(fs::exists(log));
#endif
    EXPECT_EQ(quiet.out(), "before the home\nhome: here\n");
}

}  // namespace
}  // namespace marrowick
