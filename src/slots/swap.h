#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_values.h"
#include "slots/slot_store.h"

namespace marrowick {

// Replaces the live save folder with a copy of the slot `slot`, marker
// included. The copy is built whole beside the live folder, flushed, and put
// in its place in one rename, so a crash leaves the old or the new live
// folder. Throws, leaving everything as it was, when the live folder has
// vanished or is a link, when the slot is not a plain folder (a link
// included), when the live and saves folders lie inside each other, or when
// the copy fails.
void swap_slot_into_live(const LauncherValues& v, const std::string& slot);

struct CopyBack {
    // The slot the live marker names; nothing without a marker.
    std::optional<std::string> slot;
    // False when the live folder changed while it was read: nothing was
    // written, and the next try copies the finished save.
    bool saved = false;
    // With a snapshot time given: the id of the snapshot that keeps the
    // slot's former content (none when nothing changed or the slot was new),
    // or why it could not be kept (the save itself was made).
    std::optional<std::string> snapshot;
    std::string history_problem;
    // Set when another launcher home swapped the live folder in (its marker
    // says so): nothing was copied, and `slot` is empty.
    std::optional<MarkerHome> elsewhere = std::nullopt;
};

// Copies the live folder into the slot its marker names. The slot's next
// content (its files plus the live ones) is built whole beside it, flushed and
// put in its place in one rename, and only when no live file changed while it
// was read; otherwise the slot is left as it was and `saved` is false. Without
// a marker, or with one another home's swap wrote, copies nothing. A marker
// that names its save with blanks around it (PaddedMarkerName) names no slot:
// the live folder is kept as a new slot, as keep_unsaved_live does, and the
// live marker names that one from then on; `slot` says which. Throws, the slot as it was, when
// the marker cannot be read or names no plain name, when the slot is a link or a file, when the
// folders lie inside each other, or when the copy fails (a full disk).
// With `snapshot_at`, the slot's former content goes into its history as taken
// then, a copy that changes nothing writes nothing, and the sync is recorded.
CopyBack copy_back(const LauncherValues& v,
                   std::optional<std::chrono::system_clock::time_point> snapshot_at = std::nullopt);

// How long before the live folder may be still enough to copy (no change
// within its quiet time, no file of it open for writing): zero when it is
// now, or when it cannot be read (the copy then says why).
std::chrono::nanoseconds live_still_in(const LauncherValues& v);

// True when the slot `slot` holds everything the live folder holds (its
// marker aside) with the same content.
bool live_held_by(const LauncherValues& v, const std::string& slot);
// The same for any folder (a snapshot); links are followed on neither side.
bool live_held_in(const LauncherValues& v, const std::filesystem::path& folder);

// Run calls this before it replaces the live folder. When the live folder
// holds anything no slot holds identically, copies it into a new slot named
// after `now` (with its own marker, published whole in one rename) and returns
// that name; otherwise creates nothing and returns nullopt. Throws, creating
// nothing, when keeping fails, when the live folder changed while it was
// copied, or when it is a link (so that Run deletes nothing).
std::optional<std::string> keep_unsaved_live(const LauncherValues& v,
                                             std::chrono::system_clock::time_point now);

// Start-up: removes what an operation interrupted by a crash left beside the
// live folder, in the saves and versions folders and at the top of each slot
// and of the live folder, putting back a folder a replacement had moved aside.
// Traces and returns each path removed or put back.
std::vector<std::filesystem::path> clean_leftovers(const LauncherValues& v);

}  // namespace marrowick
