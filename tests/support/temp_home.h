#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_values.h"

namespace marrowick::test {

// A folder under the system's temporary folder, removed with everything in it
// at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Tests write a live folder and copy it at once, as saved by a game long
// done: the copy takes it without waiting for the live folder's quiet time.
// The tests of a game still writing keep the launcher's own.
inline LauncherValues without_quiet_time(LauncherValues v) {
    v.live_quiet_time = std::chrono::milliseconds(0);
    return v;
}

// A launcher home holding the data files, a system drive (`SystemDrive` set to
// it) and the working directory moved into the home for the test's length.
// With Drive::wine there is no system drive: `SystemDrive` is unset and the
// live folder is where the Wine prefix keeps it.
class TempHome {
  public:
    enum class Drive { temporary, wine };
    explicit TempHome(bool with_data = true, Drive drive = Drive::temporary);
    ~TempHome();
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& drive() const { return drive_; }
    // The values start-up derives for this home and drive (with Drive::wine,
    // from the prefix as it is now), without the quiet time (see
    // without_quiet_time); still_values() keeps the launcher's.
    LauncherValues values() const;
    LauncherValues still_values() const;
    std::filesystem::path live() const { return values().save_appdata_local; }
    std::filesystem::path saves() const { return home_ / "saves"; }
    std::filesystem::path versions() const { return home_ / "versions"; }

  private:
    TempDir dir_;
    std::filesystem::path home_;
    std::filesystem::path drive_;
    Drive kind_;
    std::filesystem::path old_cwd_;
    std::string old_drive_;
    bool had_drive_ = false;
};

// The project's data folder.
std::filesystem::path data_dir();
// Where tests leave screenshots for a person to look at.
std::filesystem::path screenshot_dir();

void write_file(const std::filesystem::path& file, const std::string& content);
std::string read_file(const std::filesystem::path& file);

// The lines a piece of code traced.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace marrowick::test
