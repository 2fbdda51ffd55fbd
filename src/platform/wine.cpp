#include "platform/wine.h"
#include "platform/paths.h"

// Only Linux runs the game through Wine; the Windows build keeps these
// functions for the few callers that ask, with no user database to read.
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

// Wine compares file and registry names without regard to letter case.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Collects UTF-16 code units (Wine's \x escapes) and raw bytes as UTF-8.
class Utf8Builder {
  public:
    void unit(char32_t u) {
        if (u >= 0xD800 && u <= 0xDBFF) {
            flush_high();
            high_ = u;
            return;
        }
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            code_point(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        flush_high();
        code_point(u);
    }
    void byte(char c) {
        flush_high();
        out_ += c;
    }
    std::string take() {
        flush_high();
        return std::move(out_);
    }

  private:
    void flush_high() {
        if (high_) code_point(0xFFFD);
        high_ = 0;
    }
    void code_point(char32_t c) { append_utf8(out_, c); }
    std::string out_;
    char32_t high_ = 0;
};

// Reads a string of a registry file from `pos` up to the unescaped `end`, with
// the escapes Wine writes: C escapes, \x and one to four hex digits (a UTF-16
// unit), one to three octal digits, else the escaped character itself. Returns
// the position after `end`, or nothing when the line ends first.
std::optional<std::size_t> read_reg_string(std::string_view line, std::size_t pos, char end,
                                           std::string& out) {
    Utf8Builder text;
    while (pos < line.size() && line[pos] != end) {
        if (line[pos] != '\\') {
            text.byte(line[pos++]);
            continue;
        }
        if (++pos == line.size()) return std::nullopt;
        const char c = line[pos++];
        switch (c) {
            case 'a':
                text.unit('\a');
                break;
            case 'b':
                text.unit('\b');
                break;
            case 'e':
                text.unit(0x1B);
                break;
            case 'f':
                text.unit('\f');
                break;
            case 'n':
                text.unit('\n');
                break;
            case 'r':
                text.unit('\r');
                break;
            case 't':
                text.unit('\t');
                break;
            case 'v':
                text.unit('\v');
                break;
            case 'x': {
                char32_t u = 0;
                int digits = 0;
                for (; digits < 4 && pos < line.size() && hex_digit(line[pos]) >= 0; ++digits)
                    u = u * 16 + hex_digit(line[pos++]);
                text.unit(digits ? u : U'x');
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    char32_t u = c - '0';
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits)
                        u = u * 8 + (line[pos++] - '0');
                    text.unit(u);
                } else {
                    text.byte(c);
                }
        }
    }
    if (pos == line.size()) return std::nullopt;
    out = text.take();
    return pos + 1;
}

// The folder a drive letter of the prefix stands for: where dosdevices/<x>:
// leads. C: is drive_c while the prefix is not made yet.
std::optional<fs::path> drive_root(const fs::path& prefix, char letter) {
    const fs::path link =
        prefix / "dosdevices" / path_from_utf8(std::string(1, ascii_lower(letter)) + ":");
    std::error_code ec;
    if (fs::is_directory(link, ec)) {
        const fs::path target = fs::read_symlink(link, ec);
        if (ec) return link;  // a folder rather than a link
        return target.is_absolute() ? target : (link.parent_path() / target).lexically_normal();
    }
    if (ascii_lower(letter) == 'c' && !name_taken(link)) return prefix / "drive_c";
    return std::nullopt;
}

// Names Windows forbids in a path: control characters and these.
bool forbidden_in_windows_path(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view(":*?\"<>|").find(c) != std::string_view::npos;
}

// The folder a Windows path such as `C:\users\name\AppData\Local` stands for
// in the prefix; nothing for a path that does not start at the root of a
// drive the prefix has, that climbs above that root or that Windows refuses:
// whatever it gives stays inside the folder the drive letter stands for.
std::optional<fs::path> folder_of_windows_path(const fs::path& prefix, const std::string& path) {
    const bool letter =
        !path.empty() && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (!letter || path.size() < 2 || path[1] != ':') return std::nullopt;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 2; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\' && path[i] != '/') {
            if (forbidden_in_windows_path(path[i])) return std::nullopt;
            part += path[i];
            continue;
        }
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    const auto root = drive_root(prefix, path[0]);
    if (!root) return std::nullopt;
    fs::path relative;
    for (const auto& p : parts) relative /= path_from_utf8(p);
    return resolve_like_wine(*root, relative);
}

// The value named `name` under `key` in a user.reg text; the last one when
// the file has it twice.
std::optional<RegValue> user_reg_value(const std::string& text, std::string_view key,
                                       std::string_view name) {
    std::optional<RegValue> found;
    bool in_key = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            std::string read;
            in_key = read_reg_string(line, 1, ']', read) && same_ignoring_case(read, key);
            continue;
        }
        if (!in_key || line[0] != '"') continue;
        std::string read;
        const auto after_name = read_reg_string(line, 1, '"', read);
        if (!after_name || *after_name >= line.size() || line[*after_name] != '=' ||
            !same_ignoring_case(read, name))
            continue;
        std::string_view value = std::string_view(line).substr(*after_name + 1);
        found = RegValue{std::string(value), false};
        if (value.substr(0, 7) == "str(1):" || value.substr(0, 7) == "str(2):")
            value.remove_prefix(7);
        std::string string;
        const auto after = value.empty() || value[0] != '"'
                               ? std::nullopt
                               : read_reg_string(value, 1, '"', string);
        if (after && *after == value.size()) found = RegValue{std::move(string), true};
    }
    return found;
}

// 1 for a 32-bit ELF file, 2 for a 64-bit one, 0 for anything else.
int elf_class(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[5] = {};
    if (!in.read(header, sizeof header)) return 0;
    if (std::string_view(header, 4) !=
        "\x7f"
        "ELF")
        return 0;
    return header[4] == 1 || header[4] == 2 ? header[4] : 0;
}

// A loader named wine64 runs 64-bit programs only; one named wine is either
// the 32-bit loader or a WoW64 build that runs both.
bool is_32_bit_capable_loader(const fs::path& loader) {
    const int elf = elf_class(loader);
    return elf == 1 || (elf == 2 && loader.filename() != "wine64");
}

}  // namespace

fs::path wine_prefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return path_from_utf8(prefix);
    if (const char* home = std::getenv("HOME"); home && *home)
        return path_from_utf8(home) / ".wine";
#ifndef _WIN32
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return path_from_utf8(pw->pw_dir) / ".wine";
#endif
    return fs::path("/") / ".wine";
}

std::string wine_user_name() {
    // Wine takes $USER as it is, even empty (the profile is then users/ itself).
    if (const char* user = std::getenv("USER")) return user;
    return login_name();
}

std::optional<RegValue> local_appdata_in_user_reg(const std::string& text) {
    static constexpr std::string_view explorer =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    // Shell Folders only caches what Wine last found for its user; the game
    // gets User Shell Folders', expanded for whoever runs it now.
    if (auto value =
            user_reg_value(text, std::string(explorer) + "User Shell Folders", "Local AppData"))
        return value;
    return user_reg_value(text, std::string(explorer) + "Shell Folders", "Local AppData");
}

std::optional<std::string> expand_wine_variables(std::string_view value, const std::string& user) {
    const std::string profile = user.empty() ? "C:\\users" : "C:\\users\\" + user;
    const std::pair<std::string_view, std::string> variables[] = {
        {"USERPROFILE", profile},
        {"LOCALAPPDATA", profile + "\\AppData\\Local"},
        {"APPDATA", profile + "\\AppData\\Roaming"},
        {"SystemDrive", "C:"},
    };
    std::string out;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t open = value.find('%', at);
        const std::size_t close = open == std::string_view::npos ? open : value.find('%', open + 1);
        if (close == std::string_view::npos) {
            out += value.substr(at);
            break;
        }
        out += value.substr(at, open - at);
        const std::string_view name = value.substr(open + 1, close - open - 1);
        const auto known =
            std::find_if(std::begin(variables), std::end(variables),
                         [&](const auto& v) { return same_ignoring_case(v.first, name); });
        if (known == std::end(variables)) return std::nullopt;
        out += known->second;
        at = close + 1;
    }
    return out;
}

fs::path resolve_like_wine(const fs::path& base, const fs::path& relative) {
    fs::path out = base;
    bool missing = false;  // once a part is missing, nothing below it exists either
    for (const auto& element : relative) {
        const std::string part = element.string();
        if (part.empty() || part == "." || part == "/") continue;
        std::error_code ec;
        if (!missing && !name_taken(out / path_from_utf8(part))) {
            std::string match;
            for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                // Several names may match; take the same one every time.
                if (same_ignoring_case(name, part) && (match.empty() || name < match)) match = name;
            }
            if (match.empty()) {
                missing = true;
            } else {
                out /= path_from_utf8(match);
                continue;
            }
        }
        out /= path_from_utf8(part);
    }
    return out;
}

WineFolder wine_local_appdata(const fs::path& prefix, const std::string& user) {
    std::string text;
    if (std::ifstream in(prefix / "user.reg", std::ios::binary); in) {
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    WineFolder found;
    if (const auto recorded = local_appdata_in_user_reg(text)) {
        const auto expanded =
            recorded->is_string ? expand_wine_variables(recorded->text, user) : std::nullopt;
        if (const auto folder = expanded ? folder_of_windows_path(prefix, *expanded) : std::nullopt)
            return {*folder, true, std::nullopt};
        found.unusable = recorded->text;
    }
    fs::path profile = "users";
    if (!user.empty()) profile /= path_from_utf8(user);
    const fs::path drive_c = drive_root(prefix, 'c').value_or(prefix / "drive_c");
    found.path = resolve_like_wine(drive_c, profile / "AppData" / "Local");
    return found;
}

std::optional<std::uint16_t> windows_machine(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char dos[0x40] = {};
    if (!in.read(reinterpret_cast<char*>(dos), 2) || dos[0] != 'M' || dos[1] != 'Z')
        return std::nullopt;
    if (!in.read(reinterpret_cast<char*>(dos) + 2, sizeof dos - 2)) return 0;
    const std::uint32_t pe_at =
        dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | static_cast<std::uint32_t>(dos[0x3F]) << 24;
    unsigned char pe[6] = {};
    if (!in.seekg(pe_at) || !in.read(reinterpret_cast<char*>(pe), sizeof pe)) return 0;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    return static_cast<std::uint16_t>(pe[4] | pe[5] << 8);
}

std::optional<fs::path> find_in_path(const std::string& name) {
#ifdef _WIN32
    // Windows starts its programs itself: no Wine or opener to look for.
    (void)name;
    return std::nullopt;
#else
    std::string folders;
    if (const char* path = std::getenv("PATH")) {
        folders = path;
    } else {
        folders.resize(confstr(_CS_PATH, nullptr, 0));
        confstr(_CS_PATH, folders.data(), folders.size());
        folders.resize(folders.empty() ? 0 : folders.size() - 1);
    }
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');) {
        if (folder.empty()) continue;  // never the current folder by accident
        const fs::path candidate = path_from_utf8(folder) / path_from_utf8(name);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return fs::absolute(candidate, ec);
    }
    return std::nullopt;
#endif
}

bool wine_runs_32_bit(const fs::path& wine) {
    std::error_code ec;
    const fs::path loader = fs::canonical(wine, ec);
    if (ec) return false;
    if (elf_class(loader)) return is_32_bit_capable_loader(loader);
    // A wrapper script, such as Debian's, which runs the 32-bit loader when
    // the wine32 package has put it there.
    return is_32_bit_capable_loader(loader.parent_path().parent_path() / "lib" / "wine" / "wine");
}

}  // namespace marrowick::platform
