/*
 * Works out the folders and names the launcher runs with, then readies the disk for them.
 * current_launcher_values gathers the drive, home and login name and passes them to
 * make_launcher_values, which fills a LauncherValues; verification takes that struct and creates
 * whichever of its three folders are missing. file0_time and load_rooms stand apart: each takes a
 * path and reads from disk without touching the struct.
 */
#include "launcher/launcher_values.h"

#include <stdexcept>

#include "base/trace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/wine.h"

namespace fs = std::filesystem;

namespace marrowick {

fs::path slot_folder(const LauncherValues& v, std::string_view name) {
    return v.Launcher_save_dir / platform::path_from_utf8(name);
}

LauncherValues make_launcher_values(const std::optional<std::string>& winletter,
                                    const fs::path& home, const std::string& username) {
    LauncherValues v;
    v.var_winletter = winletter.value_or("");
    v.var_launcher_path = home;
    v.username = username;
    v.Launcher_version_dir = home / "versions";
    v.Launcher_save_dir = home / "saves";
    if (winletter) {
        // "C:" alone names the drive's current folder ("C:Users" on Windows):
        // the root is the drive and a separator, as the system joins them.
        fs::path drive = platform::path_from_utf8(*winletter);
        // The empty test comes first because back() is undefined on an empty text. With "C:" and
        // the login name ana, the drive becomes "C:" plus a separator and the save folder ends up
        // as C:\Users\ana\AppData\Local\UNDERTALE on Windows.
        if (!winletter->empty() && winletter->back() != '/' && winletter->back() != '\\')
            drive += fs::path::preferred_separator;
        v.save_appdata_local = drive / "Users" / platform::path_from_utf8(username) / "AppData" /
                               "Local" / "UNDERTALE";
        trace("live save folder, on the drive SystemDrive names (" + *winletter +
              "): " + v.save_appdata_local.string());
        return v;
    }
    const fs::path prefix = platform::wine_prefix();
    const platform::WineFolder local =
        platform::wine_local_appdata(prefix, platform::wine_user_name());
    v.save_appdata_local = local.path / "UNDERTALE";
    const std::string user_reg = (prefix / "user.reg").string();
    if (local.recorded)
        trace("live save folder, as the Wine prefix records it: " + v.save_appdata_local.string());
    else if (local.unusable)
        trace("live save folder, where Wine makes it (" + user_reg +
              " records a Local AppData that cannot be used: " + *local.unusable +
              "): " + v.save_appdata_local.string());
    else
        trace("live save folder, where Wine makes it (nothing recorded in " + user_reg +
              " yet): " + v.save_appdata_local.string());
    return v;
}

LauncherValues current_launcher_values() {
    // The working directory is taken as the home, so a call made before main has changed into the
    // chosen home would place versions and saves elsewhere.
    return make_launcher_values(platform::system_drive(), fs::current_path(),
                                platform::login_name());
}

void verification(const LauncherValues& values) {
    struct Folder {
        const fs::path& path;
        const char* found;
        const char* not_found;
    };
    const Folder folders[] = {
        {values.Launcher_version_dir, "Dosssier version found", "dossier version not found"},
        {values.Launcher_save_dir, "Dosssier save found", "dossier save not found"},
        {values.save_appdata_local, "local UNDERTALE found",
         "Local not found never played undertale yet?"},
    };
    trace("verification...");
    for (const auto& f : folders) {
        // With an error code the check does not throw: a folder that cannot be examined counts as
        // missing and goes on to creation.
        std::error_code ec;
        if (fs::is_directory(f.path, ec)) {
            trace(f.found);
            continue;
        }
        trace(f.not_found);
        // Resets ec, which the check above may have set for a missing folder, so the test below
        // sees this call's outcome alone. Missing parents are made too.
        fs::create_directories(f.path, ec);
        if (ec)
            throw fs::filesystem_error("cannot create the folder " + f.path.string(), f.path, ec);
    }
}

std::optional<fs::file_time_type> file0_time(const fs::path& live) {
    std::error_code ec;
    const fs::path file0 = live / "file0";
    // A link or a FIFO is no save of the game's, and no copy takes it.
    if (!fs::is_regular_file(fs::symlink_status(file0, ec))) return std::nullopt;
    const auto time = fs::last_write_time(file0, ec);
    // The file can vanish between the type check and this read; that too gives no time rather than
    // an exception.
    if (ec) return std::nullopt;
    return time;
}

nlohmann::json load_rooms(const fs::path& file) {
    const std::string text = platform::read_text_file(file);
    nlohmann::json rooms;
    try {
        rooms = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Rethrown because the parser's own message does not name the file.
        throw std::runtime_error(file.string() + " is not valid JSON: " + e.what());
    }
    // Valid JSON can still be a list or a number, such as [] or 3; an empty object passes.
    if (!rooms.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
    return rooms;
}

}  // namespace marrowick
