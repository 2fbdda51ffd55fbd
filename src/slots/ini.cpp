/*
 * Converts between INI text and sections with their keys, keeping file order. parse_ini goes
 * through the text once, holding a pointer to the open section and one to the last value, and
 * throws at the first line that breaks a rule. The file functions add the encoding check and the
 * file's name in errors. Comments and the original spacing are not stored, so reading and
 * rewriting a file loses them.
 */
#include "slots/ini.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <unordered_set>

#include "base/text.h"
#include "platform/files.h"

namespace marrowick {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

[[noreturn]] void reject(std::size_t line_number, std::string_view why) {
    std::ostringstream msg;
    msg << "line " << line_number << ": " << why;
    throw IniError(msg.str());
}

}  // namespace

// Only the asked key is lowered, so names put into `keys` directly must already be in lower case.
// The pointer leads into `keys`: adding a key afterwards can leave it dangling.
const std::string* IniSection::find(std::string_view key) const {
    const std::string k = ascii_lower(key);
    for (const auto& [key_name, value] : keys)
        if (key_name == k) return &value;
    return nullptr;
}

// A key already present keeps its place in the order; a new one goes to the end.
void IniSection::set(std::string_view key, std::string value) {
    const std::string k = ascii_lower(key);
    for (auto& [key_name, v] : keys)
        if (key_name == k) {
            v = std::move(value);
            return;
        }
    keys.emplace_back(k, std::move(value));
}

const IniSection* IniDocument::find_section(std::string_view name) const {
    for (const auto& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

IniSection* IniDocument::find_section(std::string_view name) {
    for (auto& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

IniDocument parse_ini(std::string_view text) {
    IniDocument doc;
    // Names seen so far, so that a repeat is found in constant time: the
    // game's file may be large, and reading it must stay linear in its size.
    std::unordered_set<std::string> section_names;
    std::unordered_set<std::string> key_names;  // of the current section
    IniSection* section = nullptr;
    std::string* value = nullptr;  // the value an indented line continues
    std::size_t line_number = 0;
    std::size_t pos = 0;

    // Text ending in a line feed gets one more pass with an empty line, which is skipped. `pos`
    // then lies past the size and ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::string_view content = trim(line);
        // Tested before continuation lines, so an indented comment is not added to a value, and an
        // empty line does not end one: "a = 1", an empty line and an indented "2" give "1\n2".
        if (content.empty() || content.front() == '#' || content.front() == ';') continue;

        // Right after a section header `value` is null, so an indented line there is read as a key
        // line.
        if (is_blank(line.front()) && value != nullptr) {
            *value += '\n';
            *value += content;
            continue;
        }

        if (content.front() == '[' && content.back() == ']' && content.size() > 2) {
            std::string name(content.substr(1, content.size() - 2));
            if (!section_names.insert(name).second)
                reject(line_number, "section [" + name + "] repeated");
            doc.sections.push_back(IniSection{std::move(name), {}});
            // Taken again for each section because push_back may move the earlier ones.
            section = &doc.sections.back();
            // A fresh set: clear() would cost the old set's bucket count per section.
            std::unordered_set<std::string>().swap(key_names);
            value = nullptr;
            continue;
        }

        if (section == nullptr) reject(line_number, "text before the first section header");

        // The first of the two separators splits the line and later ones belong to the value:
        // "path = C:\saves" gives the key "path" and the value "C:\saves".
        const std::size_t sep = content.find_first_of("=:");
        if (sep == std::string_view::npos)
            reject(line_number, "not a key line: " + std::string(content));
        std::string key = ascii_lower(trim(content.substr(0, sep)));
        if (key.empty()) reject(line_number, "key line without a key");
        if (!key_names.insert(key).second)
            reject(line_number, "key " + key + " repeated in [" + section->name + "]");
        section->keys.emplace_back(std::move(key), std::string(trim(content.substr(sep + 1))));
        // Set anew after each key, since adding to `keys` may move the values held there.
        value = &section->keys.back().second;
    }
    return doc;
}

std::string write_ini(const IniDocument& doc) {
    std::string out;
    for (const auto& s : doc.sections) {
        out += "[" + s.name + "]\r\n";
        for (const auto& [key, value] : s.keys) {
            out += key + " = ";
            // The tab makes the next line a continuation when parse_ini reads it back, so "1\n2"
            // returns as one value.
            for (char c : value) out += c == '\n' ? std::string("\r\n\t") : std::string(1, c);
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

IniDocument parse_ini_file_text(const std::filesystem::path& file, std::string_view text) {
    if (!is_valid_utf8(text))
        throw std::runtime_error(file.string() + " holds bytes that do not decode as UTF-8 text");
    // The rethrown error is still an IniError, which lets a caller tell a broken document from the
    // plain runtime_error for bad encoding.
    try {
        return parse_ini(text);
    } catch (const IniError& e) {
        throw IniError(file.string() + " is not a valid INI document: " + e.what());
    }
}

IniDocument read_ini_file(const std::filesystem::path& file) {
    // Markers and the game's settings are save data: a link is never followed out of a save.
    return parse_ini_file_text(file, platform::read_text_file(file, false));
}

void write_ini_file(const std::filesystem::path& file, const IniDocument& doc) {
    platform::write_file_beside(file, write_ini(doc));
}

}  // namespace marrowick
