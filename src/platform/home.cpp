/*
 * Picks the folder the launcher keeps its files in and fills it with installed data.
 * current_home_facts gathers the environment and paths, choose_home turns them into a choice
 * without reading the environment itself, and prepare_home makes the folder and copies what is
 * absent or older there. The three run in that order, each taking the result of the one before.
 */
#include "platform/home.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick::platform {
namespace {

// A variable set to an empty text counts as not set.
bool set(const std::optional<std::string>& value) {
    return value && !value->empty();
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// What the player owns in a home: never written by an update of the data.
constexpr std::array<std::string_view, 5> player_entries = {"saves", "versions", "history", "trash",
                                                            "settings.json"};

bool players(const std::string& name) {
    for (std::string_view p : player_entries)
        if (name == p) return true;
    return false;
}

}  // namespace

HomeChoice choose_home(const HomeFacts& facts) {
    // With the program in /usr/bin, the data is looked for in /usr/share/marrowick. An unknown
    // program folder leaves the path empty, and so does a folder that does not exist: both mean
    // not installed.
    const fs::path installed = facts.program_folder.empty()
                                   ? fs::path()
                                   : facts.program_folder.parent_path() / "share" / "marrowick";
    const fs::path data = !installed.empty() && is_folder(installed) ? installed : fs::path();

    // Joining with an absolute path gives that path alone, so one expression serves both the
    // relative and the absolute case.
    if (set(facts.marrowick_home)) {
        // A relative one is read from where the launcher was started.
        return {facts.working_folder / path_from_utf8(*facts.marrowick_home), data,
                "MARROWICK_HOME"};
    }
    // Comes before the test for installed data, so an existing home is used again even by an
    // installed program, and data is still passed on to refresh it.
    if (is_folder(facts.working_folder / "saves") || is_folder(facts.working_folder / "versions"))
        return {facts.working_folder, data, "the working folder is a home"};
    if (data.empty()) return {facts.working_folder, {}, "not installed: the working folder"};
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    if (set(facts.xdg_data_home) && path_from_utf8(*facts.xdg_data_home).is_absolute())
        return {path_from_utf8(*facts.xdg_data_home) / "Marrowick", data, "XDG_DATA_HOME"};
    if (set(facts.user_home))
        return {path_from_utf8(*facts.user_home) / ".local" / "share" / "Marrowick", data, "HOME"};
    throw std::runtime_error(
        "No folder for the launcher home: set MARROWICK_HOME, XDG_DATA_HOME or HOME.");
}

HomeFacts current_home_facts() {
    HomeFacts facts;
    std::error_code ec;
    // If this fails the path stays empty instead of throwing. On Windows the other facts stay
    // unset, so choose_home ends at the working folder in either of its two branches for it.
    facts.working_folder = fs::current_path(ec);
#ifndef _WIN32
    auto env = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
    facts.marrowick_home = env("MARROWICK_HOME");
    facts.xdg_data_home = env("XDG_DATA_HOME");
    facts.user_home = env("HOME");
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) facts.program_folder = program.parent_path();
#endif
    return facts;
}

std::vector<std::string> prepare_home(const HomeChoice& choice) {
    const fs::path& home = choice.home;
    std::error_code looked;
    const fs::file_status status = fs::status(home, looked);
    // status follows the link and symlink_status does not: a link whose target does not exist
    // shows only by comparing both. It is told apart before create_directories, whose own error
    // would not explain it.
    if (fs::is_symlink(fs::symlink_status(home, looked)) && !fs::exists(status))
        throw std::runtime_error("The launcher home " + utf8(home) +
                                 " is a link to nothing: remove it or make its folder.");
    if (fs::exists(status) && !fs::is_directory(status))
        throw std::runtime_error("The launcher home " + utf8(home) +
                                 " is not a folder: move it away and start again.");
    if (!fs::exists(status)) {
        std::error_code made;
        fs::create_directories(home, made);
        if (made)
            throw std::runtime_error("Cannot make the launcher home " + utf8(home) + ": " +
                                     made.message());
    }

    std::vector<std::string> copied;
    if (choice.installed_data.empty()) return copied;
    std::error_code listing;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(choice.installed_data, listing)) {
        std::error_code ec;
        const std::string name = utf8(entry.path().filename());
        // Sub-folders of the installed data are passed over too: only files directly in it are
        // copied.
        if (players(name) || !entry.is_regular_file(ec)) continue;
        const fs::path target = home / entry.path().filename();
        const fs::file_status there = fs::symlink_status(target, ec);
        const fs::file_time_type installed_time = entry.last_write_time(ec);
        if (fs::exists(there)) {
            // A player's own folder, link or special file under that name stays.
            if (!fs::is_regular_file(there)) continue;
            const fs::file_time_type home_time = fs::last_write_time(target, ec);
            // Equal times mean already copied. A file installed with time 12:00 is copied with
            // 12:00 and skipped at the next start; one installed with 13:00 replaces it. A copy
            // the player edited at 14:00 stays until a newer one is installed. If the time in the
            // home cannot be read, the file is copied.
            if (!ec && home_time >= installed_time) continue;
        }
        write_file_beside(target, read_regular_file(entry.path(), false));
        // The installed file's time: an update installed later is newer again.
        fs::last_write_time(target, installed_time, ec);
        copied.push_back(name);
    }
    // When the folder cannot be opened the iterator starts at its end, so the loop runs zero times
    // and the error is seen only here.
    if (listing)
        throw std::runtime_error("Cannot read the installed data " + utf8(choice.installed_data) +
                                 ": " + listing.message());
    return copied;
}

}  // namespace marrowick::platform
