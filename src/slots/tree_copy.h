#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace marrowick {

// The copy failed for these files (or, for a source or destination that could
// not be used at all, for that folder); the others were copied.
class TreeCopyError : public std::runtime_error {
  public:
    TreeCopyError(const std::string& what, std::vector<std::filesystem::path> failed)
        : std::runtime_error(what), failed_files(std::move(failed)) {}
    std::vector<std::filesystem::path> failed_files;
};

struct CopyOptions {
    // Flush every file written and every folder filled to disk before
    // returning, so that the rename publishing the copy publishes it whole,
    // power cut or not.
    bool flush = false;
    // Hard-link every entry but folders rather than copy it, links and FIFOs
    // included, so the copy holds exactly what the source held (a copy where
    // the file system cannot link): for building a slot's next content from
    // its current one, where no file is ever written in place. Into a new
    // folder only.
    bool link_files = false;
    // Leave a destination file alone when it already has the source's
    // content, size, modification time and attribute: a file shared with a
    // snapshot of the slot stays shared, and an unchanged save costs nothing.
    bool keep_same_files = false;
    // When given, counts the files written and folders created.
    std::size_t* written = nullptr;
};

// Merge-copies the folder tree `from` into `to`: creates `to` and missing
// folders, copies every file with its content, times and read-only attribute
// (each written under a temporary name beside its target and renamed over it,
// so no file is ever half-written), leaves files only in `to` alone, gives each
// folder its source's times and attribute afterwards. A read-only destination
// file is not replaced and counts as failed. Nothing outside `from` is read:
// symbolic links, FIFOs, sockets and devices are no save data and are left
// out with a trace, and the launcher's own temporary entries are left out
// silently. `from` and `to` themselves must not be links. Throws
// TreeCopyError naming every file that failed, after trying them all.
void tree_copy(const std::filesystem::path& from, const std::filesystem::path& to,
               const CopyOptions& options = {});

// What a reader sees of one entry: anything written to it, or put in its
// place, changes one of these.
struct EntryState {
    std::uint32_t kind = 0;
    std::uint32_t permissions = 0;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const EntryState&) const = default;
};

// Every entry under `root` (links not followed), by path relative to it, the
// root itself as "". Two equal states taken before and after a copy mean that
// nothing was written there while it was read. Throws when `root` cannot be
// read.
// What lies at a path itself, a link not followed.
enum class Kind { none, folder, other };
Kind kind_at(const std::filesystem::path& p);

using TreeState = std::map<std::string, EntryState>;
TreeState tree_state(const std::filesystem::path& root);

// The state to compare a later one with, taken once nothing in the tree has
// changed for `settle_time` (and for at least one tick of the clock that
// stamps files, so that a write in the tick of the newest change cannot leave
// its times as they were). A program that truncates a file and then writes it
// can be held up between the two by a busy machine: the quiet time is what a
// writer may pause without a copy taking its cut file. Waits at most about
// that long; nothing when the tree is still being written by then.
inline constexpr std::chrono::milliseconds settle_time{12};
std::optional<TreeState> settled_tree_state(const std::filesystem::path& root);

// How long, from `now_ns`, before no entry of `state` has changed for
// `quiet_ns` (by the clock that stamps files, which moves by `tick_ns`); zero
// when none has, or when no quiet time is asked for. A change stamped over a
// second later than now (a clock set back) tells nothing of its age: the
// newest of the others decides.
std::int64_t quiet_wait_ns(const TreeState& state, std::int64_t now_ns, std::int64_t quiet_ns,
                           std::int64_t tick_ns);

struct Stillness {
    // The tree's state, when it is still now.
    std::optional<TreeState> state;
    // Otherwise, how long before it may be.
    std::chrono::nanoseconds wait{0};
};

// The state to compare a later one with, taken at once when the tree is
// still: no entry changed within `quiet` (quiet_wait_ns) and no file of it is
// open for writing. Never waits.
Stillness stillness(const std::filesystem::path& root, std::chrono::nanoseconds quiet);

// True when the tree is still as `before` and no file of it is open for
// writing: a copy made in between read finished files.
bool still_as(const std::filesystem::path& root, const TreeState& before);

}  // namespace marrowick
