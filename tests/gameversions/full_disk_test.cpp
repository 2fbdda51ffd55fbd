// Downloads and extractions on a disk that is, or becomes, full.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gameversions/install.h"
#include "gameversions/listing.h"
#include "gameversions/unpack.h"
#include "gameversions/zip_maker.h"
#include "launcher/settings.h"
#include "support/https_server.h"
#include "support/release_server.h"
#include "support/scratch_fs.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

using test::HttpsServer;
using Set = std::set<std::string>;

const std::string release = test::release_path("v1.08");

// A small disk of its own for each test, with v1.06 already installed. The disk is declared first
// because the two paths are built from where it is mounted.
class FullDisk : public testing::Test {
  protected:
    test::ScratchFs disk{4 << 20};
    fs::path home = disk.path() / "home";
    fs::path versions = home / "versions";

    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, so nothing is written when
        // the small disk is not there to hold it.
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        test::write_file(versions / "v1.06/UNDERTALE.exe", "installed");
    }

    // An install of tag v1.08 from `server`; the failure's message, or "".
    std::string install(const HttpsServer& server) {
        Settings settings;
        test::download_from(settings, server);
        // Filled by position, so the order must follow the fields of InstallJob. The save folders,
        // which come last, are left out here; InstallReserve passes them.
        const InstallJob job{"Pacifist",
                             "v1.08",
                             home,
                             versions,
                             settings.web_base_url,
                             settings.download_repository,
                             settings.ca_file};
        const InstallEvents events{[](const ProgressView&) {}, [] {}};
        const std::atomic<bool> abandon = false;
        test::TraceTap quiet;
        // The message is handed back rather than checked here. An install that succeeds gives "",
        // in which the callers' searches find nothing, so an unexpected success fails the test
        // too.
        try {
            install_version(job, events, abandon);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    Set others() const { return {"v1.06/", "v1.06/UNDERTALE.exe = installed"}; }
};

// With 3,000,000 bytes free the body is 2,000,000: one copy fits, the two together would need
// 4,000,000.
TEST_F(FullDisk, AnArchiveThatCannotFitIsRefusedBeforeAByteIsWritten) {
    // Fits the disk once, but not as temp.zip and unpacked beside it.
    const std::string body(disk.free_bytes() * 2 / 3, 'z');
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release, [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/zip");
        });
    });
    const std::uint64_t free_before = disk.free_bytes();
    const std::string failure = install(server);
    EXPECT_NE(failure.find("does not fit"), std::string::npos) << failure;
    EXPECT_NE(failure.find("bytes free"), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    EXPECT_EQ(test::listing(versions), others());
    // The free bytes also reveal room held outside the versions folder, or by a file that has lost
    // its name but is still open.
    EXPECT_EQ(disk.free_bytes(), free_before);
}

TEST_F(FullDisk, ADiskThatFillsDuringTheDownloadFailsAndGetsItsRoomBack) {
    // Two copies make 1,200,000 bytes, well within the 4 MiB disk, so the check made beforehand
    // lets the download start and the failure has to come from a write.
    const std::string body(600'000, 'z');
    // Set by the filler thread and read by the server's, hence atomic.
    std::atomic<bool> filled = false;
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release, [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/zip",
                                     [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The first call sends 100,000 bytes. The provider is
                                         // then called again at offset 100,000, where it holds
                                         // back the other 500,000 until the disk is full.
                                         if (offset == 0) return sink.write(body.data(), 100'000);
                                         // At most 1000 waits of 10 ms, about ten seconds, so a
                                         // filler that never finishes cannot hang the server.
                                         for (int i = 0; i < 1000 && !filled; ++i)
                                             std::this_thread::sleep_for(10ms);
                                         return sink.write(body.data() + offset,
                                                           body.size() - offset);
                                     });
        });
    });
    std::thread filler([&] {
        // Once the download has begun, something else takes the rest.
        for (int i = 0; i < 1000 && !fs::exists(home / "temp.zip"); ++i)
            std::this_thread::sleep_for(10ms);
        // The filler lies outside the home, so it does not show in the listing of the versions.
        disk.fill(disk.path() / "filler");
        filled = true;
    });
    const std::string failure = install(server);
    // Joined before the locals it holds by reference go; destroying a thread that is still
    // joinable would end the program.
    filler.join();
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_NE(failure.find("temp.zip"), std::string::npos) << failure;
    // The filler still occupies the disk, so the free bytes cannot be compared with those before.
    // That temp.zip is gone is what shows its room was given back.
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    EXPECT_EQ(test::listing(versions), others());
}

TEST_F(FullDisk, AnExtractionThatRunsOutOfRoomLeavesTheVersionsAsTheyWere) {
    // Each small file takes a whole page of the disk: the sizes the archive
    // announces fit, the pages do not.
    std::vector<test::ZipMember> members;
    // The contents add up to 200,000 bytes, but with pages of 4096 bytes the files take 8,192,000,
    // about twice the disk. They lie under v1.06, the folder already installed, so the listing
    // also shows that it gained none of them.
    for (int i = 0; i < 2000; ++i)
        members.push_back({"v1.06/data/f" + std::to_string(i), std::string(100, 'a')});
    const std::string archive = test::zip_bytes(members);
    HttpsServer server([&](httplib::Server& s) {
        s.Get(release, [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/zip");
        });
    });
    const std::uint64_t free_before = disk.free_bytes();
    const std::string failure = install(server);
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    EXPECT_EQ(test::listing(versions), others());
    EXPECT_EQ(disk.free_bytes(), free_before);
}

TEST_F(FullDisk, AnExtractionOutOfFilesLeavesTheVersionsAsTheyWere) {
    // Room for 4 MiB but for only 40 files, so that the count runs out long before the bytes do.
    test::ScratchFs few_files(4 << 20, 40);
    const fs::path dest = few_files.path() / "versions";
    test::write_file(dest / "v1.06/UNDERTALE.exe", "installed");
    // The archive has no such file: it stands for what the player added, which a failed merge must
    // not lose.
    test::write_file(dest / "v1.06/mods/mine.txt", "mine");
    const auto before = test::listing(dest);
    std::vector<test::ZipMember> members;
    for (int i = 0; i < 60; ++i) members.push_back({"v1.06/f" + std::to_string(i), "x"});
    // Kept on the other disk, so that the archive does not use up one of the 40 files.
    const fs::path archive = disk.path() / "many.zip";
    test::make_zip(archive, members);

    try {
        extract_archive(archive, dest);
        // FAIL records the failure and returns from the test, so the listing below is compared
        // only after a throw.
        FAIL() << "extracted more files than the disk holds";
    } catch (const std::exception& e) {
        // The system reports a disk out of files with the same error as one out of bytes.
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(test::listing(dest), before);
}

// The saves' disk keeps install_reserve_bytes free: an install that would
// leave less is refused before a byte is written, and the saves get their room.
class InstallReserve : public testing::Test {
  protected:
    // Must hold more than half of install_reserve_bytes: the tests subtract that half from the
    // free bytes to size their games.
    test::ScratchFs disk{96 << 20};
    fs::path home = disk.path() / "home";
    fs::path versions = home / "versions";
    fs::path saves = home / "saves";
    test::TempDir elsewhere;  // another disk

    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
        fs::create_directories(saves);
        test::write_file(versions / "v1.06/UNDERTALE.exe", "installed");
    }

    // An install of v1.08 from `server` whose saves lie in `save_folders`;
    // how it ended.
    struct Ended {
        bool refused = false;
        std::string failure;
    };
    Ended install(const HttpsServer& server, std::vector<fs::path> save_folders) {
        Settings settings;
        test::download_from(settings, server);
        const InstallJob job{"Pacifist",
                             "v1.08",
                             home,
                             versions,
                             settings.web_base_url,
                             settings.download_repository,
                             settings.ca_file,
                             std::move(save_folders)};
        const InstallEvents events{[](const ProgressView&) {}, [] {}};
        const std::atomic<bool> abandon = false;
        test::TraceTap quiet;
        // Only NotEnoughRoom sets refused. Another exception comes back with refused false and its
        // message, and a success with refused false and no message, so the tests can tell the
        // three apart.
        try {
            install_version(job, events, abandon);
        } catch (const NotEnoughRoom& e) {
            return {true, e.what()};
        } catch (const std::exception& e) {
            return {false, e.what()};
        }
        return {};
    }

    // Both lambdas copy the archive, because the server goes on answering after this function has
    // returned and must not depend on the caller's string.
    static HttpsServer serving(const std::string& archive) {
        return HttpsServer([archive](httplib::Server& s) {
            s.Get(release, [archive](const httplib::Request&, httplib::Response& res) {
                res.set_content(archive, "application/zip");
            });
        });
    }
};

TEST_F(InstallReserve, AGameThatWouldLeaveTheSavesTooLittleRoomIsNotUnpacked) {
    // Small as an archive, large once unpacked: it fits the disk, with less
    // than the reserve left beside it.
    const std::size_t unpacked = disk.free_bytes() - install_reserve_bytes / 2;
    const std::string archive =
        test::zip_bytes({{"v1.08/UNDERTALE.exe", "game"},
                         {"v1.08/data.win", std::string(unpacked, '\0'),
                          test::ZipMember::Kind::file, 0, ZIP_OPSYS_UNIX, true}});
    const HttpsServer server = serving(archive);
    const std::uint64_t free_before = disk.free_bytes();

    // The second folder is not created by the test: a save folder that does not exist yet must not
    // upset the check.
    const Ended same_disk = install(server, {saves, disk.path() / "drive/UNDERTALE"});
    EXPECT_TRUE(same_disk.refused) << same_disk.failure;
    EXPECT_NE(same_disk.failure.find("kept free for the saves"), std::string::npos)
        << same_disk.failure;
    EXPECT_EQ(test::listing(versions), (Set{"v1.06/", "v1.06/UNDERTALE.exe = installed"}));
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    // The install below needs the same room again, so the refused one must have left nothing
    // behind.
    EXPECT_EQ(disk.free_bytes(), free_before);

    // With the saves on another disk, the same game installs, and temp.zip goes.
    const Ended other_disk = install(server, {elsewhere.path()});
    EXPECT_FALSE(other_disk.refused);
    EXPECT_EQ(other_disk.failure, "");
    EXPECT_TRUE(fs::exists(versions / "Pacifist/data.win"));
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
}

TEST_F(InstallReserve, AnArchiveThatWouldLeaveTheSavesTooLittleRoomIsNotDownloaded) {
    // Twice its size (as temp.zip, then unpacked) fits, the reserve beside it does not.
    const std::string body((disk.free_bytes() - install_reserve_bytes / 2) / 2, 'z');
    const HttpsServer server = serving(body);
    const std::uint64_t free_before = disk.free_bytes();
    const Ended ended = install(server, {saves});
    EXPECT_TRUE(ended.refused) << ended.failure;
    // Not the "kept free for the saves" of the test above: this wording belongs to the check on
    // the download.
    EXPECT_NE(ended.failure.find("does not fit"), std::string::npos) << ended.failure;
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    EXPECT_EQ(disk.free_bytes(), free_before);
}

}  // namespace
}  // namespace marrowick
