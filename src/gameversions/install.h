#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gameversions/progress.h"

namespace marrowick {

// Throws unless `name` can name a folder directly inside the versions folder;
// `what` says what the name is for ("a version", "a version tag").
void require_version_name(std::string_view name, std::string_view what = "a version");

// Throws a refusal when `name` already names anything in `versions_dir`: an
// install never lands on a version the player has.
void require_free_version_name(const std::filesystem::path& versions_dir, std::string_view name);

// Where the release archive of `tag` is: the web base, the download repository
// ("owner/name"), the tag percent-encoded, then "file.zip".
std::string archive_url(const std::string& web_base_url, const std::string& repository,
                        std::string_view tag);

// What an install leaves free on the disk of the saves and of the live save
// folder, beyond the game itself: the game must still find room for its
// saves, every copy-back for a slot's next content, and the history for its
// snapshots well above the 8 MB below which it stops keeping them. A version
// takes a few hundred MB, a save a few hundred KB.
inline constexpr std::uint64_t install_reserve_bytes = 64u << 20;

// One install, with everything it needs held by value.
struct InstallJob {
    std::string nom_de_version;    // the name the version gets
    std::string version_selected;  // the release tag, also the archive's top folder
    std::filesystem::path home;    // temp.zip goes here
    std::filesystem::path versions_dir;
    std::string web_base_url;         // where the archives are
    std::string download_repository;  // "owner/name"
    std::string ca_file;              // empty: the system's trusted roots
    // The saves and live save folders: on their disks the install leaves
    // install_reserve_bytes free.
    std::vector<std::filesystem::path> save_folders = {};
};

// What the install tells the progress window; called on the install's thread.
struct InstallEvents {
    std::function<void(const ProgressView&)> progress;
    std::function<void()> close_window;
};

// Downloads the tag's archive into temp.zip, unpacks it into the versions
// folder and renames its folder to the chosen name; temp.zip is removed once
// it is over. Refuses a name that is taken before any request. Throws
// NotEnoughRoom (unpack.h) before writing when the archive, or the game once
// unpacked, would not fit with the reserve above; throws "no release <tag>"
// when the server has no such archive, and on any other failure, leaving
// behind whatever was extracted but never temp.zip; `abandon` stops it with a
// failure.
void install_version(const InstallJob& job, const InstallEvents& events,
                     const std::atomic<bool>& abandon);

}  // namespace marrowick
