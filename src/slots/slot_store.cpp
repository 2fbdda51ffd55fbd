#include "slots/slot_store.h"

#include <cstdio>
#include <stdexcept>

#include "platform/files.h"
#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// The code point at `i` and its length in bytes; nothing when the bytes there
// are not UTF-8 (the caller has checked the whole text).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Blanks a player would not see at either end of a name: the plain space and
// the Unicode spaces, zero-width ones included.
bool is_blank(char32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
           cp == 0xFEFF;
}

std::string hex_code(char32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

bool reads_back_from_a_marker(std::string_view name) {
    IniDocument doc;
    doc.sections.push_back(IniSection{"Info", {{"name", std::string(name)}}});
    try {
        const IniDocument back = parse_ini(write_ini(doc));
        const IniSection* info = back.find_section("Info");
        const std::string* value = info ? info->find("name") : nullptr;
        return value && *value == name;
    } catch (const IniError&) {
        return false;
    }
}

}  // namespace

bool is_plain_name(std::string_view name) {
    return plain_name_problem(name, "").empty();
}

std::string plain_name_problem(std::string_view name, std::string_view place) {
    if (name.empty()) return "it is empty";
    if (!is_valid_utf8(name)) return "it is not valid UTF-8 text";
    if (name == ".") return "it stands for " + std::string(place) + " itself";
    if (name == "..") return "it stands for the folder holding " + std::string(place);
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size(); i += length)
        if (const char32_t cp = code_point_at(name, i, length); is_control(cp))
            return "it contains the control character " + hex_code(cp);
    for (const char c : {'\\', '/', ':'})
        if (name.find(c) != std::string_view::npos) return std::string("it contains \"") + c + "\"";
    if (is_blank(code_point_at(name, 0, length))) return "it begins with a blank";
    std::size_t last = name.size() - 1;
    while ((static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) --last;
    if (is_blank(code_point_at(name, last, length))) return "it ends with a blank";
    if (name.back() == '.') return "it ends with a dot";
    if (name.size() > 255) return "it is longer than 255 bytes";
    if (!reads_back_from_a_marker(name)) return "it does not read back the same from a marker";
    return {};
}

std::string printable_name(std::string_view name) {
    std::string out;
    const bool utf8 = is_valid_utf8(name);
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (!utf8 && b >= 0x80)) {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", b);
            out += text;
        } else {
            out += c;
        }
    }
    return out;
}

void require_plain_name(std::string_view name, std::string_view what, std::string_view place) {
    const std::string problem = plain_name_problem(name, place);
    if (!problem.empty())
        throw std::invalid_argument("the name \"" + printable_name(name) + "\" cannot name " +
                                    std::string(what) + ": " + problem);
}

void move_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        throw std::runtime_error("cannot rename " + from.string() + ": no such folder");
    // A target that is the source under another name is a change of letter
    // case on a file system that ignores case.
    const bool case_change = from.filename() != to.filename() && fs::equivalent(from, to, ec);
    if (fs::exists(fs::symlink_status(to, ec)) && !case_change)
        throw std::runtime_error("cannot rename " + from.string() + " to " + to.string() +
                                 ": it already exists");
    fs::rename(from, to);
}

void delete_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        throw std::runtime_error("cannot delete " + folder.string() + ": it is not a folder");
    const fs::path aside = folder.parent_path() / platform::temporary_name("old");
    fs::rename(folder, aside);
    platform::flush_folder(folder.parent_path());
    platform::remove_tree(aside);
}

std::vector<std::string> list_folders(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        std::string name = entry.path().filename().string();
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && !platform::is_temporary_name(name))
            names.push_back(std::move(name));
    }
    return names;
}

bool folder_entry_exists(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    return is_plain_name(name) && fs::is_directory(fs::symlink_status(dir / fs::path(name), ec));
}

std::string read_marker(const fs::path& folder) {
    const fs::path file = folder / marker_file_name;
    const IniDocument doc = read_ini_file(file);
    const IniSection* info = doc.find_section("Info");
    if (!info) throw std::runtime_error(file.string() + " has no section [Info]");
    const std::string* name = info->find("name");
    if (!name) throw std::runtime_error(file.string() + " has no key name in section [Info]");
    if (const std::string problem = plain_name_problem(*name, "the saves folder"); !problem.empty())
        throw std::runtime_error(file.string() + " names the save \"" + printable_name(*name) +
                                 "\", which no save can be named: " + problem);
    return *name;
}

void write_new_marker(const fs::path& folder, std::string_view name) {
    require_plain_name(name, "a save", "the saves folder");
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("cannot write a marker into " + folder.string() +
                                 ": no such folder");
    IniDocument doc;
    doc.sections.push_back(IniSection{"Info", {{"name", std::string(name)}}});
    write_ini_file(folder / marker_file_name, doc);
}

void rename_in_marker(const fs::path& folder, std::string_view name) {
    const fs::path file = folder / marker_file_name;
    IniDocument doc = read_ini_file(file);
    IniSection* info = doc.find_section("Info");
    if (!info) throw std::runtime_error(file.string() + " has no section [Info]");
    require_plain_name(name, "a save", "the saves folder");
    info->set("name", std::string(name));
    write_ini_file(file, doc);
}

}  // namespace marrowick
