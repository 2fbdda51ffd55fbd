#pragma once

// Saves shared between players and homes: slots exported to a zip, saves
// imported from a zip, a folder or another launcher home. An import is first
// a plan (what it would create, under which names, and what stands in the
// way), which the player may look over and rename, then carried out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_values.h"

namespace marrowick {

// A save is kilobytes: anything shared that would make a slot larger, or of
// more files, than this is no save and is refused before it is written.
inline constexpr std::uint64_t max_shared_save_bytes = 8u << 20;
inline constexpr std::size_t max_shared_save_files = 512;

// True for the names of the files the game itself writes into its save
// folder (file0, file8, file9, undertale.ini, system_information_962 and
// _963; letter case aside): a folder holding one at its top is a save.
// config.ini, which other programs write too, comes along but tells nothing.
bool is_save_file_name(std::string_view name);

// One folder to export, under the name its files are put under in the zip.
struct ExportItem {
    std::filesystem::path folder;  // a slot, or a snapshot of one
    std::string name;
};

// Writes the zip `zip_file` holding each item's files under one top folder
// named after it, with their modification times: no marker, no history, no
// link or anything else that is no file. Made in `work_dir` (the saves
// folder, whose temporary entries start-up removes), then written beside
// `zip_file` and renamed into place, so that `zip_file` is the old one or the
// whole new one. Refuses (Refusal) a name that is not plain, a name given
// twice, a folder that is not one, and a save too large to share.
void export_saves(const std::vector<ExportItem>& items, const std::filesystem::path& zip_file,
                  const std::filesystem::path& work_dir);

// export_saves() of the slots named, each under its own name.
void export_slots(const LauncherValues& v, const std::vector<std::string>& slots,
                  const std::filesystem::path& zip_file);

// One slot an import would create.
struct ImportEntry {
    // Where its files lie in the source: a top folder of the zip or folder,
    // a slot folder of the other home, or "" for the source's own top.
    std::string from;
    // The name of the slot to create: proposed, and the player's to change
    // (through rename_import_entry).
    std::string name;
    // Its files, relative to `from`, with "/" between folders; its marker,
    // which a fresh one replaces, is not among them.
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    // Its history comes along (imports from another home that has one).
    bool with_history = false;
    // Why it cannot be imported at all, and why not under `name`; empty when
    // nothing stands in the way.
    std::string content_problem;
    std::string name_problem;

    bool importable() const { return content_problem.empty() && name_problem.empty(); }
    const std::string& problem() const {
        return content_problem.empty() ? name_problem : content_problem;
    }
};

struct ImportPlan {
    enum class Source { zip, folder, home };
    Source source = Source::folder;
    std::filesystem::path path;  // the zip, the folder, or the other home
    std::vector<ImportEntry> entries;
};

// What importing the zip file or the folder `source` would create, writing
// nothing: when its top holds save files, one slot named after it (without
// ".zip"); otherwise one per top folder holding save files (top folders
// holding none are listed with that problem, loose files left out). A name
// taken by a slot or a history, or by an earlier entry, becomes "<name> (2)",
// "(3)"... Throws a Refusal for a source that cannot be read or holds no
// save, or a zip that would write outside the folder it is unpacked into.
ImportPlan plan_import(const LauncherValues& v, const std::filesystem::path& source);

// The same for every slot of the launcher home `other_home`, named as there,
// each with its history when `with_history` and it has one. Throws a Refusal
// when it has no saves folder or no slot in it.
ImportPlan plan_home_import(const LauncherValues& v, const std::filesystem::path& other_home,
                            bool with_history);

// Gives entry `index` the name `name` and says again of every entry's name
// whether it can be used.
void rename_import_entry(const LauncherValues& v, ImportPlan& plan, std::size_t index,
                         std::string name);

struct ImportOutcome {
    std::string name;
    bool created = false;
    // Why it was not created, or, once created, what did not come along
    // (its history); empty when all went as planned.
    std::string problem;
};

// Creates the slot of each importable entry, each whole or not at all (built
// beside under a temporary name, flushed, published in one rename, as every
// slot is made), with a fresh marker naming it. A source that changed since
// the plan, a name taken since, a zip member larger than it announced or too
// little room refuse that entry alone. Returns one outcome per entry, in order.
// A fault of the disk throws; the slots made before it stay.
std::vector<ImportOutcome> import_saves(const LauncherValues& v, const ImportPlan& plan);

}  // namespace marrowick
