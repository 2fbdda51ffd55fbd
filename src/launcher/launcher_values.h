#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"

namespace marrowick {

// Launcher-wide values fixed at start-up; only last_time_save changes later.
struct LauncherValues {
    std::string version = launcher_version;
    std::string var_winletter;
    std::filesystem::path var_launcher_path;
    std::string username;
    std::filesystem::path Launcher_version_dir;
    std::filesystem::path Launcher_save_dir;
    std::filesystem::path save_appdata_local;
    std::optional<std::filesystem::file_time_type> last_time_save;
    nlohmann::json list_number_to_rooms = nlohmann::json::object();
    // How long the live folder must have been still before it is copied: a
    // busy machine can hold the game up this long between its two save files.
    std::chrono::milliseconds live_quiet_time{250};
};

// The values derived from a system drive, a home and a login name. With a
// system drive the live folder lies under its Users folder, as on Windows;
// without one it is in the Local AppData folder of the Wine prefix, found as
// Wine finds it, and a trace line names it.
LauncherValues make_launcher_values(const std::optional<std::string>& winletter,
                                    const std::filesystem::path& home, const std::string& username);

// The values of this process: system drive, working directory, login name.
LauncherValues current_launcher_values();

// The folder of the save slot `name`, in the saves folder.
std::filesystem::path slot_folder(const LauncherValues& v, std::string_view name);

// Makes sure the versions, saves and live save folders exist, tracing each.
void verification(const LauncherValues& values);

// Modification time of the live "file0" when it is a file.
std::optional<std::filesystem::file_time_type> file0_time(const std::filesystem::path& live);

// Reads the rooms table; throws naming the file when it is missing, unreadable
// or not a JSON object.
nlohmann::json load_rooms(const std::filesystem::path& file);

}  // namespace marrowick
