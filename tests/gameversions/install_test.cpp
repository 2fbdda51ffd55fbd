// An install without any window: the same calls the progress window's worker
// makes. Those that need no answering server run under Wine too.
#include "gameversions/install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/refusal.h"
#include "gameversions/listing.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#ifndef _WIN32
#include "gameversions/zip_maker.h"
#include "support/https_server.h"
#include "support/release_server.h"
#endif

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Nothing listens on port 1 of this machine: a connection there is refused.
constexpr char nobody_there[] = "https://127.0.0.1:1";

// Runs installs in a temporary folder where v1.06 is already present, and records what the install
// reports: each progress view in shown, and in closed the number of calls to the second event.
class InstallVersion : public testing::Test {
  protected:
    // Declared before home and versions, which are built from its path.
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path versions = dir.path() / "versions";
    std::vector<ProgressView> shown;
    int closed = 0;

    InstallVersion() {
        fs::create_directories(home);
        test::write_file(versions / "v1.06/UNDERTALE.exe", "installed");
    }

    // The fields not set here keep their defaults. The tests with a server of their own pass its
    // address as base and then add its ca_file, without which its certificate would not be
    // accepted.
    InstallJob job(const std::string& name, const std::string& tag,
                   const std::string& base = nobody_there) const {
        InstallJob j;
        j.nom_de_version = name;
        j.version_selected = tag;
        j.home = home;
        j.versions_dir = versions;
        j.web_base_url = base;
        j.download_repository = "owner/versions";
        return j;
    }

    // What the install failed with; empty when it did not.
    std::string install(const InstallJob& j) {
        // The events write to the fixture's members, so a test can look at them once the install
        // has returned.
        const InstallEvents events{[this](const ProgressView& v) { shown.push_back(v); },
                                   [this] { ++closed; }};
        const std::atomic<bool> abandon = false;
        test::TraceTap quiet;
        try {
            install_version(j, events, abandon);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(InstallVersion, ANameTakenOrRefusedIsRefusedBeforeAnyRequestAndChangesNothing) {
    struct Case {
        const char* name;
        const char* tag;
    };
    // Each row breaks one rule: a name in use, a name or a tag that would climb out of its folder,
    // and a name Windows keeps for a device.
    const Case cases[] = {
        {"v1.06", "v1.08"},  // taken
        {"V1.06", "v1.08"},  // taken but for the letter case, which Windows ignores
        {"../v1.08", "v1.08"}, {"v1.08", "../v1.06"}, {"CON", "v1.08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" from ") + c.tag);
        const auto before = test::listing(dir.path());
        // Calls install_version directly, since install() would turn the exception into a message
        // and leave EXPECT_THROW nothing to catch.
        const InstallEvents events{[this](const ProgressView& v) { shown.push_back(v); },
                                   [this] { ++closed; }};
        const std::atomic<bool> abandon = false;
        EXPECT_THROW(install_version(job(c.name, c.tag), events, abandon), std::exception);
        EXPECT_EQ(test::listing(dir.path()), before);
        // No view and no closing, in this row or those before it: the refusal came before the
        // install had anything to report.
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(closed, 0);
    }
    // A taken name is the player's to mend: a refusal, not a failure.
    const InstallEvents events{[](const ProgressView&) {}, [] {}};
    const std::atomic<bool> abandon = false;
    EXPECT_THROW(install_version(job("v1.06", "v1.08"), events, abandon), Refusal);
}

TEST_F(InstallVersion, NoConnectionFailsAndLeavesNeitherTempZipNorAVersion) {
    const auto before = test::listing(dir.path());
    // The wording comes from the network layer, so the test asks only that there is a message.
    EXPECT_NE(install(job("v1.08", "v1.08")), "");
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    // Listed from the top folder, so that something left in the home would show as well as
    // something left among the versions.
    EXPECT_EQ(test::listing(dir.path()), before);
    EXPECT_EQ(closed, 0);
}

#ifndef _WIN32  // The local HTTPS servers are Linux's (OpenSSL and POSIX sockets).
TEST_F(InstallVersion, TheReleaseArchiveBecomesTheVersionOfTheNameChosen) {
    const std::string archive = test::zip_bytes(
        {{"v1.08/UNDERTALE.exe", "the game"}, {"v1.08/data.win", std::string(100000, 'd')}});
    test::HttpsServer server([&archive](httplib::Server& s) {
        s.Get(test::release_path("v1.08"),
              [&archive](const httplib::Request&, httplib::Response& res) {
                  res.set_content(archive, "application/zip");
              });
    });
    // The name differs from the tag on purpose: the archive's v1.08 folder has to end up as "My
    // copy", and no v1.08 may remain beside it.
    InstallJob j = job("My copy", "v1.08", server.base_url());
    j.ca_file = test::HttpsServer::ca_file();
    EXPECT_EQ(install(j), "");
    EXPECT_EQ(test::read_file(versions / "My copy/UNDERTALE.exe"), "the game");
    EXPECT_EQ(fs::file_size(versions / "My copy/data.win"), 100000u);
    EXPECT_FALSE(fs::exists(versions / "v1.08"));
    EXPECT_EQ(test::read_file(versions / "v1.06/UNDERTALE.exe"), "installed");
    EXPECT_FALSE(fs::exists(home / "temp.zip"));
    ASSERT_FALSE(shown.empty());
    // The last view must show the whole archive received, counted in its compressed bytes rather
    // than in the 100,000 of data.win.
    EXPECT_EQ(shown.back(), progress_view(archive.size(), archive.size()));
    EXPECT_EQ(closed, 1);
    // One request is enough for an install; a second would mean a retry or an extra query.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(InstallVersion, ATagTheServerDoesNotHaveIsNoRelease) {
    // With no handler registered, the server answers every path with 404.
    test::HttpsServer server([](httplib::Server&) {});
    InstallJob j = job("v9.9", "v9.9", server.base_url());
    j.ca_file = test::HttpsServer::ca_file();
    const auto before = test::listing(dir.path());
    // The whole message is compared: a missing release is named by its tag, not reported as a bare
    // HTTP status.
    EXPECT_EQ(install(j), "no release v9.9");
    EXPECT_EQ(test::listing(dir.path()), before);
}
#endif

}  // namespace
}  // namespace marrowick
