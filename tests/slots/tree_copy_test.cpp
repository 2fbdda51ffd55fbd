#include "slots/tree_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "support/temp_home.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

struct Expected {
    std::string path;  // relative to the test folder
    std::string reason;
};

// Source under <tmp>/src, destination <tmp>/out/dst; `before` and `after`
// describe what <tmp>/out holds, so a destination never created shows too.
struct TreeCase {
    const char* name;
    std::vector<Node> source;
    std::vector<Node> before;
    std::vector<Node> after;
    std::vector<Expected> failures = {};
    bool source_missing = false;
};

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
        {"LinksCopiedAsWhatTheyPointTo",
         {dir("", 0755), file("real", "content", 0640), symlink_to("to_real", "real"), dir("sub"),
          file("sub/a", "a"), symlink_to("to_sub", "sub")},
         {},
         {dir("dst", 0755), file("dst/real", "content", 0640), file("dst/to_real", "content", 0640),
          dir("dst/sub"), file("dst/sub/a", "a"), dir("dst/to_sub"), file("dst/to_sub/a", "a")}},
        {"LinkLoopFailsWithoutEndlessCopy",
         {dir("", 0755), dir("sub"), file("sub/a", "a"), symlink_to("sub/back", "..")},
         {},
         {dir("dst", 0755), dir("dst/sub"), file("dst/sub/a", "a")},
         {{"src/sub/back", "links back"}}},
        {"FailuresNamedTogether",
         {dir("", 0755), file("file0", "new"), symlink_to("gone", "nowhere"), file("file9", "9")},
         {dir("dst", 0755), file("dst/file0", "old", 0444)},
         {dir("dst", 0755), file("dst/file0", "old", 0444), file("dst/file9", "9")},
         {{"src/file0", "read-only"}, {"src/gone", std::strerror(ENOENT)}}},
        {"SourceThatCannotBeReadMidCopy",
         // Opens as a regular file, then fails on the first read: exercises
         // the clean-up of a temporary file already created.
         {dir("", 0755), file("file0", "f"), symlink_to("mem", "/proc/self/mem")},
         {},
         {dir("dst", 0755), file("dst/file0", "f")},
         {{"src/mem", "cannot be copied"}}},
        {"DestinationIsAFile",
         {dir("", 0755), file("file0", "f")},
         {file("dst", "not a folder")},
         {file("dst", "not a folder")},
         {{"out/dst", "not a folder"}}},
        {"MissingSourceCreatesNothing", {}, {}, {}, {{"src", std::strerror(ENOENT)}}, true},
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
    make_tree(out, c.before);

    std::vector<fs::path> failed;
    std::string message;
    try {
        tree_copy(src, out / "dst");
    } catch (const TreeCopyError& e) {
        failed = e.failed_files;
        message = e.what();
    }

    // An exact snapshot also shows that no temporary file was left behind.
    TreeSnapshot got = snapshot(out);
    got.erase("");
    EXPECT_EQ(got, snapshot_of(c.after));
    EXPECT_EQ(fs::exists(out), !c.after.empty());
    std::vector<fs::path> expected_failed;
    for (const Expected& f : c.failures) {
        const fs::path full = tmp.path() / f.path;
        expected_failed.push_back(full);
        // Each failure is on a line of its own: full path, then the reason.
        const std::string line = "\n" + full.string() + ": ";
        const auto at = message.find(line);
        ASSERT_NE(at, std::string::npos) << message;
        const std::string rest = message.substr(at + line.size());
        EXPECT_NE(rest.substr(0, rest.find('\n')).find(f.reason), std::string::npos) << message;
    }
    std::sort(failed.begin(), failed.end());
    std::sort(expected_failed.begin(), expected_failed.end());
    EXPECT_EQ(failed, expected_failed) << message;
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeCopy, testing::ValuesIn(tree_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Times {
    timespec atime;
    timespec mtime;
};

void set_times(const fs::path& p, const Times& t) {
    const timespec both[2] = {t.atime, t.mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), both, 0), 0) << p;
}

void expect_times(const fs::path& p, const Times& t) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_atim.tv_sec, t.atime.tv_sec) << p;
    EXPECT_EQ(st.st_atim.tv_nsec, t.atime.tv_nsec) << p;
    EXPECT_EQ(st.st_mtim.tv_sec, t.mtime.tv_sec) << p;
    EXPECT_EQ(st.st_mtim.tv_nsec, t.mtime.tv_nsec) << p;
}

TEST(TreeCopyTimes, FilesAndFoldersKeepTimesToTheNanosecond) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path dst = tmp.path() / "dst";
    make_tree(src, {dir("", 0750), file("file0", "Frisk"), dir("sub"), file("sub/file9", "Frisk")});
    // Deepest first: writing times of an entry does not touch its folder's.
    const std::vector<std::pair<std::string, Times>> times = {
        {"sub/file9", {{1'000'000'001, 123'456'789}, {1'100'000'003, 987'654'321}}},
        {"file0", {{1'200'000'005, 1}, {1'300'000'007, 999'999'999}}},
        {"sub", {{1'400'000'009, 555'555'555}, {1'500'000'011, 333'333'333}}},
        {"", {{1'600'000'013, 777'777'777}, {1'700'000'015, 111'111'111}}},
    };
    for (const auto& [rel, t] : times) set_times(rel.empty() ? src : src / rel, t);

    tree_copy(src, dst);

    for (const auto& [rel, t] : times) expect_times(rel.empty() ? dst : dst / rel, t);
    EXPECT_EQ(fs::status(dst).permissions(), static_cast<fs::perms>(0750));
}

TEST(TreeCopyTimes, ReplacedFileTakesTheSourceTimes) {
    TempDir tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path dst = tmp.path() / "dst";
    make_tree(src, {file("file0", "new")});
    make_tree(dst, {file("file0", "old")});
    const Times t = {{1'234'567'890, 13}, {1'234'567'891, 17}};
    set_times(src / "file0", t);

    tree_copy(src, dst);

    expect_times(dst / "file0", t);
    EXPECT_EQ(read_file(dst / "file0"), "new");
}

}  // namespace
