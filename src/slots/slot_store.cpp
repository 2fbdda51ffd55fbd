/*
 * Reads and writes the marker, the INI file in a slot folder whose [Info] section names the save
 * and may record a home. read_marker is the strict reader and throws on a marker it cannot accept;
 * marker_name turns that into no answer, and name_in_marker into a reason to start afresh. Writers
 * prepare a whole document in memory and hand it to write_ini_file. Nothing is remembered between
 * calls, so two reads in a row may see different files.
 */
#include "slots/slot_store.h"

#include <cstdio>
#include <stdexcept>

#include "base/names.h"
#include "base/text.h"
#include "platform/files.h"
#include "slots/ini.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// True when a "name" line of the marker's text holds `name` with more blanks
// around it than the one after the separator that markers are written with.
bool padded_name(std::string_view text, std::string_view name) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // In a file with CRLF line ends the '\r' would otherwise stay on the value and make a
        // well-written name differ from `name`.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos) continue;
        if (ascii_lower(trim(line.substr(0, sep))) != "name" || trim(line.substr(sep + 1)) != name)
            continue;
        // With `name` "Foo", the line "name = Foo" leaves "Foo" once one blank is dropped, which
        // matches; "name =  Foo" leaves " Foo", which differs and so counts as padded.
        std::string_view value = line.substr(sep + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (value != name) return true;
    }
    return false;
}

}  // namespace

bool has_marker(const fs::path& folder) {
    return platform::name_taken(folder / marker_file_name);
}

std::optional<std::string> marker_name(const fs::path& folder) {
    if (!has_marker(folder)) return std::nullopt;
    try {
        return read_marker(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string read_marker(const fs::path& folder) {
    const fs::path file = folder / marker_file_name;
    const IniDocument doc = read_ini_file(file);
    const IniSection* info = doc.find_section("Info");
    if (!info) throw std::runtime_error(file.string() + " has no section [Info]");
    const std::string* name = info->find("name");
    if (!name) throw std::runtime_error(file.string() + " has no key name in section [Info]");
    // The same two tests as require_slot_name, so a marker cannot name a save that the slot list
    // would leave out. A temporary name passes the first test, and the second call supplies the
    // reason for refusing it.
    std::string problem = existing_name_problem(*name, "the saves folder");
    if (problem.empty() && platform::is_temporary_name(*name))
        problem = plain_name_problem(*name, "the saves folder");
    if (!problem.empty())
        throw std::runtime_error(file.string() + " names the save \"" + printable_name(*name) +
                                 "\", which no save can be named: " + problem);
    // The raw text is read for this, as the test needs the blanks as they were written. It comes
    // last because it looks for the name already found.
    if (padded_name(platform::read_text_file(file, false), *name))
        throw PaddedMarkerName(file.string() + " names the save \"" + printable_name(*name) +
                               "\" with blanks around it");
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

std::optional<MarkerHome> read_marker_home(const fs::path& folder) {
    const fs::path file = folder / marker_file_name;
    const IniDocument doc = read_ini_file(file);
    const IniSection* info = doc.find_section("Info");
    if (!info) throw std::runtime_error(file.string() + " has no section [Info]");
    const std::string* id = info->find(marker_home_id_key);
    // An empty id counts as no home, even when a folder is recorded beside it.
    if (!id || id->empty()) return std::nullopt;
    const std::string* where = info->find(marker_home_folder_key);
    return MarkerHome{*id, where ? *where : std::string()};
}

namespace {

void set_home(IniSection& info, const MarkerHome& home) {
    if (home.id.empty()) {
        // Both keys go together, so that no folder is left behind without the id it belongs to.
        std::erase_if(info.keys, [](const auto& key) {
            return key.first == marker_home_id_key || key.first == marker_home_folder_key;
        });
        return;
    }
    info.set(marker_home_id_key, home.id);
    // A folder whose name is not UTF-8 cannot be written into a marker that stays readable.
    if (!home.folder.empty() && is_valid_utf8(home.folder))
        info.set(marker_home_folder_key, home.folder);
}

}  // namespace

void name_in_marker(const fs::path& folder, std::string_view name,
                    const std::optional<MarkerHome>& home) {
    std::error_code ec;
    const fs::path file = folder / marker_file_name;
    // The status of the entry itself is asked for, so a link counts as a marker even when its
    // target is gone.
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    require_slot_name(name);
    IniDocument doc;
    try {
        // read_marker_home gives nothing for a marker without a home, so a `home` with an empty id
        // is compared as nothing too. Without that, a marker already free of a home would be
        // written again each time.
        if (read_marker(folder) == name &&
            (!home || read_marker_home(folder) == (home->id.empty() ? std::nullopt : home)))
            return;
        doc = read_ini_file(file);
    } catch (const std::exception&) {
        // Whatever read_marker refuses ends here, a padded name included, and the other keys of
        // that marker are dropped. A readable marker with another name keeps them.
        doc = IniDocument{};
    }
    IniSection* info = doc.find_section("Info");
    if (!info) {
        doc = IniDocument{};
        doc.sections.push_back(IniSection{"Info", {}});
        info = &doc.sections.back();
    }
    info->set("name", std::string(name));
    // Without `home` the recorded home stays as it was; only a `home` with an empty id erases it.
    if (home) set_home(*info, *home);
    write_ini_file(file, doc);
}

}  // namespace marrowick
