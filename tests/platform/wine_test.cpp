/*
 * Checks how the launcher finds a Windows game's save folder in a Wine prefix, and the smaller
 * questions it asks about a Wine installation. Most of it follows one value, Local AppData:
 * user_reg builds the registry text, one suite parses that text alone, the next writes it into a
 * prefix on disk and resolves it to a folder, and the live folder tests go through
 * make_launcher_values and compare the traced line too. The remaining suites read the machine type
 * of an .exe, decide whether a Wine runs 32-bit programs, and search PATH. Prefixes and
 * installations are laid out in temporary folders, and tests that depend on environment variables
 * hold a guard on them during the call.
 */
#include "platform/wine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_values.h"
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
    "#arch=win64\n";

// The two keys with a Local AppData value, each written after `=` as user.reg
// has it (`"..."`, `str(2):"..."`), or none.
std::string user_reg(const std::optional<std::string>& user_shell_folders,
                     const std::optional<std::string>& shell_folders) {
    // This opens a key header and leaves it unfinished, so that either key name can be appended.
    // Four backslashes in the literal are two in the text, which is how user.reg escapes one.
    const std::string explorer =
        "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\";
    // Shell Folders, the cache, is written before User Shell Folders. A reader that took the first
    // Local AppData it met would therefore return the cache and fail the cases where both keys
    // have a value.
    std::string text = reg_head + explorer + "Shell Folders] 1797328573\n#time=1dd8c7a84d1d7b4\n" +
                       "\"AppData\"=\"C:\\\\users\\\\olduser\\\\AppData\\\\Roaming\"\n";
    // The value goes in exactly as given, so the caller supplies the type, the quotes and the
    // doubled backslashes. With nullopt the whole line is absent while the key stays, which is a
    // different case from an empty string, written as two quotes.
    if (shell_folders) text += "\"Local AppData\"=" + *shell_folders + "\n";
    text += "\"Personal\"=\"C:\\\\users\\\\olduser\\\\Documents\"\n" + explorer +
            "User Shell Folders] 1797328573\n#time=1dd8c7a84d1d1c4\n" +
            "\"AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Roaming\"\n";
    if (user_shell_folders) text += "\"Local AppData\"=" + *user_shell_folders + "\n";
    // A further line follows the Local AppData value, so a string without its closing quote has
    // quotes on the next line that a reader must not run on to. The Unterminated case expects its
    // own line and nothing after it.
    return text + "\"Personal\"=str(2):\"%USERPROFILE%\\\\Documents\"\n";
}

// This is a raw string, so the doubled backslashes are really in the text. Once parsed it reads
// %USERPROFILE%\AppData\Local, with single ones.
const std::string as_wine_writes_it = R"(str(2):"%USERPROFILE%\\AppData\\Local")";
// It names olduser outright while the folder tests run as frisk, so a result containing olduser
// shows that the Shell Folders value was used.
const std::string olduser_cache = R"("C:\\users\\olduser\\AppData\\Local")";

struct RegCase {
    // The name becomes the end of the test's name, where googletest accepts letters, digits and
    // underscores and wants no duplicates in a suite.
    const char* name;
    std::string text;
    // Here nullopt means that neither key has the value. A value that is present but is no string
    // is still expected, with is_string false, so that callers can tell "nothing recorded" from
    // "recorded but unusable".
    std::optional<platform::RegValue> expected;
};

// Builds the expected result for a value that parsed as a string, with its text already unescaped.
platform::RegValue string_value(const std::string& text) {
    return {text, true};
}

// Escapes inside raw strings reach the parser undecoded, and the expected text is UTF-8. \xe9
// before a space becomes c3 a9. \x00e9e takes four digits and leaves the last e as a letter; the
// expected literal is split there because C++ would read that e into its own escape. The pair d83d
// de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, or f0 9f 98 80. Octal 011 is a tab. An
// empty or malformed value in User Shell Folders still wins over the cache.
std::vector<RegCase> reg_cases() {
    return {
        {"UserShellFoldersFirst", user_reg(as_wine_writes_it, olduser_cache),
         string_value(R"(%USERPROFILE%\AppData\Local)")},
        {"ShellFoldersWhenUserShellFoldersHasNone", user_reg(std::nullopt, olduser_cache),
         string_value(R"(C:\users\olduser\AppData\Local)")},
        {"NeitherKeyHasIt", user_reg(std::nullopt, std::nullopt), std::nullopt},
        {"PlainStringInUserShellFolders", user_reg(R"("D:\\Games\\Local")", olduser_cache),
         string_value(R"(D:\Games\Local)")},
        {"TypeSpeltOut", user_reg(R"(str(1):"E:\\L")", std::nullopt), string_value(R"(E:\L)")},
        {"CrLfLines",
         "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell "
         "Folders] 1\r\n"
         "\"Local AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Local\"\r\n",
         string_value(R"(%USERPROFILE%\AppData\Local)")},
        {"EscapedQuoteAndNonAscii",
         user_reg(R"(str(2):"C:\\users\\Jos\xe9 \"J\"\\AppData\\Local")", olduser_cache),
         string_value("C:\\users\\Jos\xc3\xa9 \"J\"\\AppData\\Local")},
        {"FourDigitHexBeforeAHexLetter",
         user_reg(R"("C:\\users\\Ren\x00e9e\\Local")", std::nullopt),
         string_value("C:\\users\\Ren\xc3\xa9"
                      "e\\Local")},
        {"SurrogatePair", user_reg(R"(str(2):"C:\\users\\\xd83d\xde00\\L")", std::nullopt),
         string_value("C:\\users\\\xf0\x9f\x98\x80\\L")},
        {"OctalEscape", user_reg(R"("C:\\a\011b")", std::nullopt), string_value("C:\\a\tb")},
        {"KeyAndValueInOtherLetterCase",
         "[software\\\\microsoft\\\\windows\\\\currentversion\\\\explorer\\\\user shell folders] "
         "1\n\"LOCAL APPDATA\"=\"C:\\\\x\"\n",
         string_value(R"(C:\x)")},
        {"ValueInAnotherKey",
         "[Software\\\\Wine\\\\User Shell Folders] 1\n\"Local AppData\"=\"C:\\\\x\"\n",
         std::nullopt},
        // A value Wine goes by but that is no string: kept as written, never a path.
        {"NotAString", user_reg("dword:00000001", olduser_cache),
         platform::RegValue{"dword:00000001", false}},
        {"Unterminated", user_reg(R"(str(2):"C:\\users)", olduser_cache),
         platform::RegValue{R"(str(2):"C:\\users)", false}},
        {"TrailingText", user_reg(R"("C:\\x" junk)", olduser_cache),
         platform::RegValue{R"("C:\\x" junk)", false}},
        {"Empty", user_reg(R"("")", olduser_cache), string_value("")},
        {"NoFile", "", std::nullopt},
    };
}

// googletest finds this overload through the parameter's namespace and prints the name in failure
// messages. Without it, a struct it cannot print is shown as raw bytes.
void PrintTo(const RegCase& c, std::ostream* os) {
    *os << c.name;
}

class UserReg : public testing::TestWithParam<RegCase> {};

TEST_P(UserReg, ReadsTheLocalAppDataWineGoesBy) {
    const auto found = platform::local_appdata_in_user_reg(GetParam().text);
    // An assertion that ends the test, because the block below dereferences the expected value
    // whenever one was found.
    ASSERT_EQ(found.has_value(), GetParam().expected.has_value());
    if (found) {
        EXPECT_EQ(found->text, GetParam().expected->text);
        EXPECT_EQ(found->is_string, GetParam().expected->is_string);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UserReg, testing::ValuesIn(reg_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(WineVariables, AreExpandedForTheCurrentUserInAnyLetterCase) {
    const struct {
        const char* value;
        const char* user;
        std::optional<std::string> expected;
    } cases[] = {
        {R"(%USERPROFILE%\AppData\Local)", "frisk", R"(C:\users\frisk\AppData\Local)"},
        {R"(%userprofile%\AppData\Local)", "frisk", R"(C:\users\frisk\AppData\Local)"},
        {R"(%USERPROFILE%\AppData\Local)", "", R"(C:\users\AppData\Local)"},
        {"%LocalAppData%", "frisk", R"(C:\users\frisk\AppData\Local)"},
        {R"(%APPDATA%\..\Local)", "frisk", R"(C:\users\frisk\AppData\Roaming\..\Local)"},
        {R"(%SYSTEMDRIVE%\Saves\%USERPROFILE%)", "f", R"(C:\Saves\C:\users\f)"},
        {R"(D:\Games\Local)", "frisk", R"(D:\Games\Local)"},
        {R"(D:\100%\Local)", "frisk", R"(D:\100%\Local)"},
        {R"(%GAMES%\Local)", "frisk", std::nullopt},
        {R"(%USERPROFILE%%HOMEPATH%)", "frisk", std::nullopt},
        {R"(C:\%%\Local)", "frisk", std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows share one test, so the trace is what tells a failure which value it came from.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(platform::expand_wine_variables(c.value, c.user), c.expected);
    }
}

// A prefix on disk: folders under it, links in dosdevices, perhaps a user.reg
// with the two Local AppData values, each as written after `=`.
struct FolderCase {
    const char* name;
    // These two are passed on to user_reg and follow its rules: quotes and escapes included,
    // nullopt for no such line.
    std::optional<std::string> user_shell_folders;
    std::optional<std::string> shell_folders;
    std::vector<std::string> folders;                         // made under the test folder
    std::vector<std::pair<std::string, std::string>> drives;  // letter, target
    std::string user;
    std::string expected;  // under the test folder
    // True when the path comes from a value in user.reg, false when it is the default place under
    // the current user's folder.
    bool recorded;
    // Only the cases without a prefix set this to false. The test also reads it as "the prefix
    // exists", so a case with no user.reg must not make folders or drives under the prefix.
    bool reg_file = true;
};

// Targets are relative to the folder holding the link. From prefix/dosdevices, ../drive_c is
// prefix/drive_c, and ../../games in the list below is games beside the prefix.
const std::vector<std::pair<std::string, std::string>> wine_drives = {{"c", "../drive_c"},
                                                                      {"z", "/"}};
// D: stands for a folder beside the prefix, as `winecfg` maps another disk.
const std::vector<std::pair<std::string, std::string>> with_d = {
    {"c", "../drive_c"}, {"d", "../../games"}, {"z", "/"}};

// Each value passes through expansion, folding of dots, the drive link and matching against names
// on disk. For example d:\Profiles\..\Profiles\.\Frisk\Local folds to Profiles\Frisk\Local, and D:
// leads to games, where the folders found are profiles/frisk/local. An exact name beats one that
// differs in letter case, and parts that do not exist keep the spelling of the value. Where a
// value is refused, the expected path names frisk even if olduser's folder exists, which shows
// that the cache was not consulted.
std::vector<FolderCase> folder_cases() {
    return {
        {"NoPrefixYet",
         std::nullopt,
         std::nullopt,
         {},
         {},
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false,
         false},
        {"NoPrefixYetEmptyUser",
         std::nullopt,
         std::nullopt,
         {},
         {},
         "",
         "prefix/drive_c/users/AppData/Local",
         false,
         false},
        // Made by another user: the cache names their folder, Wine gives the
        // game the current user's.
        {"PrefixMadeUnderAnotherUser",
         as_wine_writes_it,
         olduser_cache,
         {"prefix/drive_c/users/olduser/AppData/Local", "prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         true},
        {"LetterCaseOnDisk",
         as_wine_writes_it,
         std::nullopt,
         {"prefix/drive_c/Users/FRISK/appdata/local"},
         wine_drives,
         "frisk",
         "prefix/drive_c/Users/FRISK/appdata/local",
         true},
        {"ExactNameFirst",
         as_wine_writes_it,
         std::nullopt,
         {"prefix/drive_c/users/frisk/AppData/Local", "prefix/drive_c/users/frisk/appdata/Local",
          "prefix/drive_c/Users"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         true},
        {"MissingPartsAsWritten",
         as_wine_writes_it,
         std::nullopt,
         {"prefix/drive_c/USERS"},
         wine_drives,
         "frisk",
         "prefix/drive_c/USERS/frisk/AppData/Local",
         true},
        // Moved with `wine reg add`, to another disk; the cache still says C:.
        {"MovedToAnotherDrive",
         R"(str(2):"D:\\Games\\Local")",
         olduser_cache,
         {"prefix/drive_c", "games/games/local"},
         with_d,
         "frisk",
         "games/games/local",
         true},
        {"MovedAsAPlainString",
         R"("d:\\Profiles\\..\\Profiles\\.\\Frisk\\Local")",
         olduser_cache,
         {"prefix/drive_c", "games/profiles/frisk/local"},
         with_d,
         "frisk",
         "games/profiles/frisk/local",
         true},
        {"LocalAppDataVariable",
         R"(str(2):"%localappdata%\\Games")",
         std::nullopt,
         {"prefix/drive_c/users/frisk/AppData/Local"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local/Games",
         true},
        {"AppDataVariable",
         R"(str(2):"%APPDATA%\\..\\Local")",
         std::nullopt,
         {"prefix/drive_c/users/frisk/AppData/Roaming"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         true},
        {"SystemDriveVariable",
         R"(str(2):"%SystemDrive%\\Saves\\Local")",
         olduser_cache,
         {"prefix/drive_c"},
         wine_drives,
         "frisk",
         "prefix/drive_c/Saves/Local",
         true},
        {"ShellFoldersOnly",
         std::nullopt,
         olduser_cache,
         {"prefix/drive_c/users/olduser/AppData/Local"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/olduser/AppData/Local",
         true},
        {"NothingRecorded",
         std::nullopt,
         std::nullopt,
         {"prefix/drive_c/users/Frisk/AppData"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/Frisk/AppData/Local",
         false},
        // Values that cannot be used fall back to where Wine makes the folder,
        // never to the stale cache, nor anywhere outside the drive.
        {"UnknownVariable",
         R"(str(2):"%GAMES%\\Local")",
         olduser_cache,
         {"prefix/drive_c/users/olduser/AppData/Local"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"ClimbsAboveTheDrive",
         R"("D:\\..\\prefix\\drive_c\\users\\olduser")",
         olduser_cache,
         {"prefix/drive_c/users/olduser"},
         with_d,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"ClimbsThroughAVariable",
         R"(str(2):"%SystemDrive%\\..\\..\\etc")",
         std::nullopt,
         {"prefix/drive_c"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"UnmappedDrive",
         R"("E:\\Local")",
         olduser_cache,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"NotFromADriveRoot",
         R"("\\\\server\\share\\Local")",
         std::nullopt,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"DriveRelative",
         R"("C:Local")",
         std::nullopt,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"ForbiddenCharacters",
         R"("C:\\users\\a|b\\Local")",
         std::nullopt,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"ControlCharacter",
         R"("C:\\users\\a\nb\\Local")",
         std::nullopt,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
        {"NotAString",
         "dword:00000001",
         olduser_cache,
         {"prefix/drive_c/users/frisk"},
         wine_drives,
         "frisk",
         "prefix/drive_c/users/frisk/AppData/Local",
         false},
    };
}

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class WineFolder : public testing::TestWithParam<FolderCase> {};

// Lays out the prefix a case describes, asks for the folder, then checks the answer, its origin
// and that the disk is as it was.
TEST_P(WineFolder, IsFoundAsWineFindsIt) {
    const FolderCase& c = GetParam();
    test::TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    for (const auto& folder : c.folders) fs::create_directories(dir.path() / folder);
    // Skipped when a case has no drives, since making dosdevices would create the prefix that the
    // NoPrefixYet cases need to be absent.
    if (!c.drives.empty()) fs::create_directories(prefix / "dosdevices");
    // The link is made whether or not its target exists: in ClimbsAboveTheDrive nothing creates
    // games, so D: points nowhere.
    for (const auto& [letter, target] : c.drives)
        fs::create_directory_symlink(target, prefix / "dosdevices" / (letter + ":"));
    if (c.reg_file)
        test::write_file(prefix / "user.reg", user_reg(c.user_shell_folders, c.shell_folders));

    const platform::WineFolder found = platform::wine_local_appdata(prefix, c.user);
    // Paths compare by their text, not by the folder they reach, so this also checks the letter
    // case: Users/FRISK and users/frisk would differ.
    EXPECT_EQ(found.path, dir.path() / c.expected);
    EXPECT_EQ(found.recorded, c.recorded);
    // What cannot be used is told as the file has it, so a player can find it.
    const bool refused = !c.recorded && (c.user_shell_folders || c.shell_folders);
    // UnknownVariable has values and recorded false, so a refused value must be reported.
    // NothingRecorded is also not recorded, but has no value to report. ShellFoldersOnly was used,
    // so nothing is refused.
    EXPECT_EQ(found.unusable.has_value(), refused);
    // Looking creates nothing.
    for (const auto& folder : c.folders) EXPECT_TRUE(fs::is_directory(dir.path() / folder));
    // This matters for the cases without a user.reg: nothing above made the prefix, so finding it
    // here would mean that the lookup did.
    EXPECT_EQ(fs::exists(prefix), c.reg_file);
}

INSTANTIATE_TEST_SUITE_P(Cases, WineFolder, testing::ValuesIn(folder_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Three calls share one home but differ in what the prefix offers: a usable value, an unusable
// one, and no prefix at all. The folder on disk is Chara while USER is chara, so the expected path
// also shows that the name on disk is the one returned.
TEST(WineLiveFolder, WithoutSystemDriveItIsInThePrefixAndTraced) {
    test::TempDir dir;
    const fs::path prefix = dir.path() / "pfx";
    fs::create_directories(prefix / "drive_c" / "users" / "Chara" / "AppData" / "Local");
    fs::create_directories(prefix / "drive_c" / "users" / "olduser" / "AppData" / "Local");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    test::write_file(prefix / "user.reg", user_reg(as_wine_writes_it, olduser_cache));
    test::EnvGuard wineprefix("WINEPREFIX", prefix.string());
    test::EnvGuard chara("USER", "chara");

    test::TraceTap tap;
    // Without a SystemDrive the folder is named after USER: "login", passed here as the user,
    // appears nowhere in the expected path.
    const LauncherValues v = make_launcher_values(std::nullopt, dir.path() / "home", "login");
    const std::string out = tap.out();
    const fs::path live =
        prefix / "drive_c" / "users" / "Chara" / "AppData" / "Local" / "UNDERTALE";
    EXPECT_EQ(v.save_appdata_local, live);
    EXPECT_EQ(v.var_winletter, "");
    EXPECT_EQ(out, "live save folder, as the Wine prefix records it: " + live.string() + "\n");

    // A value that cannot be used is named, with where the folder is looked for instead.
    test::write_file(prefix / "user.reg", user_reg(R"(str(2):"%GAMES%\\Local")", olduser_cache));
    // A tap of its own for each call, so that the whole text can be compared with a single
    // expected line.
    test::TraceTap unusable_tap;
    const LauncherValues unusable =
        make_launcher_values(std::nullopt, dir.path() / "home", "login");
    // The same folder as before, though by another way: the value is refused, and the default
    // place for chara is again matched to Chara on disk.
    EXPECT_EQ(unusable.save_appdata_local, live);
    // The message shows the value after unescaping, with one backslash, where the file has two.
    EXPECT_EQ(unusable_tap.out(), "live save folder, where Wine makes it (" +
                                      (prefix / "user.reg").string() +
                                      " records a Local AppData that cannot be used: "
                                      "%GAMES%\\Local): " +
                                      live.string() + "\n");

    // No prefix yet: where Wine will make it, named after $USER.
    test::EnvGuard fresh("WINEPREFIX", (dir.path() / "none").string());
    // There is no folder to match in this prefix, so the name is used as USER spells it.
    test::EnvGuard user("USER", "asriel");
    test::TraceTap none_tap;
    const LauncherValues none = make_launcher_values(std::nullopt, dir.path() / "home", "login");
    const std::string none_out = none_tap.out();
    const fs::path made =
        dir.path() / "none" / "drive_c" / "users" / "asriel" / "AppData" / "Local" / "UNDERTALE";
    EXPECT_EQ(none.save_appdata_local, made);
    // A missing user.reg gets a wording different from that for an unusable value, and the line
    // names the file that would hold the record.
    EXPECT_EQ(none_out, "live save folder, where Wine makes it (nothing recorded in " +
                            (dir.path() / "none" / "user.reg").string() +
                            " yet): " + made.string() + "\n");
    // Working out the path must not create the prefix, not even its top folder.
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

// With a SystemDrive the path is put together from the drive and the user passed in, here frisk,
// with the capital U of Windows' Users folder. No prefix is set up, because none is consulted.
TEST(WineLiveFolder, SystemDriveKeepsTheWindowsLayout) {
    test::TraceTap tap;
    const LauncherValues v = make_launcher_values(std::string("/drive"), "/home", "frisk");
    EXPECT_EQ(tap.out(),
              "live save folder, on the drive SystemDrive names (/drive): "
              "/drive/Users/frisk/AppData/Local/UNDERTALE\n");
    EXPECT_EQ(v.save_appdata_local, fs::path("/drive/Users/frisk/AppData/Local/UNDERTALE"));
    // The drive is handed on as given, whereas without a SystemDrive this value is empty.
    EXPECT_EQ(v.var_winletter, "/drive");
}

TEST(WinePrefix, IsWineprefixElseDotWineInHome) {
    test::EnvGuard home("HOME", "/home/frisk");
    {
        // The inner block ends this guard before the next one on the same variable begins. HOME is
        // set throughout, so this half also shows that WINEPREFIX comes first.
        test::EnvGuard prefix("WINEPREFIX", "/games/prefix");
        EXPECT_EQ(platform::wine_prefix(), fs::path("/games/prefix"));
    }
    // Passing nullopt leaves the variable without a value, even if the shell running the tests has
    // set one.
    test::EnvGuard prefix("WINEPREFIX", std::nullopt);
    EXPECT_EQ(platform::wine_prefix(), fs::path("/home/frisk/.wine"));
}

struct MachineCase {
    const char* name;
    std::string content;
    // There are three kinds of answer: the machine number from a PE header, 0 for a file that
    // starts with MZ but has no readable PE header, and nullopt for a file that does not start
    // with MZ.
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

// The offset of the PE header is a little-endian number of four bytes at 0x3c. PeOffsetPastTheEnd
// puts 2 + 0x3a = 0x3c bytes before it and then 0x7fffffff, the largest signed 32-bit value, in a
// file of 64 bytes, so adding to it in a signed int would overflow. DosOnly has x's at that place,
// which also point past its end. The ELF literal is split because C++ would read the E after \x7f
// as another hex digit.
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
    // A path relative to the test folder, which may be a link, a script or a loader, or may not
    // exist.
    const char* wine;
    bool runs_32_bit;
};

// These are the 16 identification bytes that open an ELF file: seven given, nine zero. The fifth
// byte is the class, 1 for 32-bit here and 2 for 64-bit in the next constant, and is the only
// difference between the two.
const std::string elf32 = std::string(
                              "\x7f"
                              "ELF\x01\x01\x01",
                              7) +
                          std::string(9, '\0');
const std::string elf64 = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(9, '\0');
// The script names an absolute path outside the test folder, while the cases put their loaders in
// lib/wine beside bin. The expected answers therefore depend on that layout and not on what is
// installed at the path in the script.
const std::string debian_wrapper = "#!/bin/sh -e\nexec /usr/lib/wine/wine \"$@\"\n";

void PrintTo(const WineLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class WineLoader : public testing::TestWithParam<WineLayoutCase> {};

// Builds the installation and asks about its wine. The test sets no execute permission on the
// files, so the answer has to come from their names, contents and places.
TEST_P(WineLoader, Runs32BitProgramsWhenA32BitLoaderIsThere) {
    test::TempDir dir;
    for (const auto& [file, content] : GetParam().files)
        test::write_file(dir.path() / file, content);
    for (const auto& [link, target] : GetParam().links) {
        fs::create_directories((dir.path() / link).parent_path());
        // Link targets are relative to the link's own folder, so wine-stable for bin/wine means
        // bin/wine-stable.
        fs::create_symlink(target, dir.path() / link);
    }
    EXPECT_EQ(platform::wine_runs_32_bit(dir.path() / GetParam().wine), GetParam().runs_32_bit);
}

// LinkTo64BitOnly and WoW64Loader have the same 64-bit content and differ in name: a link that
// ends at wine64 means no 32-bit programs, while a 64-bit file that is itself called wine runs
// them. For Debian's script the answer turns on whether lib/wine/wine is there beside wine64. A
// path that does not exist gives false and not an exception.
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

// Each folder stands for one rule: a has a file without execute permission, b a folder of the
// wanted name, c the match, and d a second match that must lose because it comes later.
TEST(FindInPath, TakesTheFirstExecutableFileAndSkipsEmptyEntries) {
    test::TempDir dir;
    test::write_file(dir.path() / "a" / "wine", "not executable");
    // Folders normally carry execute permission too, so a check of permissions alone would stop
    // here.
    fs::create_directories(dir.path() / "b" / "wine");  // a folder
    test::write_file(dir.path() / "c" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "c" / "wine", fs::perms::owner_all);
    test::write_file(dir.path() / "d" / "wine", "#!/bin/sh\n");
    fs::permissions(dir.path() / "d" / "wine", fs::perms::owner_all);
    // The leading colon and the double colon make empty entries, which a shell would take as the
    // current folder. The guard replaces the whole PATH, so a Wine installed on the machine cannot
    // be found instead.
    test::EnvGuard path("PATH",
                        ":" + (dir.path() / "a").string() + ":" + (dir.path() / "b").string() +
                            "::" + (dir.path() / "c").string() + ":" + (dir.path() / "d").string());
    EXPECT_EQ(platform::find_in_path("wine"), dir.path() / "c" / "wine");
    // A name found in none of the entries gives nullopt and not an error.
    EXPECT_EQ(platform::find_in_path("wineserver"), std::nullopt);
}

}  // namespace
}  // namespace marrowick
