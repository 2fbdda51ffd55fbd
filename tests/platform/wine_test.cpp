/*
 * Checks how the live save folder is found inside a Wine prefix, and how the Wine program itself
 * is looked up and judged. The first tests follow the path in stages: the text of user.reg yields
 * a Windows path, the links in dosdevices and the folders on disk turn that into a real path, and
 * make_launcher_values adds the game's folder and traces where it came from. The rest cover the
 * choice of prefix, the machine type of a program, 32-bit support and the search through PATH.
 * Most are tables of cases run against files laid out in a fresh temporary folder.
 */
#include "platform/wine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "slots/launcher_values.h"
#include "support/env_guard.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/wine_env.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// The start of a user.reg as Wine writes it.
const std::string reg_head =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] "
    "1797328573\n"
    "#time=1dd8c7a84d1d7b4\n"
    "\"AppData\"=\"C:\\\\users\\\\root\\\\AppData\\\\Roaming\"\n";

// A second key that also has a "Local AppData" value, but one still holding %USERPROFILE%. It
// follows the Shell Folders key, so a reader that ignored key boundaries would pick it up in the
// cases where the right key or value is missing.
const std::string user_shell_folders =
    "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] "
    "1797328573\n"
    "#time=1dd8c7a84d1d1c4\n"
    "\"Local AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\"\n";

// reg_head ends inside the Shell Folders key, so value_line becomes a value of that key. It must
// already be escaped as in user.reg; an empty one leaves just a blank line, which is the
// missing-value case.
std::string shell_folders_with(const std::string& value_line) {
    return reg_head + value_line + "\n\"Personal\"=\"C:\\\\users\\\\root\\\\Documents\"\n" +
           user_shell_folders;
}

struct RegCase {
    const char* name;
    std::string text;
    // The path after unescaping, in UTF-8; nullopt when the text gives no usable plain string.
    std::optional<std::string> expected;
};

// The raw literals hand the escapes to the parser undecoded. A hex escape takes at most four
// digits, so \x00e9e is U+00E9 followed by the letter e, while \xe9 before a space ends after two.
// The pair d83d, de00 joins into U+1F600, four bytes in UTF-8, and octal 011 is a tab. The key
// must match by its whole path, ignoring letter case: another key that merely ends in "Shell
// Folders" does not count. An unterminated string must not run on into the next line.
std::vector<RegCase> reg_cases() {
    return {
        {"AsWineWritesIt",
         shell_folders_with(R"("Local AppData"="C:\\users\\root\\AppData\\Local")"),
         R"(C:\users\root\AppData\Local)"},
        {"CrLfLines",
         "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\r\n"
         "\"Local AppData\"=\"C:\\\\users\\\\root\\\\AppData\\\\Local\"\r\n",
         R"(C:\users\root\AppData\Local)"},
        {"EscapedQuoteAndNonAscii",
         shell_folders_with(R"("Local AppData"="C:\\users\\Jos\xe9 \"J\"\\AppData\\Local")"),
         "C:\\users\\Jos\xc3\xa9 \"J\"\\AppData\\Local"},
        {"FourDigitHexBeforeAHexLetter",
         shell_folders_with(R"("Local AppData"="C:\\users\\Ren\x00e9e\\Local")"),
         "C:\\users\\Ren\xc3\xa9"
         "e\\Local"},
        {"SurrogatePair", shell_folders_with(R"("Local AppData"="C:\\users\\\xd83d\xde00\\L")"),
         "C:\\users\\\xf0\x9f\x98\x80\\L"},
        {"OctalEscape", shell_folders_with(R"("Local AppData"="C:\\a\011b")"), "C:\\a\tb"},
        {"AnotherDriveLetter", shell_folders_with(R"("Local AppData"="D:\\Profiles\\Local")"),
         R"(D:\Profiles\Local)"},
        {"TypeSpeltOut", shell_folders_with(R"("Local AppData"=str(1):"E:\\L")"), R"(E:\L)"},
        {"KeyAndValueInOtherLetterCase",
         "[software\\\\microsoft\\\\windows\\\\currentversion\\\\explorer\\\\shell folders] 1\n"
         "\"LOCAL APPDATA\"=\"C:\\\\x\"\n",
         R"(C:\x)"},
        {"MissingKey", reg_head.substr(0, reg_head.find('[')) + user_shell_folders, std::nullopt},
        {"MissingValue", shell_folders_with(""), std::nullopt},
        {"ValueInAnotherKey",
         "[Software\\\\Wine\\\\Shell Folders] 1\n\"Local AppData\"=\"C:\\\\x\"\n", std::nullopt},
        {"ToBeExpanded",
         shell_folders_with(R"("Local AppData"=str(2):"%USERPROFILE%\\AppData\\Local")"),
         std::nullopt},
        {"NotAString", shell_folders_with(R"("Local AppData"=dword:00000001)"), std::nullopt},
        {"Unterminated", shell_folders_with(R"("Local AppData"="C:\\users)"), std::nullopt},
        {"Empty", shell_folders_with(R"("Local AppData"="")"), std::nullopt},
        {"NoFile", "", std::nullopt},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RegCase. It makes a failure show the case's name instead of a dump of its bytes.
void PrintTo(const RegCase& c, std::ostream* os) {
    *os << c.name;
}

class UserReg : public testing::TestWithParam<RegCase> {};

TEST_P(UserReg, ReadsLocalAppData) {
    // Works on text alone, so the case named NoFile is simply an empty string.
    EXPECT_EQ(platform::local_appdata_in_user_reg(GetParam().text), GetParam().expected);
}

// The case names become part of the test names, so they must be unique within the table and use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, UserReg, testing::ValuesIn(reg_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A prefix on disk: folders under it, links in dosdevices, perhaps a user.reg.
struct FolderCase {
    const char* name;
    std::optional<std::string> local_appdata;                 // the value user.reg records
    std::vector<std::string> folders;                         // made under the test folder
    std::vector<std::pair<std::string, std::string>> drives;  // letter, target
    // Counts only when user.reg gives no usable path: AsWineMakesIt passes "someone" and still
    // expects root's folder.
    std::string user;
    std::string expected;  // under the test folder
    // True only when the path came from user.reg. A recorded path that cannot be used, such as one
    // on a drive without a link, gives the fallback folder and false.
    bool recorded;
};

// A relative link target is resolved from the folder holding the link, so "../drive_c" in
// prefix/dosdevices means prefix/drive_c. For the same reason "../../elsewhere" in the table lands
// beside the prefix.
const std::vector<std::pair<std::string, std::string>> wine_drives = {{"c", "../drive_c"},
                                                                      {"z", "/"}};

// Each part of the path is matched against the disk: an exact name wins, then one differing only
// in letter case, and a part that is not there is kept as written. With only USERS on disk, the
// recorded users\root becomes USERS/root. The d: case steps into Profiles, back out, in again,
// stays put at the dot, then matches root and local. The fallback under drive_c/users is matched
// the same way, so user frisk finds Frisk, and an empty user name simply drops out of the path.
std::vector<FolderCase> folder_cases() {
    return {
        {"NoPrefixYet",
         std::nullopt,
         {},
         {},
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"NoPrefixYetEmptyUser",
         std::nullopt,
         {},
         {},
         "",
         "prefix/drive_c/users/AppData/Local",
         false},
        {"AsWineMakesIt",
         R"(C:\users\root\AppData\Local)",
         {"prefix/drive_c/users/root/AppData/Local"},
         wine_drives,
         "someone",
         "prefix/drive_c/users/root/AppData/Local",
         true},
        {"LetterCaseOnDisk",
         R"(C:\users\root\AppData\Local)",
         {"prefix/drive_c/Users/ROOT/appdata/local"},
         wine_drives,
         "root",
         "prefix/drive_c/Users/ROOT/appdata/local",
         true},
        {"ExactNameFirst",
         R"(C:\users\root\AppData\Local)",
         {"prefix/drive_c/users/root/AppData/Local", "prefix/drive_c/users/root/appdata/Local",
          "prefix/drive_c/Users"},
         wine_drives,
         "root",
         "prefix/drive_c/users/root/AppData/Local",
         true},
        {"MissingPartsAsWritten",
         R"(C:\users\root\AppData\Local)",
         {"prefix/drive_c/USERS"},
         wine_drives,
         "root",
         "prefix/drive_c/USERS/root/AppData/Local",
         true},
        {"AnotherDriveLetter",
         R"(d:\Profiles\..\Profiles\.\Root\Local)",
         {"prefix/drive_c", "elsewhere/profiles/root/local"},
         {{"c", "../drive_c"}, {"d", "../../elsewhere"}},
         "root",
         "elsewhere/profiles/root/local",
         true},
        {"DriveWithoutLink",
         R"(E:\Local)",
         {"prefix/drive_c/users/root"},
         wine_drives,
         "root",
         "prefix/drive_c/users/root/AppData/Local",
         false},
        {"NotFromADriveRoot",
         R"(\\server\share\Local)",
         {"prefix/drive_c/users/root"},
         wine_drives,
         "root",
         "prefix/drive_c/users/root/AppData/Local",
         false},
        {"NothingRecorded",
         std::nullopt,
         {"prefix/drive_c/users/Frisk/AppData"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/Frisk/AppData/Local",
         false},
    };
}

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class WineFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(WineFolder, IsFoundAsWineFindsIt) {
    const FolderCase& c = GetParam();
    test::TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    for (const auto& folder : c.folders) fs::create_directories(dir.path() / folder);
    // Made only when there are drives to link, because creating it would also create the prefix,
    // which the cases without one need to be absent.
    if (!c.drives.empty()) fs::create_directories(prefix / "dosdevices");
    for (const auto& [letter, target] : c.drives)
        fs::create_directory_symlink(target, prefix / "dosdevices" / (letter + ":"));
    if (c.local_appdata) {
        std::string escaped;
        for (char ch : *c.local_appdata)
            escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        test::write_file(prefix / "user.reg",
                         shell_folders_with("\"Local AppData\"=\"" + escaped + "\""));
    }

    const platform::WineFolder found = platform::wine_local_appdata(prefix, c.user);
    // The comparison is exact, letter case included, and the expected path runs through the
    // drive's target rather than through the link in dosdevices.
    EXPECT_EQ(found.path, dir.path() / c.expected);
    EXPECT_EQ(found.recorded, c.recorded);
    // Looking creates nothing.
    for (const auto& folder : c.folders) EXPECT_TRUE(fs::is_directory(dir.path() / folder));
    // The prefix may exist only if the setup made something; with no folders, drives or recorded
    // value it must still be absent after the lookup.
    EXPECT_EQ(fs::exists(prefix), !c.folders.empty() || !c.drives.empty() || c.local_appdata);
}

INSTANTIATE_TEST_SUITE_P(Cases, WineFolder, testing::ValuesIn(folder_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Covers both outcomes without a system drive: a prefix with a recorded folder, then one that does
// not exist yet. The trace line tells the two apart, and its full wording is checked.
TEST(WineLiveFolder, WithoutSystemDriveItIsInThePrefixAndTraced) {
    test::TempDir dir;
    const fs::path prefix = dir.path() / "pfx";
    fs::create_directories(prefix / "drive_c" / "users" / "Chara" / "AppData" / "Local");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    // Recorded as chara while the folder on disk is Chara, so the expected path shows that the
    // disk's spelling is the one used.
    test::write_file(prefix / "user.reg",
                     shell_folders_with(R"("Local AppData"="C:\\users\\chara\\AppData\\Local")"));
    test::EnvGuard wineprefix("WINEPREFIX", prefix.string());

    test::TraceTap tap;
    // With no system drive given, the prefix decides: neither the home folder nor "login" appears
    // in the expected path.
    const LauncherValues v = make_launcher_values(std::nullopt, dir.path() / "home", "login");
    const std::string out = tap.out();
    const fs::path live =
        prefix / "drive_c" / "users" / "Chara" / "AppData" / "Local" / "UNDERTALE";
    EXPECT_EQ(v.save_appdata_local, live);
    EXPECT_EQ(v.var_winletter, "");
    EXPECT_EQ(out, "live save folder, as the Wine prefix records it: " + live.string() + "\n");

    // No prefix yet: where Wine will make it, named after $USER.
    test::EnvGuard fresh("WINEPREFIX", (dir.path() / "none").string());
    // Differs from the "login" passed below, so the expected path proves that the name is taken
    // from USER.
    test::EnvGuard user("USER", "asriel");
    test::TraceTap none_tap;
    const LauncherValues none = make_launcher_values(std::nullopt, dir.path() / "home", "login");
    const std::string none_out = none_tap.out();
    const fs::path made =
        dir.path() / "none" / "drive_c" / "users" / "asriel" / "AppData" / "Local" / "UNDERTALE";
    EXPECT_EQ(none.save_appdata_local, made);
    EXPECT_EQ(none_out, "live save folder, where Wine makes it (nothing recorded in " +
                            (dir.path() / "none" / "user.reg").string() +
                            " yet): " + made.string() + "\n");
    // Working out where the folder will be must not create the prefix.
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

// A given system drive bypasses the prefix lookup: the path is the drive, Users, the user name
// passed in and the usual folders below it, and nothing is traced.
TEST(WineLiveFolder, SystemDriveKeepsTheWindowsLayout) {
    test::TraceTap tap;
    const LauncherValues v = make_launcher_values(std::string("/drive"), "/home", "frisk");
    EXPECT_EQ(tap.out(), "");
    EXPECT_EQ(v.save_appdata_local, fs::path("/drive/Users/frisk/AppData/Local/UNDERTALE"));
    EXPECT_EQ(v.var_winletter, "/drive");
}

// HOME stays set throughout, so the first check shows that WINEPREFIX takes precedence and the
// second that .wine in HOME is used once it is unset.
TEST(WinePrefix, IsWineprefixElseDotWineInHome) {
    test::EnvGuard home("HOME", "/home/frisk");
    {
        test::EnvGuard prefix("WINEPREFIX", "/games/prefix");
        EXPECT_EQ(platform::wine_prefix(), fs::path("/games/prefix"));
    }
    test::EnvGuard prefix("WINEPREFIX", std::nullopt);
    EXPECT_EQ(platform::wine_prefix(), fs::path("/home/frisk/.wine"));
}

struct MachineCase {
    const char* name;
    std::string content;
    // Three outcomes: the machine number from the PE header, 0 for a file that starts with MZ but
    // has no PE header to be found, and nullopt for a file that does not start with MZ.
    std::optional<std::uint16_t> expected;
};

void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsMachine : public testing::TestWithParam<MachineCase> {};

TEST_P(WindowsMachine, ReadsThePeHeader) {
    test::TempDir dir;
    test::write_file(dir.path() / "UNDERTALE.exe", GetParam().content);
    EXPECT_EQ(platform::windows_machine(dir.path() / "UNDERTALE.exe"), GetParam().expected);
}

// The offset of the PE header is stored at 0x3C. In PeOffsetPastTheEnd, 2 + 0x3A bytes lead up to
// that field, which then holds 0x7FFFFFFF in a file of 64 bytes. DosOnly is long enough to have
// the field, but its filler reads as 0x78787878, also far past the end. TruncatedMz stops before
// the field.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsMachine,
    testing::Values(MachineCase{"I386", test::pe_file(0x14c), 0x14c},
                    MachineCase{"Amd64", test::pe_file(0x8664), 0x8664},
                    MachineCase{"DosOnly", "MZ" + std::string(0x60, 'x'), 0},
                    MachineCase{"TruncatedMz", "MZ", 0},
                    MachineCase{"PeOffsetPastTheEnd",
                                "MZ" + std::string(0x3A, '\0') + "\xff\xff\xff\x7f", 0},
                    MachineCase{"Elf",
                                "\x7f"
                                "ELF\x02\x01\x01",
                                std::nullopt},
                    MachineCase{"Script", "#!/bin/sh\n", std::nullopt},
                    MachineCase{"Empty", "", std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A Wine installation laid out in a folder: files relative to it, with their
// content; `wine` is the one a PATH lookup finds.
struct WineLayoutCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    // Relative to the test folder, like the files and links; in some cases it is itself a link.
    const char* wine;
    bool runs_32_bit;
};

// The 16 identification bytes that open an ELF file; the fifth is the class, 1 for 32-bit. The
// literal is split after \x7f because the E that follows would otherwise be read as another hex
// digit.
const std::string elf32 = std::string(
                              "\x7f"
                              "ELF\x01\x01\x01",
                              7) +
                          std::string(9, '\0');
// Differs from elf32 only in the class byte, 2 for 64-bit.
const std::string elf64 = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(9, '\0');
// A script has no ELF class to read, so the answer for the Debian layouts has to come from the
// loaders under lib/wine next to bin. The cases expect it to follow the files in the test folder,
// not the absolute path in this text.
const std::string debian_wrapper = "#!/bin/sh -e\nexec /usr/lib/wine/wine \"$@\"\n";

void PrintTo(const WineLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class WineLoader : public testing::TestWithParam<WineLayoutCase> {};

TEST_P(WineLoader, Runs32BitProgramsWhenA32BitLoaderIsThere) {
    test::TempDir dir;
    for (const auto& [file, content] : GetParam().files)
        test::write_file(dir.path() / file, content);
    for (const auto& [link, target] : GetParam().links) {
        fs::create_directories((dir.path() / link).parent_path());
        fs::create_symlink(target, dir.path() / link);
    }
    // The name behind the link matters as well as the content: a 64-bit file called wine counts as
    // running 32-bit programs, but the same bytes reached through a link to wine64 do not. A path
    // that does not exist gives false rather than an exception.
    EXPECT_EQ(platform::wine_runs_32_bit(dir.path() / GetParam().wine), GetParam().runs_32_bit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineLoader,
    testing::Values(
        WineLayoutCase{"DebianWithWine32",
                       {{"bin/wine-stable", debian_wrapper},
                        {"lib/wine/wine", elf32},
                        {"lib/wine/wine64", elf64}},
                       {{"bin/wine", "wine-stable"}},
                       "bin/wine",
                       true},
        WineLayoutCase{"DebianWithout",
                       {{"bin/wine-stable", debian_wrapper}, {"lib/wine/wine64", elf64}},
                       {{"bin/wine", "wine-stable"}},
                       "bin/wine",
                       false},
        WineLayoutCase{"Classic32BitLoader", {{"opt/bin/wine", elf32}}, {}, "opt/bin/wine", true},
        WineLayoutCase{"LinkTo64BitOnly",
                       {{"bin/wine64", elf64}},
                       {{"bin/wine", "wine64"}},
                       "bin/wine",
                       false},
        WineLayoutCase{"WoW64Loader", {{"bin/wine", elf64}}, {}, "bin/wine", true},
        WineLayoutCase{"NotThere", {}, {}, "bin/wine", false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// PATH has an empty entry at its start and another in the middle. Folder a holds a file that
// cannot be executed and b a directory of the wanted name, so c is the first real match; d holds
// an equally good one to show that the order decides.
TEST(FindInPath, TakesTheFirstExecutableFileAndSkipsEmptyEntries) {
    test::TempDir dir;
    test::write_file(dir.path() / "a" / "wine", "not executable");
    fs::create_directories(dir.path() / "b" / "wine");  // a folder
    test::write_file(dir.path() / "c" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "c" / "wine", fs::perms::owner_all);
    test::write_file(dir.path() / "d" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "d" / "wine", fs::perms::owner_all);
    test::EnvGuard path("PATH",
                        ":" + (dir.path() / "a").string() + ":" + (dir.path() / "b").string() +
                            "::" + (dir.path() / "c").string() + ":" + (dir.path() / "d").string());
    EXPECT_EQ(platform::find_in_path("wine"), dir.path() / "c" / "wine");
    // No folder in PATH holds this name, so the search runs through to the end and gives nullopt.
    EXPECT_EQ(platform::find_in_path("wineserver"), std::nullopt);
}

}  // namespace
}  // namespace marrowick
