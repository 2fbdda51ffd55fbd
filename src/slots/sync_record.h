#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "launcher/launcher_values.h"

namespace marrowick {

// What the launcher last synchronised between the slot and the live folder (a
// copy-back into it, or a swap out of it): a digest of the slot's names and
// contents, kept in its history folder.
std::uint64_t folder_fingerprint(const std::filesystem::path& folder);
void record_sync(const LauncherValues& v, std::string_view slot);
// True only when a sync was recorded and the slot still holds exactly that.
bool unchanged_since_sync(const LauncherValues& v, std::string_view slot);

}  // namespace marrowick
