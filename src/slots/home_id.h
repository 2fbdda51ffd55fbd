#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "launcher/launcher_values.h"
#include "slots/slot_store.h"

namespace marrowick {

// A home's id: random, made at start-up when the home has none and kept in
// this file of the home, so that it goes along when the home folder is moved
// or renamed, and two homes (an installed one and one run from a build
// folder) never share one unless one is a copy of the other.
inline constexpr char home_id_file_name[] = "home-id";

// The id this home keeps; nothing when it has none yet (or the file holds no id).
std::optional<std::string> read_home_id(const std::filesystem::path& home);

// Start-up: makes this home's id when it has none. Throws naming the file when
// it cannot be kept.
void keep_home_id(const LauncherValues& v);

// This home as a live marker records it; an empty id when the home has none
// (start-up was not run in it), which a swap writes as no home at all.
MarkerHome this_home(const LauncherValues& v);

// Whether the home a marker records is another one than this: its id is not
// this home's, and its folder is not this home's folder (an id lost with its
// file); a home with this id whose recorded folder no longer holds it was
// moved here. A copied home keeps the id: the copy that the recorded folder
// still holds is the one that swapped the folder in.
bool is_other_home(const LauncherValues& v, const MarkerHome& recorded);

// The other home the live folder was swapped in by; nothing when it is this
// home's, when its marker records no home (earlier builds, a hand-made slot),
// and without a readable marker.
std::optional<MarkerHome> live_home_elsewhere(const LauncherValues& v);

// The trace of a copy-back left undone for that reason; `other` as found.
void trace_live_elsewhere(const MarkerHome& other);

}  // namespace marrowick
