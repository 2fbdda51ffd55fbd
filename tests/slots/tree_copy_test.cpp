#include "slots/tree_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/file_tree.h"
#include "support/file_facts.h"
#ifndef _WIN32
#include "support/spawn.h"
#endif
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// One entry that tree_copy must report through TreeCopyError.
struct Expected {
    std::string path;  // relative to the test folder
    // A fragment to be found on the failure's line, not the whole text.
    std::string reason;
};

// Source under <tmp>/src, destination <tmp>/out/dst; `before` and `after`
// describe what <tmp>/out holds, so a destination never created shows too.
struct TreeCase {
    const char* name;
    // The node with the empty path is the source folder itself, which is how a case sets its mode
    // or turns it into a link.
    std::vector<Node> source;
    std::vector<Node> before;
    // Has to be complete: an entry present on disk but not listed here fails the case, as does the
    // reverse.
    std::vector<Node> after;
    // The defaults let a plain case stop after its trees. One that expects entries left out has to
    // fill in the two fields before it, as in "{}, false, {...}".
    std::vector<Expected> failures = {};
    // Keeps the source from being built at all.
    bool source_missing = false;
    // Source entries left out with a trace, relative to the source.
    std::vector<std::string> left_out = {};
};

// What the system says of a missing file.
std::string missing_file_message() {
#ifdef _WIN32
    // Asked of the system rather than written out, since the wording depends on the platform and
    // its language.
    return std::system_category().message(2);  // ERROR_FILE_NOT_FOUND
#else
    return std::strerror(ENOENT);
#endif
}

// Read together, the cases show that one refused entry does not stop its neighbours: file9 still
// arrives when file0 is read-only. A folder that cannot be created is reported once, without its
// content: src/sub is named, src/sub/a is not. A source or destination root that is unfit stops
// the copy before anything is written.
std::vector<TreeCase> tree_cases() {
    return {
        {"NestedTreeIntoMissingParents",
         {dir("", 0755), file("file0", "Frisk\n1\n"), file("undertale.ini", "[General]\n"),
          dir("sub"), file("sub/file8", "late"), dir("sub/deep", 0700),
          file("sub/deep/x", "x", 0600), dir("empty", 0750), file("run.sh", "#!/bin/sh\n", 0755)},
         {},
         {dir("dst", 0755), file("dst/file0", "Frisk\n1\n"),
          file("dst/undertale.ini", "[General]\n"), dir("dst/sub"), file("dst/sub/file8", "late"),
          dir("dst/sub/deep", 0700), file("dst/sub/deep/x", "x", 0600), dir("dst/empty", 0750),
          file("dst/run.sh", "#!/bin/sh\n", 0755)}},
        {"MergesIntoExistingFolders",
         {dir("", 0755), file("file0", "new"), dir("sub"), file("sub/file8", "late")},
         {dir("dst", 0755), file("dst/file0", "old"), file("dst/only_here", "mine"), dir("dst/sub"),
          file("dst/sub/kept", "k")},
         {dir("dst", 0755), file("dst/file0", "new"), file("dst/only_here", "mine"), dir("dst/sub"),
          file("dst/sub/kept", "k"), file("dst/sub/file8", "late")}},
        {"ReadOnlySourceReplacesWritableFile",
         {dir("", 0755), file("file0", "new", 0444)},
         {dir("dst", 0755), file("dst/file0", "old", 0644)},
         {dir("dst", 0755), file("dst/file0", "new", 0444)}},
        {"ReadOnlyDestinationKeptOthersCopied",
         {dir("", 0755), file("file0", "new"), file("file9", "new9")},
         {dir("dst", 0755), file("dst/file0", "old", 0444)},
         {dir("dst", 0755), file("dst/file0", "old", 0444), file("dst/file9", "new9")},
         {{"src/file0", "read-only"}}},
        {"FolderInTheWayOfAFile",
         {dir("", 0755), file("file0", "new"), file("file9", "9")},
         {dir("dst", 0755), dir("dst/file0"), file("dst/file0/x", "x")},
         {dir("dst", 0755), dir("dst/file0"), file("dst/file0/x", "x"), file("dst/file9", "9")},
         {{"src/file0", "is a folder"}}},
        {"FileInTheWayOfAFolder",
         {dir("", 0755), dir("sub"), file("sub/a", "a"), file("file0", "f")},
         {dir("dst", 0755), file("dst/sub", "plain")},
         {dir("dst", 0755), file("dst/sub", "plain"), file("dst/file0", "f")},
         {{"src/sub", "is not"}}},
#ifndef _WIN32  // Wine cannot make symbolic links, Windows has no FIFOs.
        // Nothing is read through a link, and a FIFO would block the copy.
        {"LinksAndSpecialFilesLeftOut",
         {dir("", 0755), file("real", "content", 0640), symlink_to("to_real", "real"), dir("sub"),
          file("sub/a", "a"), symlink_to("to_sub", "sub"), symlink_to("doc", "/usr/share/doc"),
          symlink_to("gone", "nowhere"), fifo("Marrowick.ini"), fifo("sub/file0")},
         {},
         {dir("dst", 0755), file("dst/real", "content", 0640), dir("dst/sub"),
          file("dst/sub/a", "a")},
         {},
         false,
         {"to_real", "to_sub", "doc", "gone", "Marrowick.ini", "sub/file0"}},
        {"LinkLoopLeftOut",
         {dir("", 0755), dir("sub"), file("sub/a", "a"), symlink_to("sub/back", "..")},
         {},
         {dir("dst", 0755), dir("dst/sub"), file("dst/sub/a", "a")},
         {},
         false,
         {"sub/back"}},
        // A link already in the destination is replaced, not written through.
        {"LinkInTheDestinationReplaced",
         {dir("", 0755), file("file0", "new")},
         {dir("elsewhere"), file("elsewhere/file0", "outside"), dir("dst", 0755),
          symlink_to("dst/file0", "../elsewhere/file0")},
         {dir("elsewhere"), file("elsewhere/file0", "outside"), dir("dst", 0755),
          file("dst/file0", "new")}},
#endif
        {"FailuresNamedTogether",
         {dir("", 0755), file("file0", "new"), dir("sub"), file("sub/a", "a"), file("file9", "9")},
         {dir("dst", 0755), file("dst/file0", "old", 0444), file("dst/sub", "plain")},
         {dir("dst", 0755), file("dst/file0", "old", 0444), file("dst/sub", "plain"),
          file("dst/file9", "9")},
         {{"src/file0", "read-only"}, {"src/sub", "is not"}}},
#ifndef _WIN32  // Wine cannot make symbolic links.
        {"SourceIsALink", {symlink_to("", "/usr/share/doc")}, {}, {}, {{"src", "symbolic link"}}},
        {"DestinationIsALink",
         {dir("", 0755), file("file0", "f")},
         {dir("elsewhere"), symlink_to("dst", "elsewhere")},
         {dir("elsewhere"), symlink_to("dst", "elsewhere")},
         {{"out/dst", "not a folder"}}},
#endif
        {"DestinationIsAFile",
         {dir("", 0755), file("file0", "f")},
         {file("dst", "not a folder")},
         {file("dst", "not a folder")},
         {{"out/dst", "not a folder"}}},
        {"MissingSourceCreatesNothing", {}, {}, {}, {{"src", missing_file_message()}}, true},
    };
}

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeCopy : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeCopy, CopiesTreeAndReportsFailures) {
    const TreeCase& c = GetParam();
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path out = tmp.path() / "out";
    if (!c.source_missing) make_tree(src, c.source);
    // With an empty list this leaves <tmp>/out absent, which the check for its existence below
    // relies on.
    make_tree(out, c.before);

    // Stays empty when nothing is thrown, so success and failure go through the same comparison.
    // An exception of another type is not caught here and fails the test.
    std::vector<fs::path> failed;
    std::string message;
    test::TraceTap tap;
    try {
        tree_copy(src, out / "dst");
    } catch (const TreeCopyError& e) {
        failed = e.failed_files;
        message = e.what();
    }
    const std::string traces = tap.out();

    // An exact snapshot also shows that no temporary file was left behind.
    TreeSnapshot got = snapshot(out);
    // The snapshot has an entry for <tmp>/out itself, which the cases do not describe.
    got.erase("");
    EXPECT_EQ(got, snapshot_of(c.after));
    // When `after` is empty, as for a missing source, not even the parent of the destination may
    // have been created.
    EXPECT_EQ(fs::exists(out), !c.after.empty());
    std::vector<fs::path> expected_failed;
    for (const Expected& f : c.failures) {
        // The cases write paths with "/", while the error holds the system's own separators.
        const fs::path full = (tmp.path() / f.path).make_preferred();
        expected_failed.push_back(full);
        // Each failure is on a line of its own: full path, then the reason.
        const std::string line = "\n" + full.string() + ": ";
        // The line break before and the colon after pin the whole path: "src/sub" cannot match a
        // line about "src/sub/a".
        const auto at = message.find(line);
        ASSERT_NE(at, std::string::npos) << message;
        // Cut at the next line break, so that a reason given for another file cannot satisfy this
        // one. On the last line there is no break and the rest is taken whole.
        const std::string rest = message.substr(at + line.size());
        EXPECT_NE(rest.substr(0, rest.find('\n')).find(f.reason), std::string::npos) << message;
    }
    // Both lists are sorted because a directory is read in no particular order.
    std::sort(failed.begin(), failed.end());
    std::sort(expected_failed.begin(), expected_failed.end());
    EXPECT_EQ(failed, expected_failed) << message;
    std::vector<std::string> left_out;
    // Joining an empty name adds the final separator, so that what follows it in a trace line is
    // already the relative path.
    const std::string src_text = (src / "").string();
    for (const std::string& line : lines_of(traces)) {
        const auto at = line.find("): " + src_text);
        // Any other kind of trace fails here, so a case with nothing left out also proves that the
        // copy was silent.
        ASSERT_TRUE(line.starts_with("not copied (") && at != std::string::npos) << line;
        // The 3 skips "): ". A line ending in "): <tmp>/src/sub/back" thus yields "sub/back", with
        // "/" on each platform to match the table.
        left_out.push_back(fs::path(line.substr(at + 3 + src_text.size())).generic_string());
    }
    std::vector<std::string> expected_left_out = c.left_out;
    std::sort(left_out.begin(), left_out.end());
    std::sort(expected_left_out.begin(), expected_left_out.end());
    EXPECT_EQ(left_out, expected_left_out) << traces;
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeCopy, testing::ValuesIn(tree_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Times as the test gives them, to the step the file system keeps.
FileTimes times(std::int64_t accessed_s, std::int64_t accessed_ns, std::int64_t modified_s,
                std::int64_t modified_ns) {
    // Rounds down to the step: with a step of 100, 123'456'789 ns would become 123'456'700.
    // Without this, a coarser file system would fail the exact comparison.
    const auto at = [](std::int64_t s, std::int64_t ns) {
        return s * 1'000'000'000 + ns - ns % file_time_step_ns;
    };
    return {at(accessed_s, accessed_ns), at(modified_s, modified_ns)};
}

// Access and modification times are checked separately, so a failure shows which of the two was
// lost.
void expect_times(const fs::path& p, const FileTimes& t) {
    const FileTimes got = file_times(p);
    EXPECT_EQ(got.accessed_ns, t.accessed_ns) << p;
    EXPECT_EQ(got.modified_ns, t.modified_ns) << p;
}

TEST(TreeCopyTimes, FilesAndFoldersKeepTimesToTheNanosecond) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path dst = tmp.path() / "dst";
    make_tree(src, {dir("", 0750), file("file0", "Frisk"), dir("sub"), file("sub/file9", "Frisk")});
    // Deepest first: writing times of an entry does not touch its folder's.
    const std::vector<std::pair<std::string, FileTimes>> given = {
        {"sub/file9", times(1'000'000'001, 123'456'789, 1'100'000'003, 987'654'321)},
        {"file0", times(1'200'000'005, 1, 1'300'000'007, 999'999'999)},
        {"sub", times(1'400'000'009, 555'555'555, 1'500'000'011, 333'333'333)},
        {"", times(1'600'000'013, 777'777'777, 1'700'000'015, 111'111'111)},
    };
    // The root is used as it is, since joining an empty path would add a separator. The access and
    // modification times given differ throughout, so mixing them up would show.
    for (const auto& [rel, t] : given) set_file_times(rel.empty() ? src : src / rel, t);

    tree_copy(src, dst);

    // Folders are the delicate part: creating an entry changes its folder's modification time, so
    // the copy has to set a folder's times after filling it.
    for (const auto& [rel, t] : given) expect_times(rel.empty() ? dst : dst / rel, t);
#ifndef _WIN32  // Windows folders have no permission bits.
    EXPECT_EQ(fs::status(dst).permissions(), static_cast<fs::perms>(0750));
#endif
}

TEST(TreeCopyTimes, ReplacedFileTakesTheSourceTimes) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path dst = tmp.path() / "dst";
    make_tree(src, {file("file0", "new")});
    make_tree(dst, {file("file0", "old")});
    const FileTimes t = times(1'234'567'890, 13, 1'234'567'891, 17);
    // Times far in the past, so that neither those of the old destination file nor the moment of
    // the copy can pass for them.
    set_file_times(src / "file0", t);

    tree_copy(src, dst);

    // The times are checked before the content is read, because reading may move the access time.
    expect_times(dst / "file0", t);
    EXPECT_EQ(read_file(dst / "file0"), "new");
}

// How a slot's next content is built: its own entries linked, then the live
// files copied over them. The slot's files must come out untouched.
TEST(TreeCopyLinked, SharesEveryEntryAndNeverWritesIntoTheSource) {
    TempDir tmp;
    const fs::path slot = tmp.path() / "slot";
    const fs::path live = tmp.path() / "live";
    const fs::path next = tmp.path() / "next";
    // file0 and sub/file8 will be replaced by live files, and only_in_slot has no counterpart
    // there, so the result must mix both sources.
    std::vector<Node> slot_nodes = {dir("", 0755), file("file0", "old"),
                                    file("only_in_slot", "kept"), dir("sub"),
                                    file("sub/file8", "old8")};
#ifndef _WIN32  // Wine cannot make symbolic links, Windows has no FIFOs.
    // A plain copy leaves links and FIFOs out with a trace; the linking copy must carry them over.
    slot_nodes.push_back(symlink_to("doc", "/usr/share/doc"));
    slot_nodes.push_back(fifo("pipe"));
#endif
    make_tree(slot, slot_nodes);
    make_tree(live, {dir("", 0755), file("file0", "new"), dir("sub"), file("sub/file8", "new8")});
    const TreeSnapshot slot_before = snapshot(slot);

    test::TraceTap tap;
    // Hard links cannot cross file systems; both folders lie in the same temporary one.
    tree_copy(slot, next, {.flush = true, .link_files = true});
    EXPECT_EQ(snapshot(next), slot_before);
    // Two names, one in the slot and one in the next folder, for a single file: proof that it was
    // linked and not duplicated.
    EXPECT_EQ(link_count(slot / "only_in_slot"), 2u);
    EXPECT_TRUE(fs::equivalent(slot / "sub" / "file8", next / "sub" / "file8"));
    // At this point both trees share their files. The copy must put a new file in place of each
    // name, since writing into the existing one would change the slot as well.
    tree_copy(live, next, {.flush = true});
    const std::string traces = tap.out();

    // Fails if the live content was written through a shared file.
    EXPECT_EQ(snapshot(slot), slot_before);
    EXPECT_EQ(read_file(next / "file0"), "new");
    EXPECT_EQ(read_file(next / "sub" / "file8"), "new8");
    EXPECT_EQ(read_file(next / "only_in_slot"), "kept");
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(next / "doc"));
#endif
    // Covers both passes: the link and the FIFO were carried over, so neither was reported as left
    // out.
    EXPECT_EQ(traces, "");
}

TEST(TreeState, ChangesWithAnyWriteAndNotWithReading) {
    TempDir tmp;
    const fs::path root = tmp.path() / "live";
    make_tree(root, {file("file0", "Frisk"), dir("sub"), file("sub/file9", "9")});
    const std::optional<TreeState> settled = settled_tree_state(root);
    // The result can be empty, so it is checked before the reference below is bound to its value.
    ASSERT_TRUE(settled);
    const TreeState& before = *settled;
    read_file(root / "sub" / "file9");
    // Copying reads each file and must leave the state alone; otherwise comparing the states
    // around a copy would always report a change.
    tree_copy(root, tmp.path() / "copy");
    EXPECT_EQ(tree_state(root), before);

    // Same size, same modification time set back: the change time still moves.
    const auto time = fs::last_write_time(root / "file0");
    // Again five bytes, so the size gives nothing away.
    write_file(root / "file0", "Chara");
    fs::last_write_time(root / "file0", time);
    EXPECT_NE(tree_state(root), before);
    // A fresh starting point, so that the difference found next can come only from the new file.
    const std::optional<TreeState> rewritten = settled_tree_state(root);
    ASSERT_TRUE(rewritten);
    // An empty file in a subfolder adds no bytes, yet the tree has changed.
    write_file(root / "sub" / "new", "");
    EXPECT_NE(tree_state(root), *rewritten);
}

// A game held up between truncating its save and writing it leaves the tree
// unchanged for a moment: the state to compare with is taken only once the
// tree has been quiet for the settle time, so such a pause is not taken for
// the end of the save.
TEST(TreeState, IsTakenOnlyOnceTheTreeHasBeenQuietForTheSettleTime) {
    TempDir tmp;
    const fs::path root = tmp.path() / "live";
    make_tree(root, {file("file0", "Frisk\n2\n")});
    // Leaves file0 at zero bytes, like a game that has truncated its save and not yet written it.
    write_file(root / "file0", "");  // the rest is still to come
    const std::optional<TreeState> settled = settled_tree_state(root);
    // Read right after the return and from the platform's file clock, so that it can be compared
    // with the change time of a file.
    const std::int64_t returned_at = platform::file_clock_now_ns();
    ASSERT_TRUE(settled);
    // The gap between the last change and the return must be at least the settle time. Were that
    // 50 ms, a file changed at 1000 ms could not give a state before 1050 ms.
    EXPECT_GE(returned_at - settled->at("file0").changed_ns,
              std::chrono::nanoseconds(settle_time).count());
}

}  // namespace

namespace {

EntryState changed_at(std::int64_t ns) {
    EntryState e;
    e.changed_ns = ns;
    return e;
}

}  // namespace

// Whether the tree has been quiet long enough is read from its change times
// and the clock, so that nobody waits to find out.
TEST(QuietWait, ComesFromTheNewestChangeAndTheClock) {
    constexpr std::int64_t ms = 1000000;
    constexpr std::int64_t now = 1000000 * ms;
    constexpr std::int64_t tick = 4 * ms;
    struct Case {
        const char* name;
        std::vector<std::int64_t> changes;
        std::int64_t quiet;
        std::int64_t wait;
    };
    const Case cases[] = {
        {"all older than the quiet time", {now - 900 * ms, now - 300 * ms}, 250 * ms, 0},
        {"just as old as the quiet time", {now - 250 * ms}, 250 * ms, 0},
        {"one changed 100 ms ago", {now - 900 * ms, now - 100 * ms}, 250 * ms, 150 * ms + tick},
        {"changed in this very tick", {now}, 250 * ms, 250 * ms + tick},
        {"a quiet time shorter than a tick lasts a tick", {now - 2 * ms}, 1, 2 * ms + 1 + tick},
        // Fine-grained file times run ahead of the coarse clock.
        {"stamped a little ahead of the clock", {now + 6 * ms}, 250 * ms, 256 * ms + tick},
        {"no quiet time asked for", {now}, 0, 0},
        // A clock set back an hour after the last save: that save's times are
        // ahead of it and say nothing of their age; a file written since does.
        {"clock set back, nothing written since", {now + 3600000 * ms}, 250 * ms, 0},
        {"clock set back, a file written since",
         {now + 3600000 * ms, now - 50 * ms},
         250 * ms,
         200 * ms + tick},
    };
    for (const Case& c : cases) {
        TreeState state;
        for (std::size_t i = 0; i < c.changes.size(); ++i)
            state[std::to_string(i)] = changed_at(c.changes[i]);
        EXPECT_EQ(quiet_wait_ns(state, now, c.quiet, tick), c.wait) << c.name;
    }
}

// A file some open file can write is never taken as finished: the system
// says so whoever holds it, this process or another.
TEST(WritingNow, IsSeenWhileAnyOpenFileCanWriteIt) {
    TempDir tmp;
    const fs::path root = tmp.path() / "live";
    make_tree(root, {file("file0", "Frisk\n1\n")});
    std::error_code ec;
    const platform::Folder folder = platform::Folder::open(root, ec);
    ASSERT_TRUE(folder) << ec.message();
    using Writing = platform::Folder::Writing;
    {
        std::ofstream out(root / "file0", std::ios::binary | std::ios::app);
        out << "half";
        out.flush();
        const Writing held = folder.writing("file0");
        if (held == Writing::unknown) GTEST_SKIP() << "this file system cannot tell";
        EXPECT_EQ(held, Writing::yes);
        EXPECT_EQ(stillness(root, std::chrono::nanoseconds(0)).state, std::nullopt);
    }
    EXPECT_EQ(folder.writing("file0"), Writing::no) << "closed";
    {
        std::ifstream in(root / "file0", std::ios::binary);
        EXPECT_EQ(folder.writing("file0"), Writing::no) << "open for reading only";
        EXPECT_NE(stillness(root, std::chrono::nanoseconds(0)).state, std::nullopt);
    }
    EXPECT_EQ(folder.writing("gone"), Writing::no);
#ifndef _WIN32  // a child process killed at once
    {
        Child writer({.argv = {"sh", "-c", "exec 3>>\"$0\"; echo ready; exec sleep 60",
                               (root / "file0").string()},
                      .pipe_fd = 1});
        ASSERT_EQ(writer.read_pipe(std::chrono::seconds(30), true), "ready\n");
        EXPECT_EQ(folder.writing("file0"), Writing::yes) << "held by another process";
        writer.end(SIGKILL);
    }
    EXPECT_EQ(folder.writing("file0"), Writing::no) << "once the other process has gone";
#endif
}

// A tree changed a moment ago is not still yet, and says how long to wait;
// once that is over it is, without anyone having slept in the check.
TEST(Stillness, ComesOnceTheQuietTimeHasPassedSinceTheLastChange) {
    TempDir tmp;
    const fs::path root = tmp.path() / "live";
    make_tree(root, {file("file0", "Frisk\n1\n")});
    const std::chrono::nanoseconds quiet = std::chrono::hours(1);
    const Stillness now = stillness(root, quiet);
    EXPECT_EQ(now.state, std::nullopt);
    EXPECT_GT(now.wait, std::chrono::minutes(59));
    EXPECT_LE(now.wait, quiet + std::chrono::seconds(1));

    std::optional<TreeState> still;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(still = stillness(root, std::chrono::milliseconds(50)).state) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still_as(root, *still));
    write_file(root / "file0", "Frisk\n2\n");
    EXPECT_FALSE(still_as(root, *still));
}
