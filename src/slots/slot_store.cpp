/*
 * Reads and writes the marker that ties a folder to a save name. The name is checked on reading as
 * well as on writing, so a hand-edited marker cannot pass on a name that is not plain.
 * name_in_marker joins the other three: it reads, renames if the name differs, and falls back to a
 * fresh marker.
 */
#include "slots/slot_store.h"

#include <cstdio>
#include <stdexcept>

#include "base/names.h"
#include "platform/files.h"
#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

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
    // The file is written only after the section and the name have passed, so a refusal leaves it
    // untouched.
    require_plain_name(name, "a save", "the saves folder");
    info->set("name", std::string(name));
    write_ini_file(file, doc);
}

void name_in_marker(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    // Looks at the entry itself, so a dangling link counts as a marker and goes on to the read
    // below.
    if (!fs::exists(fs::symlink_status(folder / marker_file_name, ec))) return;
    try {
        // A failed rename also ends in the fallback, which loses the marker's other keys. A name
        // that is not plain is refused there again, and that error reaches the caller.
        if (read_marker(folder) != name) rename_in_marker(folder, name);
    } catch (const std::exception&) {
        write_new_marker(folder, name);
    }
}

}  // namespace marrowick
