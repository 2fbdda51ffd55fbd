// libzip and libdeflate are loaded the first time an archive is read. Where the library found
// is missing its functions, or is no library at all, the extraction fails
// with a message that says so and leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "gameversions/zip_maker.h"
#include "support/spawn.h"
#include "support/stand_in_library.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// Each case runs in a child process because the dynamic loader reads LD_LIBRARY_PATH when a
// program starts; changing it in this process would come too late.
TEST(UnpackWithoutLibzip, TheExtractionFailsSayingWhyAndLeavesNothing) {
    struct Case {
        const char* what;
        test::StandIn library;
        // For the text file only the beginning is expected, since what follows is not the same
        // message as for a missing function.
        const char* reason;
    };
    const Case cases[] = {
        {"a library that is not libzip", test::StandIn::other_library,
         "cannot load libzip: a function is missing"},
        {"not a library at all", test::StandIn::text_file, "cannot load libzip: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path libraries = dir.path() / "lib";
        // Takes the file name under which libzip is looked up; folders in LD_LIBRARY_PATH are
        // searched before the system's own.
        test::put_stand_in(libraries, "libzip.so.4", c.library);
        const fs::path archive = dir.path() / "game.zip";
        // A sound archive, so that only the library can be the cause of the failure.
        test::make_zip(archive, {test::file_member("UNDERTALE.exe", "MZ game", 0100755)});
        const fs::path versions = dir.path() / "versions";
        fs::create_directories(versions);
        // Left uncreated on purpose: versions must still be empty at the end, without even this
        // folder in it.
        const fs::path dest = versions / "v1.08";

        test::Child child({.argv = {UNPACK_CHILD_PATH, archive.string(), dest.string()},
                           .environment = {{"LD_LIBRARY_PATH", libraries.string()}},
                           .err_file = dir.path() / "err"});
        EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), std::optional<int>(1));
        const std::string err = test::read_file(dir.path() / "err");
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(
            err.find("cannot read the archive " + archive.string() + ": libzip cannot be loaded"),
            std::string::npos)
            << err;
        EXPECT_TRUE(fs::is_empty(versions)) << "something was extracted";
    }
}

// libdeflate only makes the inflating faster: without it the members stream
// through libzip, with the same result.
TEST(UnpackWithoutLibdeflate, TheMembersStreamInsteadHeldToTheirSizes) {
    test::TempDir dir;
    const fs::path libraries = dir.path() / "lib";
    test::put_stand_in(libraries, "libdeflate.so.0", test::StandIn::other_library);
    const std::string data(1 << 20, 'd');
    struct Case {
        const char* what;
        // Without a value the archive keeps its true sizes.
        std::optional<std::uint32_t> announced;
        int status;
        const char* err;
    };
    // In the first case the message about libdeflate comes with exit status 0: it is reported, but
    // is no failure. The second announces one byte more than the 1 MiB there is, which streaming
    // must notice too.
    const Case cases[] = {
        {"as announced", std::nullopt, 0, "cannot load libdeflate: a function is missing"},
        {"smaller than announced", static_cast<std::uint32_t>(data.size() + 1), 1,
         "data.win in the archive is smaller than it announces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = dir.path() / "game.zip";
        test::ZipMember big{"data.win", data};
        big.deflate = true;
        test::make_zip(archive, {big});
        if (c.announced) test::announce_size(archive, *c.announced);
        const fs::path dest = dir.path() / "versions/v1.08";
        // The first case leaves an extracted data.win here, which would spoil the check for an
        // empty folder in the second.
        fs::remove_all(dest);

        test::Child child({.argv = {UNPACK_CHILD_PATH, archive.string(), dest.string()},
                           .environment = {{"LD_LIBRARY_PATH", libraries.string()}},
                           .err_file = dir.path() / "err"});
        EXPECT_EQ(child.wait_exit(std::chrono::seconds(20)), std::optional<int>(c.status));
        const std::string err = test::read_file(dir.path() / "err");
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        // The content is compared only after a success; after a failure the folder must exist and
        // be empty.
        if (c.status == 0)
            EXPECT_TRUE(test::read_file(dest / "data.win") == data);
        else
            EXPECT_TRUE(fs::is_empty(dest)) << "something was extracted";
    }
}

}  // namespace
}  // namespace marrowick
