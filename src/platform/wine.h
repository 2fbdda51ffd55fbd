#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the launcher needs to know of Wine, which runs the game on Linux: where
// a prefix keeps the user's files, and how a Windows program is started.
namespace marrowick::platform {

// The prefix Wine uses: $WINEPREFIX, else ~/.wine.
std::filesystem::path wine_prefix();

// The name Wine gives the user's profile folder when it makes a prefix:
// $USER (even empty), else the login name.
std::string wine_user_name();

// A value in a user.reg text.
struct RegValue {
    // A string (written "...", str(1):"..." or, to be expanded, str(2):"..."),
    // unescaped and in UTF-8; a value of another type as written after '='.
    std::string text;
    bool is_string = false;
    bool operator==(const RegValue&) const = default;
};

// The "Local AppData" value Wine goes by in a user.reg text: the one under the
// User Shell Folders key, else the copy Wine caches under Shell Folders.
// Nothing when neither key has it.
std::optional<RegValue> local_appdata_in_user_reg(const std::string& text);

// `value` with the variables Wine sets for `user` replaced, their names in any
// letter case: %USERPROFILE% (C:\users\<user>), %LOCALAPPDATA% and %APPDATA%
// (where Wine makes them in that profile) and %SystemDrive% (C:). Nothing when
// it names any other variable; a lone % stays as it is.
std::optional<std::string> expand_wine_variables(std::string_view value, const std::string& user);

// Follows `relative` down from `base` the way Wine finds a file: a part that
// exists under its exact name is taken, else the entry whose name differs
// from it only in letter case, else the part as written.
std::filesystem::path resolve_like_wine(const std::filesystem::path& base,
                                        const std::filesystem::path& relative);

struct WineFolder {
    std::filesystem::path path;
    // Read from the prefix's user.reg; otherwise it is where Wine will make it.
    bool recorded = false;
    // The Local AppData value user.reg records when it cannot be used.
    std::optional<std::string> unusable;
};

// The user's Local AppData folder in `prefix`, as Wine gives it to the game:
// the value user.reg records, its variables expanded for `user`, its drive
// letter taken through dosdevices/<letter>:. A value that names an unknown
// variable, a drive with no folder, a folder above the drive's root or a name
// Windows forbids is not used. With no prefix yet, or nothing usable
// recorded, drive_c/users/<user>/AppData/Local.
WineFolder wine_local_appdata(const std::filesystem::path& prefix, const std::string& user);

// The machine type of a Windows program (0x14c: 32-bit x86, 0x8664: x86-64),
// nothing when the file does not start with "MZ", 0 when it does but has no
// readable PE header.
std::optional<std::uint16_t> windows_machine(const std::filesystem::path& file);

inline constexpr std::uint16_t machine_i386 = 0x14c;

// The first executable file named `name` in the folders of $PATH, as an
// absolute path.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

// Whether the `wine` at that path can run 32-bit programs: its loader, after
// links, is a 32-bit ELF, or a 64-bit one not named wine64 (a WoW64 build); a
// wrapper script counts when Debian's 32-bit loader lies in ../lib/wine/wine.
bool wine_runs_32_bit(const std::filesystem::path& wine);

}  // namespace marrowick::platform
