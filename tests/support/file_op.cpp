/*
 * Turns the words of a command line into calls on the slot functions: the first word picks the
 * branch, the next ones are the slot, id or name it works on. The operations that take a time
 * share one constant, so no run depends on the real clock. The rename mode is set before any
 * branch runs and outlives the call, also when it throws.
 */
#include "support/file_op.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/files.h"
#include "platform/test_switches.h"
#include "slots/history.h"
#include "slots/live_recovery.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/trash.h"

namespace marrowick::test {

namespace {

// Puts the usual renames back however the operation ends.
struct RenameMode {
    explicit RenameMode(bool plain) { platform::set_rename_exchange_allowed(!plain); }
    // Goes back to true whatever held before, so a second one inside the first would end its plain
    // mode early.
    ~RenameMode() { platform::set_rename_exchange_allowed(true); }
};

}  // namespace

bool run_file_operation(const LauncherValues& v, const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("no operation named");
    const RenameMode mode(std::find(args.begin(), args.end(), "--plain-renames") != args.end());
    // 2026-12-15 05:19:06 UTC.
    const std::chrono::system_clock::time_point now{std::chrono::seconds{1'797'311'946}};
    const std::string& op = args[0];
    // The switch stays in the list: for {"keep", "--plain-renames"} this is the switch itself,
    // which the keep branch does not read.
    const std::string arg = args.size() > 1 ? args[1] : "";
    if (op == "copy-back") return copy_back(v).saved;
    if (op == "copy-back-history") return copy_back(v, now).saved;
    if (op == "erase-to-trash") {
        erase_to_trash(v, arg, now);
    } else if (op == "restore-snapshot") {
        restore_snapshot(v, arg, args.at(2), now);
    } else if (op == "start-up") {
        clean_leftovers(v);
        repair_history_and_trash(v, now);
    } else if (op == "recover") {
        return recover_live_progress(v, now).has_value();
    } else if (op == "rename") {
        rename_slot(v, arg, args.at(2));
    } else if (op == "prune") {
        // Every snapshot but the newest of each day, a month on.
        prune_history(v, arg, {.all_hours = 0, .daily_days = 400, .monthly_months = std::nullopt},
                      now + std::chrono::hours(24 * 30));
    } else if (op == "restore-from-trash") {
        restore_from_trash(v, arg);
    } else if (op == "swap") {
        swap_slot_into_live(v, arg);
    } else if (op == "keep") {
        keep_unsaved_live(v, now);
    } else if (op == "run") {
        // Kept first, because after the swap the live folder holds the slot instead.
        keep_unsaved_live(v, now);
        swap_slot_into_live(v, arg);
    } else if (op == "erase") {
        platform::delete_folder(v.Launcher_save_dir / arg);
    } else if (op == "import") {
        create_slot(v.Launcher_save_dir, arg, v.save_appdata_local);
    } else {
        throw std::invalid_argument("unknown operation " + op);
    }
    // These branches have no result to pass on; their failures arrive as exceptions.
    return true;
}

}  // namespace marrowick::test
