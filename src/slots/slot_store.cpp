#include "slots/slot_store.h"

#include <stdexcept>

#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

bool is_plain_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.find_first_of("\\/:") != std::string_view::npos) return false;
    const char last = name.back();
    return last != '.' && last != ' ' && last != '\t';
}

std::string plain_name_problem(std::string_view name, std::string_view place) {
    if (is_plain_name(name)) return {};
    if (name.empty()) return "it is empty";
    if (name == ".") return "it stands for " + std::string(place) + " itself";
    if (name == "..") return "it stands for the folder holding " + std::string(place);
    for (const char c : {'\\', '/', ':'})
        if (name.find(c) != std::string_view::npos) return std::string("it contains \"") + c + "\"";
    if (name.back() == '.') return "it ends with a dot";
    return "it ends with a blank";
}

void require_plain_name(std::string_view name, std::string_view what, std::string_view place) {
    const std::string problem = plain_name_problem(name, place);
    if (!problem.empty())
        throw std::invalid_argument("the name \"" + std::string(name) + "\" cannot name " +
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

std::vector<std::string> list_folders(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
    }
    return names;
}

bool folder_entry_exists(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    return is_plain_name(name) && fs::is_directory(dir / fs::path(name), ec);
}

std::string read_marker(const fs::path& folder) {
    const fs::path file = folder / marker_file_name;
    const IniDocument doc = read_ini_file(file);
    const IniSection* info = doc.find_section("Info");
    if (!info) throw std::runtime_error(file.string() + " has no section [Info]");
    const std::string* name = info->find("name");
    if (!name) throw std::runtime_error(file.string() + " has no key name in section [Info]");
    return *name;
}

void write_new_marker(const fs::path& folder, std::string_view name) {
    if (!is_valid_utf8(name))
        throw std::runtime_error("the name cannot be written as UTF-8 text into a marker");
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
    if (!is_valid_utf8(name))
        throw std::runtime_error("the name cannot be written as UTF-8 text into a marker");
    info->set("name", std::string(name));
    write_ini_file(file, doc);
}

}  // namespace marrowick
