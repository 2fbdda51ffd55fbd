/*
 * Deals with live content that its slot may lack: one function copies it back into the slot, the
 * other looks for it among the slot's snapshots. Both start from the name in the live marker and
 * give up without one. In recover_live_progress every check comes before copy_back, so an early
 * return has copied nothing.
 */
#include "slots/live_recovery.h"

#include <vector>

#include "base/trace.h"
#include "platform/paths.h"
#include "slots/history.h"
#include "slots/home_id.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

std::optional<std::string> recover_live_progress(const LauncherValues& v, Clock::time_point now,
                                                 std::string* problem) {
    const fs::path& live = v.save_appdata_local;
    if (kind_at(live) != Kind::folder) return std::nullopt;
    const std::optional<std::string> marked = marker_name(live);
    if (!marked) return std::nullopt;
    const std::string& name = *marked;
    if (!slot_exists(v.Launcher_save_dir, name) || live_held_by(v, name)) return std::nullopt;
    // Progress on a live folder another home swapped in is that home's.
    if (const std::optional<MarkerHome> other = live_home_elsewhere(v)) {
        trace_live_elsewhere(*other);
        return std::nullopt;
    }
    // A slot changed by other means may hold content the live folder lacks, which a copy-back
    // would replace.
    if (!unchanged_since_sync(v, name)) {
        trace("the save (" + name +
              ") is not as the launcher last left it: the live save folder is not copied into it");
        return std::nullopt;
    }
    trace("progress written while the launcher was not watching goes into the save (" + name + ")");
    const CopyBack result = copy_back(v, now);
    // Handed over before the result is tested, so the caller gets it even when nothing was saved.
    if (problem) *problem = result.history_problem;
    if (!result.saved) return std::nullopt;
    return name;
}

bool live_kept_in_history(const LauncherValues& v) {
    const std::optional<std::string> marked = marker_name(v.save_appdata_local);
    if (!marked) return false;
    const std::string& name = *marked;
    const std::vector<Snapshot> snapshots = list_snapshots(v, name);
    // The list is newest first: of five snapshots only the first three are compared, and content
    // held only in an older one counts as not kept.
    for (std::size_t i = 0; i < snapshots.size() && i < 3; ++i)
        if (live_held_in(v, history_of(v, name) / path_from_utf8(snapshots[i].id))) return true;
    return false;
}

}  // namespace marrowick
