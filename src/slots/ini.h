#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrowick {

// A document read or written with the launcher's INI rules: exact section
// names, case-insensitive keys (held in lower case), "=" or ":" between key and
// value, "#" and ";" comments, indented lines continuing the previous value.
struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;

    const std::string* find(std::string_view key) const;
    void set(std::string_view key, std::string value);
};

struct IniDocument {
    std::vector<IniSection> sections;

    const IniSection* find_section(std::string_view name) const;
    IniSection* find_section(std::string_view name);
};

class IniError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws IniError naming the offending line when the document breaks a rule.
IniDocument parse_ini(std::string_view text);

// Sections in order, each followed by an empty line; lines end with CR LF.
std::string write_ini(const IniDocument& doc);

// Reads and parses a file; throws naming the file when it is not a regular
// file (a symbolic link included), cannot be opened, is not valid text in the
// launcher's code page (UTF-8), or is rejected.
IniDocument read_ini_file(const std::filesystem::path& file);

// Parses the text read from `file`; throws naming the file when it is not
// valid text in the launcher's code page (UTF-8) or is rejected.
IniDocument parse_ini_file_text(const std::filesystem::path& file, std::string_view text);

// Writes the document to the file, replacing it whole: a crash or a power cut
// leaves the old or the new document. Throws naming the file.
void write_ini_file(const std::filesystem::path& file, const IniDocument& doc);

}  // namespace marrowick
