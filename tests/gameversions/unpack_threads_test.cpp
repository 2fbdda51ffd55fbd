// The extraction shares the files out between threads: the result is the one
// of writing the members in order, and one thread's failure (or an abandon)
// stops them all and leaves nothing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "gameversions/listing.h"
#include "gameversions/unpack.h"
#include "gameversions/zip_maker.h"
#include "platform/files.h"
#ifndef _WIN32
#include "support/scratch_fs.h"
#endif
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace marrowick {
namespace {

using test::ZipMember;

// Gives the member `name` a wrong checksum in both of its headers; the other
// members keep theirs.
void break_checksum_of(const fs::path& archive, const std::string& name) {
    std::string bytes = test::read_file(archive);
    int patched = 0;
    const auto name_at = [&](std::size_t at, std::size_t length_at, std::size_t name_offset) {
        const std::size_t length = static_cast<unsigned char>(bytes[at + length_at]) |
                                   static_cast<unsigned char>(bytes[at + length_at + 1]) << 8;
        return bytes.compare(at + name_offset, length, name) == 0 && length == name.size();
    };
    for (std::size_t at : test::records(bytes, 3, 4))
        if (name_at(at, 26, 30)) test::put_u32(bytes, at + 14, 0x12345678), ++patched;
    for (std::size_t at : test::records(bytes, 1, 2))
        if (name_at(at, 28, 46)) test::put_u32(bytes, at + 16, 0x12345678), ++patched;
    ASSERT_EQ(patched, 2) << name;
    test::write_file(archive, bytes);
}

#ifndef _WIN32  // Windows files have no execute bit.
unsigned mode_of(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777;
}
#endif

class UnpackThreads : public testing::Test {
  protected:
    test::TempDir dir;
    const fs::path archive = dir.path() / "temp.zip";
    const fs::path dest = dir.path() / "versions";

    void SetUp() override {
        test::write_file(dest / "v1.08/mods/mine.txt", "keep me");
        test::write_file(dest / "other/UNDERTALE.exe", "untouched");
    }
};

TEST_F(UnpackThreads, ManyMembersEndAsIfWrittenInOrder) {
    // Sizes from empty to several reads, deflated or not, in nested folders;
    // some paths given twice (the later wins), one executable.
    std::mt19937 random(7);
    std::string letters(1 << 20, ' ');
    for (char& c : letters) c = static_cast<char>('a' + random() % 3);
    std::vector<ZipMember> members;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "v1.08/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) +
                                 "/f" + std::to_string(i % 120);
        const std::size_t size = random() % 8 == 0 ? random() % (600 << 10) : random() % 200;
        const std::string content = letters.substr(random() % (letters.size() - size), size);
        ZipMember m{name, content};
        m.deflate = i % 2 == 0;
        members.push_back(m);
        expected[name] = content;
    }
    members.push_back(test::file_member("v1.08/UNDERTALE.exe", "game", 0100755));
    expected["v1.08/UNDERTALE.exe"] = "game";
    test::make_zip(archive, members);

    extract_archive(archive, dest);

    std::set<std::string> want = {"other/", "other/UNDERTALE.exe = untouched", "v1.08/",
                                  "v1.08/mods/", "v1.08/mods/mine.txt = keep me"};
    for (const auto& [name, content] : expected) {
        want.insert(name + " = " + content);
        for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path())
            want.insert(p.string() + "/");
    }
    EXPECT_EQ(test::listing(dest), want);
#ifndef _WIN32
    EXPECT_EQ(mode_of(dest / "v1.08/UNDERTALE.exe") & 0100, 0100u);
#endif
}

// A large member keeps one thread busy while another reaches a broken one.
std::vector<ZipMember> large_and_small(std::size_t large) {
    std::vector<ZipMember> members;
    ZipMember big{"v1.08/data.win", std::string(large, '\0')};
    big.deflate = true;
    members.push_back(big);
    for (int i = 0; i < 20; ++i)
        members.push_back({"v1.08/mus/m" + std::to_string(i), std::string(100 + i, 'm')});
    return members;
}

TEST_F(UnpackThreads, ABrokenMemberStopsTheOtherThreadAndLeavesNothing) {
    const auto before = test::listing(dest);
#ifdef _WIN32
    // Under Wine starting threads and deleting the staging cost more: a larger
    // member keeps what the stop saves well above them.
    const std::size_t large = 256u << 20;
#else
    const std::size_t large = 64u << 20;
#endif
    test::make_zip(archive, large_and_small(large));

    // The large member whole, when nothing fails.
    extract_archive(archive, dest);
    ASSERT_EQ(fs::file_size(dest / "v1.08/data.win"), large);
    fs::remove_all(dest / "v1.08/data.win");
    fs::remove_all(dest / "v1.08/mus");

    break_checksum_of(archive, "v1.08/mus/m7");
    // The large member's file, caught by a hard link while it is written in
    // the staging folder: what its thread wrote stays there to be measured
    // once the failed extraction has removed the staging folder. A try that
    // misses it (the failure came first) is made again.
    const fs::path caught = dir.path() / "caught data.win";
    for (int attempt = 0; attempt < 50 && !fs::exists(caught); ++attempt) {
        std::atomic<bool> ended{false};
        std::thread catcher([&] {
            while (!ended) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(dest, ec))
                    if (platform::is_temporary_name(e.path().filename().string()))
                        fs::create_hard_link(e.path() / "v1.08/data.win", caught, ec);
                if (fs::exists(caught, ec)) return;
            }
        });
        try {
            extract_archive(archive, dest);
            ADD_FAILURE() << "a broken member was extracted";
        } catch (const std::runtime_error& e) {
            // The failure reported is the broken member's, not the stop it caused.
            EXPECT_NE(std::string(e.what()).find("v1.08/mus/m7"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
        }
        ended = true;
        catcher.join();
        EXPECT_EQ(test::listing(dest), before);
    }
    // The thread on the large member stopped instead of finishing it.
    ASSERT_TRUE(fs::exists(caught)) << "the large member was never seen being written";
    EXPECT_LT(fs::file_size(caught), large);
}

TEST_F(UnpackThreads, AbandonStopsEveryThreadAndLeavesNothing) {
    const auto before = test::listing(dest);
    // Two large members, one for each thread.
    std::vector<ZipMember> members = large_and_small(48u << 20);
    ZipMember second{"v1.08/data2.win", std::string(48u << 20, '\1')};
    second.deflate = true;
    members.push_back(second);
    test::make_zip(archive, members);

    std::atomic<bool> abandon{false};
    std::thread abandoner([&] {
        // Once both large files are being written, in the staging folder.
        const auto both_begun = [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dest, ec))
                if (platform::is_temporary_name(e.path().filename().string()))
                    return fs::exists(e.path() / "v1.08/data.win") &&
                           fs::exists(e.path() / "v1.08/data2.win");
            return false;
        };
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && !both_begun()) std::this_thread::sleep_for(100us);
        abandon = true;
    });
    EXPECT_THROW(extract_archive(archive, dest, &abandon), std::runtime_error);
    abandoner.join();
    EXPECT_EQ(test::listing(dest), before);
}

#ifndef _WIN32  // The full disk is a tmpfs mounted for the test.
TEST_F(UnpackThreads, ADiskThatFillsWhileBothThreadsWriteLeavesNothing) {
    test::ScratchFs disk(12 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path versions = disk.path() / "versions";
    test::write_file(versions / "v1.06/UNDERTALE.exe", "installed");
    const auto before = test::listing(versions);
    // The sizes announced fit; the pages of the many small files do not.
    std::vector<ZipMember> members = large_and_small(6u << 20);
    for (int i = 0; i < 2000; ++i)
        members.push_back({"v1.08/sprites/s" + std::to_string(i), std::string(64, 's')});
    test::make_zip(archive, members);

    try {
        extract_archive(archive, versions);
        FAIL() << "extracted more than the disk holds";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(test::listing(versions), before);
}
#endif

}  // namespace
}  // namespace marrowick
