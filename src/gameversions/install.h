#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "gameversions/progress.h"

namespace marrowick {

// Throws unless `name` can name a folder directly inside the versions folder;
// `what` says what the name is for ("a version", "a version tag").
void require_version_name(std::string_view name, std::string_view what = "a version");

// Where the release archive of `tag` is: the web base, the download repository
// ("owner/name"), the tag percent-encoded, then "file.zip".
std::string archive_url(const std::string& web_base_url, const std::string& repository,
                        std::string_view tag);

// One install, with everything it needs held by value.
struct InstallJob {
    std::string nom_de_version;    // the name the version gets
    std::string version_selected;  // the release tag, also the archive's top folder
    std::filesystem::path home;    // temp.zip goes here
    std::filesystem::path versions_dir;
    std::string web_base_url;         // where the archives are
    std::string download_repository;  // "owner/name"
    std::string ca_file;              // empty: the system's trusted roots
};

// What the install tells the progress window; called on the install's thread.
struct InstallEvents {
    std::function<void(const ProgressView&)> progress;
    std::function<void()> close_window;
};

// Downloads the tag's archive into temp.zip, unpacks it into the versions
// folder and renames its folder to the chosen name. False when the server has
// no such archive (the window is closed then). Throws on any other failure,
// leaving behind whatever was written; `abandon` stops it with a failure.
bool install_version(const InstallJob& job, const InstallEvents& events,
                     const std::atomic<bool>& abandon);

}  // namespace marrowick
