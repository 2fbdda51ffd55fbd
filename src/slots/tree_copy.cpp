#include "slots/tree_copy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

using platform::EntryInfo;
using platform::EntryKind;
using platform::File;
using platform::Folder;
using platform::Pending;

// `path` is the source entry for a copy problem but the destination for a flush problem. It
// becomes an item of TreeCopyError::failed_files, and `reason` follows it in the message text.
struct Failure {
    fs::path path;
    std::string reason;
};

// Holds the running state of one tree_copy call. It throws none of the failures it finds: the
// caller has to call flush() after the last copy_folder and then look at `failures`.
class Copier {
  public:
    // Only a reference to the options is kept, so they must outlive the Copier.
    explicit Copier(const CopyOptions& options) : options_(options) {}

    std::vector<Failure> failures;
    // The reasons are string literals, which is why a bare pointer is enough here.
    std::vector<std::pair<fs::path, const char*>> skipped;

    // Fills `dst`, already open, with the entries `names` of `src`. The caller lists the names
    // beforehand, and sets `dst_fresh` only for a folder it has just created, because that turns
    // off the checks against existing files.
    void copy_folder(const Folder& src, const EntryInfo& src_st, const Folder& dst, bool dst_fresh,
                     const std::vector<std::string>& names) {
        // While the entries are copied, this stack holds the identity of each source folder from
        // the root down to this one. copy_subfolder searches it to stop a folder from being copied
        // into itself without end.
        ancestors_.push_back({src_st.device, src_st.inode});
        for (const std::string& name : names) copy_entry(src, dst, name, dst_fresh);
        ancestors_.pop_back();
        // The folder's own times change while its entries are written: set them last.
        dst.take_attributes(src_st);
        // Queued after the attributes are set and after every entry was handled, so the flush
        // covers the finished folder. Subfolders therefore enter the list before the folder that
        // holds them.
        if (options_.flush) {
            std::error_code ec;
            Pending pending(dst, ec);
            if (ec) return fail(dst.path(), "cannot be flushed to disk: " + ec.message());
            to_flush(dirs_, std::move(pending), dst.path());
        }
    }

    // Flushes every file, then every folder, written since the last time: the
    // folders' entries must not reach the disk before what they name.
    void flush() {
        // The order of the two lists is what puts files before folders.
        for (auto* list : {&files_, &dirs_}) {
            for (const auto& [pending, path] : *list)
                if (const std::error_code ec = pending.flush())
                    fail(path, "cannot be flushed to disk: " + ec.message());
            // Cleared even after a failed flush, so each failure is reported once and the
            // descriptors are given back.
            list->clear();
        }
    }

  private:
    using PendingList = std::vector<std::pair<Pending, fs::path>>;

    const CopyOptions& options_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ancestors_;
    // Written but not flushed yet. Flushing them together at the end, after
    // each file's write-out was started as soon as it was written, costs far
    // less than one flush after each.
    PendingList files_;
    // Folders wait apart from files so that flush() can take them second, whatever order they were
    // queued in.
    PendingList dirs_;

    void to_flush(PendingList& list, Pending pending, const fs::path& path) {
        // The limit counts both lists together: 200 files and 56 folders trigger a flush. A folder
        // still being filled is not queued yet, so an early flush cannot put it ahead of its own
        // files.
        list.emplace_back(std::move(pending), path);
        // Few descriptors held at a time.
        if (files_.size() + dirs_.size() >= 256) flush();
    }

    // Returns nothing, so a caller can record the problem and leave in one statement with `return
    // fail(...)`.
    void fail(const fs::path& path, std::string reason) {
        failures.push_back({path, std::move(reason)});
    }

    // Handles one name of the source folder: leaves it out, links it, descends into it or copies
    // it. The kind is read twice, first from the name and then from the opened handle, because
    // another program may swap the entry between the two.
    void copy_entry(const Folder& src_dir, const Folder& dst_dir, const std::string& name,
                    bool dst_fresh) {
        // Tested before linking, so leftovers of an interrupted operation are not carried into a
        // new folder by either route.
        if (platform::is_temporary_name(name)) return;
        const fs::path src_path = src_dir.path() / path_from_utf8(name);
        const fs::path dst_path = dst_dir.path() / path_from_utf8(name);
        std::error_code ec;
        const EntryInfo lst = src_dir.entry(name, ec);
        if (ec) return fail(src_path, "cannot be read: " + ec.message());
        // A link to the entry itself, whatever it is: nothing is read through it,
        // and the new folder holds exactly what the old one held.
        if (options_.link_files && lst.kind != EntryKind::folder) {
            // A third outcome, neither linked nor failed, falls through to the ordinary copy
            // below. A linked entry returns before count_written, so it does not add to `written`.
            const Folder::Linked linked = src_dir.link_into(name, dst_dir, ec);
            if (linked == Folder::Linked::linked) return;
            if (linked == Folder::Linked::failed)
                return fail(src_path, "cannot be linked into " + dst_path.parent_path().string() +
                                          ": " + ec.message());
        }
        // A link could lead anywhere, and a FIFO or a device could block or
        // never end: neither is save data.
        if (lst.kind == EntryKind::link) return skipped.push_back({src_path, "a symbolic link"});
        if (lst.kind != EntryKind::file && lst.kind != EntryKind::folder)
            return skipped.push_back({src_path, "not a file or folder"});
        if (lst.kind == EntryKind::folder) {
            Folder src = src_dir.open_folder(name, ec);
            if (!src) return fail(src_path, "cannot be opened: " + ec.message());
            // The opened handle, not the earlier look at the name, supplies the identity and times
            // used from here on.
            const EntryInfo st = src.info(ec);
            if (ec) return fail(src_path, ec.message());
            if (st.kind != EntryKind::folder)
                return fail(src_path, "was replaced while it was copied");
            return copy_subfolder(src, st, dst_dir, name);
        }
        File src = src_dir.open_file(name, ec);
        if (!src) return fail(src_path, "cannot be opened: " + ec.message());
        // As for folders: size, times and kind come from the file that will really be read, even
        // if the name now leads elsewhere.
        const EntryInfo st = src.info(ec);
        if (ec) return fail(src_path, ec.message());
        if (st.kind != EntryKind::file) return fail(src_path, "was replaced while it was copied");
        copy_file(src, st, src_path, dst_dir, name, dst_fresh);
    }

    // Checks for a loop, lists the source, creates or opens the destination folder, then recurses.
    // A failure in any of these leaves out the whole subtree under one entry in `failures`, while
    // its siblings are still copied.
    void copy_subfolder(const Folder& src, const EntryInfo& st, const Folder& dst_dir,
                        const std::string& name) {
        const fs::path& src_path = src.path();
        const fs::path dst_path = dst_dir.path() / path_from_utf8(name);
        // Symbolic links are already left out, but a folder can also reappear below itself through
        // a mount. If a/b is the same device and inode as a, copying stops at a/b instead of going
        // on to a/b/b/b.
        for (const auto& [dev, ino] : ancestors_)
            if (dev == st.device && ino == st.inode)
                return fail(src_path, "links back to a folder that holds it");
        // Every name first, so a folder that cannot be listed fails before
        // its copy is created.
        std::error_code ec;
        const std::vector<std::string> names = src.names(ec);
        if (ec) return fail(src_path, "cannot be listed: " + ec.message());
        // Stays true only for a folder made here; its files then skip check_target.
        bool fresh = true;
        switch (dst_dir.make_folder(name, ec)) {
            case Folder::Made::created:
                count_written();
                break;
            case Folder::Made::existed:
                // This says only that the name is taken. Whether a folder has it shows when it is
                // opened below.
                fresh = false;
                break;
            case Folder::Made::failed:
                return fail(src_path, "cannot create " + dst_path.string() + ": " + ec.message());
        }
        const Folder dst = dst_dir.open_folder(name, ec);
        if (!dst) {
            // These two errors mean that a file or a link holds the name, which deserves a clearer
            // message than the system's.
            if (ec == std::errc::not_a_directory || ec == std::errc::too_many_symbolic_link_levels)
                return fail(src_path, "is a folder but " + dst_path.string() + " is not");
            return fail(src_path, "cannot open " + dst_path.string() + ": " + ec.message());
        }
        copy_folder(src, st, dst, fresh, names);
    }

    // Whether the destination is to be replaced, skipped, or left with a failure.
    enum class Target { absent, replace, keep, failed };

    // Decides what copy_file may do with the name in the destination. Only a plain "no such file"
    // counts as absent; any other error is a failure, since the name could be taken by something
    // that must not be overwritten. An entry that is neither a folder nor a read-only file, a link
    // for instance, is replaced.
    Target check_target(const File& src, const EntryInfo& st, const fs::path& src_path,
                        const Folder& dst_dir, const std::string& name) {
        const fs::path dst_path = dst_dir.path() / path_from_utf8(name);
        std::error_code ec;
        const EntryInfo dst_st = dst_dir.entry(name, ec);
        if (ec == std::errc::no_such_file_or_directory) return Target::absent;
        if (ec) {
            fail(src_path, "cannot check " + dst_path.string() + ": " + ec.message());
            return Target::failed;
        }
        if (dst_st.kind == EntryKind::folder) {
            fail(src_path, "is a file but " + dst_path.string() + " is a folder");
            return Target::failed;
        }
        // Must come before the read-only test: a read-only destination file identical to the
        // source is kept quietly, while one that differs is a failure.
        if (options_.keep_same_files && same_file(src, st, dst_dir, name, dst_st))
            return Target::keep;
        // The owner-write bit stands for the read-only attribute, for root too.
        if (dst_st.kind == EntryKind::file && dst_st.read_only()) {
            fail(src_path, dst_path.string() + " is read-only and was not replaced");
            return Target::failed;
        }
        return Target::replace;
    }

    // Writes one file through copy_file_into and turns the step that failed into a message. A kept
    // file and a failed step both return before count_written.
    void copy_file(const File& src, const EntryInfo& st, const fs::path& src_path,
                   const Folder& dst_dir, const std::string& name, bool dst_fresh) {
        const fs::path dst_path = dst_dir.path() / path_from_utf8(name);
        // A folder just created holds nothing to check against.
        const Target target =
            dst_fresh ? Target::absent : check_target(src, st, src_path, dst_dir, name);
        if (target == Target::keep || target == Target::failed) return;
        platform::CopyResult copied = platform::copy_file_into(
            src, st, dst_dir, name, target == Target::replace, options_.flush);
        using Step = platform::CopyResult::Step;
        const std::string reason = copied.error.message();
        switch (copied.failed) {
            case Step::done:
                break;
            case Step::create:
                return fail(src_path,
                            "cannot write into " + dst_path.parent_path().string() + ": " + reason);
            case Step::content:
                return fail(src_path, "cannot be copied: " + reason);
            case Step::attributes:
                return fail(src_path, "cannot take its times and attribute: " + reason);
            case Step::write:
                return fail(src_path, "cannot be written: " + reason);
            case Step::replace:
                return fail(src_path, "cannot replace " + dst_path.string() + ": " + reason);
        }
        // The file is already in place at this point; only its flush could not be prepared. It is
        // therefore recorded as a failure and still counted as written.
        if (copied.pending_error)
            fail(dst_path, "cannot be flushed to disk: " + copied.pending_error.message());
        else if (copied.pending)
            to_flush(files_, std::move(copied.pending), dst_path);
        count_written();
    }

    void count_written() {
        // Adds to whatever the caller's counter holds; it is not reset here, so several copies can
        // share one counter.
        if (options_.written) ++*options_.written;
    }

    // The same bytes, size, modification time and attribute: nothing to copy.
    static bool same_file(const File& src, const EntryInfo& st, const Folder& dst_dir,
                          const std::string& name, const EntryInfo& dst_st) {
        // The cheap comparisons come first, so contents are read only when they can still match: a
        // file of 100 bytes against one of 101 is settled without opening the second.
        if (dst_st.kind != EntryKind::file || dst_st.size != st.size ||
            dst_st.permissions != st.permissions || dst_st.modified_ns != st.modified_ns)
            return false;
        std::error_code ec;
        const File dst = dst_dir.open_file(name, ec);
        // A destination that cannot be opened counts as different, which leaves the decision to
        // the later checks.
        return dst && platform::same_bytes(src, dst);
    }
};

// Builds the text of a TreeCopyError: a first line such as "cannot copy A to B: 2 entries failed",
// then one line for each failure.
std::string describe(const fs::path& from, const fs::path& to,
                     const std::vector<Failure>& failures) {
    std::string text = "cannot copy " + from.string() + " to " + to.string() + ": " +
                       std::to_string(failures.size()) +
                       (failures.size() == 1 ? " entry" : " entries") + " failed";
    for (const Failure& f : failures) text += "\n" + f.path.string() + ": " + f.reason;
    return text;
}

// For a problem with one of the two root folders, where nothing can be copied at all. `which` is
// the root at fault and becomes the only failed file.
[[noreturn]] void fail_whole(const fs::path& from, const fs::path& to, const fs::path& which,
                             std::string reason) {
    throw TreeCopyError(describe(from, to, {{which, std::move(reason)}}), {which});
}

}  // namespace

// The source is opened, identified and listed before the destination is touched, so an unusable
// source does not leave an empty destination behind.
void tree_copy(const fs::path& from, const fs::path& to, const CopyOptions& options) {
    std::error_code ec;
    const Folder src = Folder::open(from, ec);
    if (!src) {
        // The copy has already failed here; this second look only picks a clearer message.
        if (platform::entry_info(from).kind == EntryKind::link)
            fail_whole(from, to, from, "the source folder is a symbolic link");
        fail_whole(from, to, from, "the source folder cannot be opened: " + ec.message());
    }
    const EntryInfo src_st = src.info(ec);
    if (ec) fail_whole(from, to, from, ec.message());
    const std::vector<std::string> names = src.names(ec);
    if (ec) fail_whole(from, to, from, "the source folder cannot be listed: " + ec.message());

    bool fresh = false;
    const EntryInfo dst_st = platform::entry_info(to);
    if (dst_st.kind != EntryKind::none) {
        if (dst_st.kind != EntryKind::folder)
            fail_whole(from, to, to, "the destination is not a folder");
    } else {
        // Creates missing parents too. Only this branch sets `fresh`: a folder that existed, even
        // an empty one, has each name checked.
        fs::create_directories(to, ec);
        if (ec) fail_whole(from, to, to, "the destination cannot be created: " + ec.message());
        fresh = true;
    }
    const Folder dst = Folder::open(to, ec);
    if (!dst) fail_whole(from, to, to, "the destination cannot be opened: " + ec.message());

    Copier copier(options);
    copier.copy_folder(src, src_st, dst, fresh, names);
    // Flushes what the batches left over. It has to run before `failures` is examined, because it
    // can add to them.
    copier.flush();
    for (const auto& [path, why] : copier.skipped)
        trace("not copied (" + std::string(why) + "): " + path.string());
    if (copier.failures.empty()) return;
    std::vector<fs::path> failed;
    failed.reserve(copier.failures.size());
    for (const Failure& f : copier.failures) failed.push_back(f.path);
    // Nothing is undone: entries that were copied stay in the destination, and the caller decides
    // what becomes of it.
    throw TreeCopyError(describe(from, to, copier.failures), std::move(failed));
}

namespace {

// Copies the fields in the order EntryState declares them. Access time is not among them.
EntryState state_of(const EntryInfo& st) {
    return {static_cast<std::uint32_t>(st.kind),
            st.permissions,
            st.size,
            st.device,
            st.inode,
            st.modified_ns,
            st.changed_ns};
}

[[noreturn]] void cannot_read(const fs::path& path, std::error_code ec) {
    throw fs::filesystem_error("cannot read the folder", path, ec);
}

// Adds the entries of `dir` and everything below it to `out`. A file b in folder a is stored as
// "a/b", the folder itself as "a".
void add_states(const Folder& dir, const std::string& prefix, TreeState& out) {
    std::error_code ec;
    const std::vector<std::string> names = dir.names(ec);
    if (ec) cannot_read(dir.path(), ec);
    for (const std::string& name : names) {
        const EntryInfo st = dir.entry(name, ec);
        if (ec) {
            // Gone between the listing and now: a change like any other.
            out[prefix + name] = EntryState{};
            continue;
        }
        out[prefix + name] = state_of(st);
        if (st.kind != EntryKind::folder) continue;
        const Folder sub = dir.open_folder(name, ec);
        // Unlike a single vanished entry, a folder that cannot be opened ends the whole reading,
        // so a state that lacks a subtree is not returned.
        if (!sub) cannot_read(dir.path() / path_from_utf8(name), ec);
        add_states(sub, prefix + name + "/", out);
    }
}

}  // namespace

std::optional<TreeState> settled_tree_state(const fs::path& root) {
    // Times from the clock that stamps files. Only the change time counts: it
    // moves with every write and nobody can set it.
    const std::int64_t tick = platform::file_clock_tick_ns();
    // The larger of the two wins: with a 4 ms tick the quiet time is the 12 ms of settle_time,
    // with a 15 ms tick it is 15 ms and one nanosecond.
    const std::int64_t quiet =
        std::max(tick + 1, std::int64_t(std::chrono::nanoseconds(settle_time).count()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read before the tree, so the time spent reading does not pass for quiet time.
        const std::int64_t now = platform::file_clock_now_ns();
        TreeState state = tree_state(root);
        std::int64_t newest = std::numeric_limits<std::int64_t>::min();
        for (const auto& [path, entry] : state) newest = std::max(newest, entry.changed_ns);
        // With times in ms, a 12 ms quiet time and a 4 ms tick, now = 100 and newest = 95 fail
        // since 88 < 95. The sleep is 95 + 12 - 100 = 7, plus 4, so the next try starts at 111 or
        // later and 99 >= 95 passes. The clamp bounds the wait at 20 ms when a file's time lies
        // far ahead.
        if (now - quiet >= newest) return state;
        // Until the newest change is old enough. The clock read here moves in
        // steps of a tick, and a file's time may be finer: a tick more each way.
        std::this_thread::sleep_for(std::chrono::nanoseconds(
            std::clamp(newest + quiet - now, std::int64_t(0), quiet + tick) + tick));
    }
    return std::nullopt;
}

std::int64_t quiet_wait_ns(const TreeState& state, std::int64_t now_ns, std::int64_t quiet_ns,
                           std::int64_t tick_ns) {
    if (quiet_ns <= 0) return 0;
    // Only the change time counts: it moves with every write and nobody can set it.
    // File systems may stamp finer than the clock read here, a few ticks ahead
    // of it; a second ahead is a clock set back.
    const std::int64_t ahead = std::max<std::int64_t>(1000000000, 4 * tick_ns);
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (const auto& [path, entry] : state)
        if (entry.changed_ns <= now_ns + ahead) newest = std::max(newest, entry.changed_ns);
    if (newest == std::numeric_limits<std::int64_t>::min()) return 0;
    // A write in the tick of the newest change may leave its times as they were.
    const std::int64_t quiet = std::max(quiet_ns, tick_ns + 1);
    if (now_ns - newest >= quiet) return 0;
    // The clock read here moves in steps of a tick: one more makes sure.
    return newest + quiet - now_ns + tick_ns;
}

namespace {

bool any_writer(const Folder& dir) {
    std::error_code ec;
    for (const std::string& name : dir.names(ec)) {
        const EntryInfo st = dir.entry(name, ec);
        if (ec) continue;
        if (st.kind == EntryKind::file && dir.writing(name) == Folder::Writing::yes) return true;
        if (st.kind != EntryKind::folder) continue;
        const Folder sub = dir.open_folder(name, ec);
        if (sub && any_writer(sub)) return true;
    }
    return false;
}

bool being_written(const fs::path& root) {
    std::error_code ec;
    const Folder dir = Folder::open(root, ec);
    return dir && any_writer(dir);
}

}  // namespace

Stillness stillness(const fs::path& root, std::chrono::nanoseconds quiet) {
    const std::int64_t now = platform::file_clock_now_ns();
    TreeState state = tree_state(root);
    const std::chrono::nanoseconds wait(
        quiet_wait_ns(state, now, quiet.count(), platform::file_clock_tick_ns()));
    if (wait.count() == 0 && !being_written(root)) return {std::move(state), wait};
    // A writer holding a file open says nothing of when it will be done.
    return {std::nullopt, std::max<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(20))};
}

bool still_as(const fs::path& root, const TreeState& before) {
    return tree_state(root) == before && !being_written(root);
}

// A symbolic link gives `other`, even when it leads to a folder.
Kind kind_at(const fs::path& p) {
    switch (platform::entry_info(p).kind) {
        case platform::EntryKind::none:
            return Kind::none;
        case platform::EntryKind::folder:
            return Kind::folder;
        default:
            return Kind::other;
    }
}

TreeState tree_state(const fs::path& root) {
    std::error_code ec;
    const Folder dir = Folder::open(root, ec);
    if (!dir) cannot_read(root, ec);
    // Taken from the opened folder, so the root's state and the listing below describe the same
    // folder.
    const EntryInfo st = dir.info(ec);
    if (ec) cannot_read(root, ec);
    TreeState out;
    out[""] = state_of(st);
    add_states(dir, "", out);
    return out;
}

}  // namespace marrowick
