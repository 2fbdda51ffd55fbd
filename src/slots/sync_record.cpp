/*
 * Reduces a slot's folder to one 64-bit digest and keeps it as a line of hex in the slot's history
 * folder, so that a later call can tell whether the slot still holds the same names and contents.
 * record_sync writes the digest; unchanged_since_sync reads it back, walks the slot afresh and
 * compares. Both rely on the same walk, so changing what is hashed, or in what order, makes every
 * existing record mismatch. A record that is missing or cannot be read counts as a change.
 */
#include "slots/sync_record.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

// Xor comes before multiply, as in FNV-1a. The state carries over between add calls, so only the
// joined bytes count: "ab" then "c" gives the same digest as "a" then "bc".
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::string_view bytes) {
        for (const unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
};

void add_folder(Fnv& fnv, const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (!platform::is_temporary_name(name)) names.push_back(std::move(name));
    }
    // Directory iteration has no specified order; without the sort, two walks of the same tree
    // could give different digests.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path p = dir / path_from_utf8(name);
        const std::string rel = prefix + name;
        const Kind kind = kind_at(p);
        if (kind == Kind::folder) {
            fnv.add("d");
            fnv.add(rel);
            fnv.add(std::string_view("\0", 1));
            add_folder(fnv, p, rel + "/");
        } else if (platform::entry_info(p).kind == platform::EntryKind::file) {
            const std::string content = platform::read_regular_file(p, false);
            fnv.add("f");
            fnv.add(rel);
            // The zero byte ends the name and another ends the size, so neighbouring fields cannot
            // run together: a file "a" holding "xyz" feeds f, a, 0, 3, 0, xyz. The explicit length
            // 1 is needed, since "\0" read as a C string is empty.
            fnv.add(std::string_view("\0", 1));
            fnv.add(std::to_string(content.size()));
            fnv.add(std::string_view("\0", 1));
            fnv.add(content);
        } else {
            // Anything else counts by its name alone; its content is not read.
            fnv.add("o");
            fnv.add(rel);
            fnv.add(std::string_view("\0", 1));
        }
    }
}

// Written beside and renamed over, not flushed: after a power cut an old or
// missing record only makes start-up keep both folders, the safe side.
void write_unflushed(const fs::path& file, const std::string& text) {
    const fs::path tmp = platform::temporary_path(file.parent_path(), "file");
    std::error_code ec;
    platform::NewFile out = platform::NewFile::create(tmp, 0644, ec);
    if (!out) throw fs::filesystem_error("cannot write", file, ec);
    ec = out.write(text);
    const std::error_code closed = out.close();
    // The first error wins, and a failed close counts as a failed write, so the rename below never
    // puts a short file in place of the old record.
    if (!ec) ec = closed;
    if (!ec) fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw fs::filesystem_error("cannot write", file, ec);
    }
}

}  // namespace

std::uint64_t folder_fingerprint(const fs::path& folder) {
    Fnv fnv;
    add_folder(fnv, folder, "");
    return fnv.h;
}

void record_sync(const LauncherValues& v, std::string_view slot) {
    if (!slot_exists(v.Launcher_save_dir, slot)) return;
    const fs::path dir = history_of(v, slot);
    try {
        const std::uint64_t fp = folder_fingerprint(slot_folder(v, slot));
        ensure_folder(history_root(v));
        ensure_folder(dir);
        char text[32];
        std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(fp));
        write_unflushed(dir / sync_record_file_name, text);
    } catch (const std::exception& e) {
        // Without a record, start-up keeps both the slot and the live folder.
        std::error_code ec;
        // Both folders are checked first, so that the removal does not go through something else
        // lying at their place.
        if (kind_at(history_root(v)) == Kind::folder && kind_at(dir) == Kind::folder)
            fs::remove(dir / sync_record_file_name, ec);
        trace(std::string("cannot record what the save holds now: ") + e.what());
    }
}

bool unchanged_since_sync(const LauncherValues& v, std::string_view slot) {
    if (!slot_exists(v.Launcher_save_dir, slot)) return false;
    try {
        // Read before the slot is hashed, so a slot without a record costs no walk of its files.
        const std::string text =
            platform::read_regular_file(history_of(v, slot) / sync_record_file_name, false);
        unsigned long long fp = 0;
        if (std::sscanf(text.c_str(), "%16llx", &fp) != 1) return false;
        return fp == folder_fingerprint(slot_folder(v, slot));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace marrowick
