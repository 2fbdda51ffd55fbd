// An extraction killed after each of its folder steps and at many instants
// between: each folder of the versions folder is
// as before or as after, never half made, and the next run cleans up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "gameversions/listing.h"
#include "gameversions/unpack.h"
#include "gameversions/zip_maker.h"
#include "platform/files.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

using Listing = std::set<std::string>;

// Starts the extraction in a child and returns once it has begun, so that
// the delays count from there rather than from the child's start-up. The
// child writes its crash points to `instants`, and kills itself at the one
// `kill_at` names (see crash_points.h).
pid_t start_child(const fs::path& archive, const fs::path& dest, bool plain_renames,
                  const fs::path& instants = {}, const std::string& kill_at = {}) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!instants.empty()) ::setenv("MARROWICK_TEST_INSTANTS", instants.c_str(), 1);
        if (!kill_at.empty()) ::setenv("MARROWICK_TEST_KILL_AT", kill_at.c_str(), 1);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(UNPACK_CHILD_PATH, UNPACK_CHILD_PATH, archive.c_str(), dest.c_str(),
                plain_renames ? "--plain-renames" : static_cast<char*>(nullptr),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(out[0]);
    return pid;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The listing split by top-level name: one entry per version folder. The
// temporary entries a kill leaves are left out: no list shows them.
std::map<std::string, Listing> by_folder(const Listing& all) {
    std::map<std::string, Listing> out;
    for (const std::string& line : all) {
        const auto slash = line.find('/');
        const auto name = line.substr(0, std::min(slash, line.find(' ')));
        if (!platform::is_temporary_name(name)) out[name].insert(line);
    }
    return out;
}

Listing without_temporaries(const Listing& all) {
    Listing out;
    for (auto& [name, lines] : by_folder(all)) out.insert(lines.begin(), lines.end());
    return out;
}

class UnpackKilled : public testing::Test {
  protected:
    test::TempDir dir;
    const fs::path archive = dir.path() / "temp.zip";
    const fs::path versions = dir.path() / "versions";

    void SetUp() override {
        // Enough files that the extraction takes a while to kill it in.
        std::vector<test::ZipMember> members = {{"v1.08/UNDERTALE.exe", "new game"},
                                                {"v1.08/data/f0", "new f0"}};
        for (int i = 1; i < 120; ++i) {
            members.push_back({"v1.08/data/f" + std::to_string(i),
                               std::string(3000, static_cast<char>('a' + i % 26))});
            members.push_back({"v2.0/data/f" + std::to_string(i),
                               std::string(3000, static_cast<char>('A' + i % 26))});
        }
        test::make_zip(archive, members);
    }

    // The versions folder before each run: v1.08 installed with a file of
    // the user's own, which the archive merges with, and another version.
    void make_before() {
        fs::remove_all(versions);
        test::write_file(versions / "v1.08/UNDERTALE.exe", "old game");
        test::write_file(versions / "v1.08/data/f0", "old f0");
        test::write_file(versions / "v1.08/mods/mine.txt", "keep me");
        test::write_file(versions / "other/UNDERTALE.exe", "untouched");
    }
};

// Where the file system cannot exchange two names, a folder is put in place
// by two renames: between them it is missing until the next start puts the
// old one back.
TEST_F(UnpackKilled, EachFolderIsAsBeforeOrAsAfterAndTheNextRunCleansUp) {
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain renames" : "names exchanged");
        make_before();
        const auto before = by_folder(test::listing(versions));
        const fs::path instants = dir.path() / "instants";
        const pid_t first = start_child(archive, versions, plain, instants);
        ASSERT_GT(first, 0);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_child(first), 0);
        const auto full_run = std::chrono::steady_clock::now() - started;
        const Listing after_all = test::listing(versions);
        auto after = by_folder(after_all);
        ASSERT_EQ(after.size(), 3u);
        ASSERT_EQ(after_all, without_temporaries(after_all)) << "the staging folder was left";
        ASSERT_EQ(after["v1.08"].count("v1.08/mods/mine.txt = keep me"), 1u);
        ASSERT_EQ(after["v1.08"].count("v1.08/data/f0 = new f0"), 1u);

        // After each step that puts a folder in place or deletes one (the
        // files themselves are written by several threads at once), then from
        // at once to past the end in even steps.
        std::vector<std::string> steps;
        {
            std::ifstream lines(instants);
            for (std::string line; std::getline(lines, line);) steps.push_back(line);
        }
        std::vector<std::string> cuts;
        for (std::size_t k = 0; k < steps.size(); ++k)
            if (k == 0 || steps[k] != steps[k - 1]) cuts.push_back(std::to_string(k + 1));
        ASSERT_FALSE(cuts.empty()) << "the extraction passed no crash point";
        const int kills = 24;
        std::map<std::string, int> seen;  // how the kills landed, for the log
        for (std::size_t i = 0; i < cuts.size() + kills; ++i) {
            const bool named = i < cuts.size();
            SCOPED_TRACE(named ? "a kill after \"" + steps[std::stoul(cuts[i]) - 1] + "\""
                               : "kill " + std::to_string(i - cuts.size()));
            make_before();
            const pid_t pid = start_child(archive, versions, plain, {}, named ? cuts[i] : "");
            ASSERT_GT(pid, 0);
            if (!named) {
                std::this_thread::sleep_for(full_run * int(i - cuts.size()) / (kills - 3));
                ::kill(pid, SIGKILL);
            }
            wait_child(pid);

            const Listing killed = test::listing(versions);
            // The next run cleans up and changes nothing it should not.
            platform::clean_temporaries(versions);
            const Listing cleaned = test::listing(versions);
            if (!plain) {
                EXPECT_EQ(cleaned, without_temporaries(killed));
            }
            auto folders = by_folder(cleaned);
            for (const auto& [name, content] : folders)
                EXPECT_TRUE(before.count(name) || after.count(name)) << "unexpected " << name;
            std::string landed;
            for (const auto& [name, content] : after) {
                const Listing was = before.count(name) ? before.at(name) : Listing{};
                const bool as_before = folders[name] == was;
                const bool as_after = folders[name] == content;
                EXPECT_TRUE(as_before || as_after) << name << " is neither as before nor as after";
                landed += name + (as_after && !as_before ? " new, " : " old, ");
            }
            ++seen[landed];

            // And installs.
            extract_archive(archive, versions);
            EXPECT_EQ(test::listing(versions), after_all);
        }
        for (const auto& [landed, count] : seen)
            std::printf("  %2d kills left %s\n", count, landed.c_str());
    }
}

}  // namespace
}  // namespace marrowick
