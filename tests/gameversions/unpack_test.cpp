/*
 * Checks extract_archive on real zip files written to a temporary folder, and confined_member_path
 * on bare strings. An extraction test builds an archive, in some cases falsifies its bytes
 * afterwards, unpacks it and compares a listing of the destination with the exact set of entries
 * expected, so a leftover fails as surely as a missing file. Tests of what must survive a failure
 * put files in the destination first and look for them unchanged afterwards. The parameterised
 * fixture runs its tests once stored and once deflated; the plain one serves tests where that
 * choice is fixed or plays no part.
 */
#include "gameversions/unpack.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <set>

#include "gameversions/listing.h"
#include "gameversions/zip_maker.h"
#include "platform/paths.h"
#include "support/file_facts.h"
#ifndef _WIN32
#include "support/scratch_fs.h"
#endif
#include "support/temp_home.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using test::folder_member;
using test::link_member;
using test::make_zip;

// The comparison is between fs::path values, element by element, so "v1.08/" and "v1.08" would
// differ: the trailing slash really has to go. Dots are dropped, not resolved: "a/../../b" gives
// "a/b", where resolving it would give "../b".
TEST(ConfinedMemberPath, KeepsEveryMemberInsideTheFolder) {
    struct Case {
        const char* member;
        // Empty when nothing of the member's path is left to write to.
        const char* expected;
    };
    const Case cases[] = {
        {"v1.08/UNDERTALE.exe", "v1.08/UNDERTALE.exe"},
        {"v1.08/", "v1.08"},
        {"../escape.txt", "escape.txt"},
        {"a/../../b", "a/b"},
        {"/etc/passwd", "etc/passwd"},
        {"//twice/f", "twice/f"},
        {"C:\\game\\data.win", "game/data.win"},
        {"c:/x", "x"},
        {"a:b/c", "b/c"},
        {"\\\\server\\share\\f", "server/share/f"},
        {"..\\..\\up.txt", "up.txt"},
        {"./a/./b", "a/b"},
        {"dir:name/f", "dir:name/f"},  // only a leading drive letter is a drive
        {"..", ""},
        {"/", ""},
        {"C:", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(confined_member_path(c.member), fs::path(c.expected)) << c.member;
}

// Gives each test its own folder holding the archive and the destination side by side. Both
// members are only paths: the test or the extraction has to create what they name.
class UnpackFolders : public testing::Test {
  protected:
    // Must stay declared first, since the two paths below are initialised from it in order of
    // declaration.
    test::TempDir dir;
    const fs::path archive = dir.path() / "temp.zip";
    const fs::path dest = dir.path() / "versions";
};

// Each case with its files stored, and deflated: those are inflated whole in
// memory, the others stream through libzip.
class Unpack : public UnpackFolders, public testing::WithParamInterface<bool> {
  protected:
    // Hides the free function of the same name inside the parameterised tests, so a plain make_zip
    // call there follows the parameter. It overrides whatever deflate value a member came with.
    // The list is a copy, so a table of cases can be packed again unchanged.
    void make_zip(const fs::path& file, std::vector<test::ZipMember> members) const {
        for (test::ZipMember& m : members) m.deflate = GetParam();
        test::make_zip(file, members);
    }
};
// Bool() runs every test of the suite with false and with true; the lambda makes the suffix of the
// test's name readable.
INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, Unpack, testing::Bool(),
                         [](const auto& p) { return p.param ? "deflated" : "stored"; });

TEST_P(Unpack, MergesIntoWhatIsThereAndReplacesOnlyTheArchivesFiles) {
    test::write_file(dest / "v1.08/data.win", "old data");
    test::write_file(dest / "v1.08/keep.txt", "mine");
    test::write_file(dest / "other/file", "untouched");
    // The folders v1.08/sub/ and v1.08/sub/deep/ have no member of their own and must be made for
    // the file in them. The empty folder and the empty file have no content to bring them into
    // being, yet must appear too.
    make_zip(archive, {folder_member("v1.08/"),
                       {"v1.08/data.win", "new data"},
                       {"v1.08/sub/deep/file.txt", "deep"},
                       folder_member("v1.08/empty/"),
                       {"v1.08/UNDERTALE.exe", ""}});

    extract_archive(archive, dest);

    EXPECT_EQ(test::listing(dest), (std::set<std::string>{
                                       "other/",
                                       "other/file = untouched",
                                       "v1.08/",
                                       "v1.08/UNDERTALE.exe = ",
                                       "v1.08/data.win = new data",
                                       "v1.08/keep.txt = mine",
                                       "v1.08/empty/",
                                       "v1.08/sub/",
                                       "v1.08/sub/deep/",
                                       "v1.08/sub/deep/file.txt = deep",
                                   }));
}

TEST_P(Unpack, CopiesMembersLargerThanOneReadWhole) {
    std::string big(300000, '\0');
    // The pattern repeats every 251 bytes, and no power of two is a multiple of 251. A block of
    // such a size lost, doubled or misplaced therefore changes the bytes that follow.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    make_zip(archive, {{"v/data.win", big}});
    extract_archive(archive, dest);
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(test::read_file(dest / "v/data.win") == big);
}

// Names are UTF-8 in the archive and on screen; Windows must find the same
// entries from them, in a versions folder named outside ASCII too.
TEST_P(Unpack, NamesOutsideAsciiComeOutAsTheArchiveSpellsThem) {
    // Goes through path_from_utf8 because Windows would read a narrow string in its own code page
    // and name another folder.
    const fs::path versions = dir.path() / platform::path_from_utf8("Jeux vidéo");
    make_zip(archive, {{"Versión/セーブ.txt", "x"}, folder_member("Versión/Chara ☆/")});
    extract_archive(archive, versions);
    EXPECT_EQ(test::listing(versions), (std::set<std::string>{
                                           "Versión/",
                                           "Versión/Chara ☆/",
                                           "Versión/セーブ.txt = x",
                                       }));
}

TEST_P(Unpack, MakesTheDestinationWhenItIsMissing) {
    make_zip(archive, {{"v/f", "x"}});
    // Two levels are missing here, dest and the folder in it.
    extract_archive(archive, dest / "deeper");
    EXPECT_EQ(test::read_file(dest / "deeper/v/f"), "x");
}

TEST_P(Unpack, HostileMemberPathsStayInside) {
    make_zip(archive, {{"../escape.txt", "1"},
                       {"/abs.txt", "2"},
                       {"C:\\win\\drive.txt", "3"},
                       {"a/../../up.txt", "4"},
                       {"..\\back.txt", "5"}});

    extract_archive(archive, dest);

    // The offending parts are cut out and the rest is still extracted: "a/../../up.txt" lands in
    // a/up.txt, and none of the five members is refused.
    EXPECT_EQ(test::listing(dest),
              (std::set<std::string>{"escape.txt = 1", "abs.txt = 2", "win/", "win/drive.txt = 3",
                                     "a/", "a/up.txt = 4", "back.txt = 5"}));
    // Nothing beside the destination either.
    std::set<std::string> beside;
    // The listing of dest cannot show a file that went one level up, so the parent folder is
    // looked at as well.
    for (const auto& e : fs::directory_iterator(dir.path()))
        beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"temp.zip", "versions"}));
}

TEST_P(Unpack, SkipsLinksAndTracesThem) {
    test::write_file(dir.path() / "outside.txt", "secret");
    // From versions/v the first link's target resolves to the outside.txt written above, so it is
    // a link that would work. The ordinary member behind the links shows that skipping them does
    // not end the extraction.
    make_zip(archive, {{"v/before.txt", "b"},
                       link_member("v/link", "../../outside.txt"),
                       link_member("v/abs", "/etc"),
                       {"v/after.txt", "a"}});

    // Has to exist before the extraction starts in order to catch its messages.
    test::TraceTap traced;
    extract_archive(archive, dest);
    const auto lines = test::lines_of(traced.out());

    EXPECT_EQ(lines, (std::vector<std::string>{"lien ignoré: v/link", "lien ignoré: v/abs"}));
    EXPECT_EQ(test::listing(dest),
              (std::set<std::string>{"v/", "v/before.txt = b", "v/after.txt = a"}));
}

TEST_P(Unpack, RefusesAnArchiveLargerThanTheFreeSpaceBeforeWritingAnything) {
    // fs::space throws on a path that does not exist, so the folder is made before it is asked
    // about.
    fs::create_directories(dest);
    // Each member claims just under 4 GiB once unpacked; enough of them claim
    // more than this disk has free.
    const std::uint32_t claim = 0xFFFFFFFEu;
    // With 10 GiB free the division gives 2, so 4 members claim almost 16 GiB. One above the
    // quotient would already exceed the free space; the second leaves a margin of a whole claim
    // should some space be freed meanwhile.
    const std::uintmax_t members = fs::space(dest).available / claim + 2;
    std::vector<test::ZipMember> list;
    for (std::uintmax_t i = 0; i < members; ++i)
        list.push_back({"v/part" + std::to_string(i), "x"});
    make_zip(archive, list);
    // Only the sizes written in the archive change; each member still holds a single byte.
    test::announce_size(archive, claim);

    try {
        extract_archive(archive, dest);
        FAIL() << "extracted an archive larger than the free space";
    } catch (const std::runtime_error& e) {
        // The text is checked because a reading error caused by the false sizes would be a
        // runtime_error too, and would prove nothing about the space.
        EXPECT_NE(std::string(e.what()).find("bytes free"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(UnpackFolders, RefusesSizesThatAddUpPastWhatSixtyFourBitsHold) {
    // Together they wrap round to nothing at all.
    const std::uint64_t half = std::uint64_t{1} << 63;
    test::make_zip_claiming(archive, {{"v/a", half - 1}, {"v/b", half - 1}, {"v/c", 2}});
    try {
        extract_archive(archive, dest);
        FAIL() << "extracted an archive claiming more than any disk has";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bytes free"), std::string::npos) << e.what();
    }
    // fs::is_empty throws on a missing path, so this also needs the destination to exist by now,
    // with nothing in it.
    EXPECT_TRUE(fs::is_empty(dest));
}

#ifndef _WIN32  // The other disk is a tmpfs mounted for the test.
TEST_P(Unpack, InstallsIntoAVersionsFolderOnAnotherDisk) {
    test::ScratchFs disk(8 << 20);
    // Mounting may not be possible where the tests run; the test is then skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // The mount point itself, and a link to it from this disk.
    fs::create_directory_symlink(disk.path(), dir.path() / "linked");
    for (const fs::path& versions : {disk.path(), dir.path() / "linked"}) {
        SCOPED_TRACE(versions.string());
        // The second round must not find the files of the first. The folders are removed one by
        // one because the disk's root is a mount point and cannot be deleted itself.
        fs::remove_all(disk.path() / "v");
        fs::remove_all(disk.path() / "w");
        test::write_file(disk.path() / "v/mine.txt", "installed");
        make_zip(archive, {{"v/a", "1"}, {"w/b", "2"}});
        extract_archive(archive, versions);
        // Lists the disk itself in both rounds: what was extracted through the link must have
        // landed there, beside the file already installed.
        EXPECT_EQ(
            test::listing(disk.path()),
            (std::set<std::string>{"v/", "v/a = 1", "v/mine.txt = installed", "w/", "w/b = 2"}));
    }
}
#endif

TEST_P(Unpack, ABrokenMemberLeavesTheFileItWouldReplaceAsItWas) {
    test::write_file(dest / "v/data.win", "old data");
    make_zip(archive, {{"v/data.win", "new data that is broken"}});
    // The data is intact and only the recorded checksum is wrong, which cannot be known before the
    // member has been read to its end. Writing straight into data.win would have lost the old
    // content by then.
    test::break_checksums(archive);

    EXPECT_ANY_THROW(extract_archive(archive, dest));
    EXPECT_EQ(test::listing(dest), (std::set<std::string>{"v/", "v/data.win = old data"}));
}

TEST_F(UnpackFolders, AnInflatedMemberNotAsAnnouncedIsRefusedAndLeavesNothing) {
    // Large enough to be read in several pieces, and to compress.
    std::string data(3 << 20, '\0');
    // Nine characters repeated, shifted by 0 to 6 every 64 KiB: regular enough to compress well,
    // without being the same throughout.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>("data.win "[i % 9] + (i >> 16) % 7);
    struct Case {
        const char* what;
        // Falsifies the finished archive; the second argument is the member's true size, for the
        // cases that announce a size one byte off.
        void (*lie)(const fs::path&, std::size_t);
        const char* reason;
    };
    const Case cases[] = {
        {"a size smaller than its data",
         [](const fs::path& a, std::size_t size) {
             test::announce_size(a, static_cast<std::uint32_t>(size - 1));
         },
         "v/data.win in the archive is larger than it announces"},
        {"a size larger than its data",
         [](const fs::path& a, std::size_t size) {
             test::announce_size(a, static_cast<std::uint32_t>(size + 1));
         },
         "v/data.win in the archive is smaller than it announces"},
        {"a checksum not its data's",
         [](const fs::path& a, std::size_t) { test::break_checksums(a); },
         "cannot read v/data.win in the archive: CRC error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        test::write_file(dest / "v/data.win", "old data");
        test::ZipMember big{"v/data.win", data};
        big.deflate = true;
        test::make_zip(archive, {big});
        // Comes after make_zip, since it patches the file on disk, which every round writes anew.
        c.lie(archive, data.size());
        try {
            extract_archive(archive, dest);
            // Not FAIL, which would leave the test at once: the listing below and the remaining
            // cases still have to run.
            ADD_FAILURE() << "extracted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::listing(dest), (std::set<std::string>{"v/", "v/data.win = old data"}));
    }
}

TEST_P(Unpack, AMemberNotOfTheSizeItAnnouncesFailsAndLeavesNoPartFile) {
    const std::string data = "far more than three bytes";
    struct Case {
        std::uint32_t announced;
        const char* reason;
    };
    // The data is 25 bytes long, so the cases announce 3 and 26. The second expects only the part
    // of the message that the stored and the deflated run have in common.
    const Case cases[] = {
        {3, "v/data.win in the archive is larger than it announces"},
        // libzip itself finds a stored one inconsistent.
        {static_cast<std::uint32_t>(data.size() + 1), "v/data.win in the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        fs::remove_all(dest);
        test::write_file(dest / "v/data.win", "old data");
        make_zip(archive, {{"v/data.win", data}});
        test::announce_size(archive, c.announced);
        try {
            extract_archive(archive, dest);
            ADD_FAILURE() << "extracted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(test::listing(dest), (std::set<std::string>{"v/", "v/data.win = old data"}));
    }
}

TEST_F(UnpackFolders, RefusesWhatIsNotAnArchive) {
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"empty file", "", "the file is empty"},
        {"text", "this is not a zip archive at all", "cannot read the archive"},
    };
    for (const Case& c : cases) {
        test::write_file(archive, c.content);
        try {
            extract_archive(archive, dest);
            ADD_FAILURE() << c.what << " was extracted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // The message must name the archive as well as the reason.
            EXPECT_NE(std::string(e.what()).find(archive.string()), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(dest / "v"));
}

TEST_P(Unpack, FailsWhenAFileStandsWhereAFolderMustGo) {
    test::write_file(dest / "v", "a file, not a folder");
    make_zip(archive, {{"v/f", "x"}});
    // The type matters: the error is to come from the file system, and the file in the way is
    // neither deleted nor replaced.
    EXPECT_THROW(extract_archive(archive, dest), fs::filesystem_error);
    EXPECT_EQ(test::read_file(dest / "v"), "a file, not a folder");
}

TEST_P(Unpack, StopsWhenAbandoned) {
    make_zip(archive, {{"v/a", "1"}, {"v/b", "2"}});
    // Set before the call, so the extraction must notice it before even the first member is in
    // place.
    const std::atomic<bool> abandon{true};
    EXPECT_ANY_THROW(extract_archive(archive, dest, &abandon));
    EXPECT_FALSE(fs::exists(dest / "v/a"));
}

#ifndef _WIN32  // Windows files have no permission bits, and no umask.
// The bits a test sees on a file, without its type.
unsigned mode_of(const fs::path& file) {
    struct stat st {};
    // This value has a bit above 07777, so a missing file can never equal an expected mode.
    if (::stat(file.c_str(), &st) != 0) return 077777;
    // Keeps set-uid, set-gid and sticky along with the usual nine bits, so that one wrongly set
    // shows up.
    return st.st_mode & 07777;
}

// Sets the umask for the test's length.
struct Umask {
    mode_t old;
    // umask() sets the new mask and returns the previous one, the only thing needed to restore it.
    // The mask belongs to the whole process, so the destructor puts it back even when a test
    // returns early.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
};

TEST_P(Unpack, KeepsThePermissionBitsOfMembersMadeOnUnix) {
    const Umask umask(022);
    struct Case {
        const char* name;
        std::uint32_t mode;
        zip_uint8_t opsys;
        unsigned expected;
    };
    // The expected mode is the member's low nine bits, plus 0600, less the umask 022. So 0100444
    // gives 0444, then 0644; 0101777 gives 0777, then 0755; and 0100000 gives 0600. Members made
    // elsewhere get 0644, the same as v/default, which has no mode given.
    const Case cases[] = {
        {"v/UNDERTALE.exe", 0100755, ZIP_OPSYS_UNIX, 0755},
        {"v/owner-only", 0100700, ZIP_OPSYS_UNIX, 0700},
        {"v/no-type-bits", 0750, ZIP_OPSYS_UNIX, 0750},
        // Never set-uid, set-gid or sticky; the umask still applies.
        {"v/setuid", 0106755, ZIP_OPSYS_UNIX, 0755},
        {"v/sticky", 0101777, ZIP_OPSYS_UNIX, 0755},
        // The owner can always read and write.
        {"v/read-only", 0100444, ZIP_OPSYS_UNIX, 0644},
        {"v/nothing", 0100000, ZIP_OPSYS_UNIX, 0600},
        // Made elsewhere: the bits mean nothing here.
        {"v/dos.exe", 0100755, ZIP_OPSYS_DOS, 0644},
        {"v/ntfs.exe", 0100755, ZIP_OPSYS_WINDOWS_NTFS, 0644},
    };
    // What stood there before does not decide either.
    test::write_file(dest / "v/UNDERTALE.exe", "old");
    // No execute bit here, so the 0755 expected later can only come from the archive.
    fs::permissions(dest / "v/UNDERTALE.exe", fs::perms(0600));
    std::vector<test::ZipMember> members;
    for (const Case& c : cases) members.push_back(test::file_member(c.name, "x", c.mode, c.opsys));
    members.push_back({"v/default", "x"});
    make_zip(archive, members);

    extract_archive(archive, dest);

    for (const Case& c : cases) EXPECT_EQ(mode_of(dest / c.name), c.expected) << c.name;
    EXPECT_EQ(mode_of(dest / "v/default"), 0644u);
    EXPECT_EQ(test::read_file(dest / "v/UNDERTALE.exe"), "x");
}
#endif

TEST_P(Unpack, NeverWritesThroughTheFilesOfTheInstalledFolder) {
    // A second name for the installed file shows whether its content changed.
    test::write_file(dest / "v/data.win", "old data");
    test::write_file(dest / "v/keep.txt", "mine");
    // Both names share one file. Writing into data.win would show in the witness, while putting a
    // new file in its place leaves the witness with the old content.
    fs::create_hard_link(dest / "v/data.win", dir.path() / "witness");
    make_zip(archive, {{"v/data.win", "new data"}, {"v/new.txt", "n"}});

    extract_archive(archive, dest);

    EXPECT_EQ(test::listing(dest), (std::set<std::string>{"v/", "v/data.win = new data",
                                                          "v/keep.txt = mine", "v/new.txt = n"}));
    EXPECT_EQ(test::read_file(dir.path() / "witness"), "old data");
    // A count above one would mean that a second name for the kept file was left somewhere.
    EXPECT_EQ(test::link_count(dest / "v/keep.txt"), 1u);
}

#ifndef _WIN32  // Wine cannot make symbolic links.
TEST_P(Unpack, NeverFollowsALinkWhereTheArchiveHasAFolder) {
    const fs::path outside = dir.path() / "outside";
    test::write_file(outside / "theirs.txt", "theirs");
    struct Case {
        const char* what;
        // Where the link to the outside folder is put: at the version folder itself, or one level
        // inside it.
        fs::path link;
        std::vector<test::ZipMember> members;
    };
    const Case cases[] = {
        {"a version folder that is a link", dest / "v", {{"v/f", "x"}}},
        {"a folder inside the version that is a link", dest / "w/sub", {{"w/sub/f", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(outside, c.link);
        // Taken once the link is in place, so the comparison after the failure covers the link as
        // well.
        const auto before = test::listing(dest);
        make_zip(archive, c.members);

        EXPECT_THROW(extract_archive(archive, dest), fs::filesystem_error);
        EXPECT_EQ(test::listing(outside), (std::set<std::string>{"theirs.txt = theirs"}));
        EXPECT_EQ(test::listing(dest), before);
    }
}
#endif

TEST_P(Unpack, LeavesNothingBesideTheFolder) {
    // One member lies in a folder and one at the top of the archive, so both kinds are put in
    // place.
    make_zip(archive, {{"v/a", "1"}, {"top.txt", "t"}});
    extract_archive(archive, dest);
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir.path()))
        beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"temp.zip", "versions"}));
    EXPECT_EQ(test::listing(dest), (std::set<std::string>{"v/", "v/a = 1", "top.txt = t"}));
}

TEST_F(UnpackFolders, AFailureLeavesEveryFolderAsItWas) {
    // The second version's member is broken: the first, put in place before
    // it in the archive's order, must not be changed either.
    test::write_file(dest / "a/f", "old a");
    test::write_file(dest / "b/f", "old b");
    test::make_zip(archive, {{"a/f", "new a"}, {"a/g", "added"}, {"b/f", "new b, broken"}});
    std::string bytes = test::read_file(archive);
    // Finds the content as plain text, which works only if the member is stored; the assertion
    // below stops the test if it is not.
    const auto at = bytes.find("new b, broken");
    ASSERT_NE(at, std::string::npos);
    // One letter is exchanged for another, so every size and offset in the archive stays right and
    // only the checksum fails.
    bytes[at] = 'N';  // the checksum no longer matches
    test::write_file(archive, bytes);

    EXPECT_ANY_THROW(extract_archive(archive, dest));
    // The absence of a/g counts as much as the old contents: nothing may be added to the first
    // folder either.
    EXPECT_EQ(test::listing(dest),
              (std::set<std::string>{"a/", "a/f = old a", "b/", "b/f = old b"}));
}

}  // namespace
}  // namespace marrowick
