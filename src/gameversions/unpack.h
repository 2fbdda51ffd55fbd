#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>

namespace marrowick {

// Where a member of an archive goes, relative to the folder it is extracted
// into: "\" counts as a separator, a leading drive and separators are dropped
// and "." and ".." parts removed, so the result never leaves that folder. Empty
// when nothing is left.
std::filesystem::path confined_member_path(std::string_view member_name);

// Extracts every member of `archive` into `dest` with its folders: missing
// folders are made, existing files at a member's path replaced, nothing else
// removed. Links are skipped (traced); files made on Unix keep their
// permission bits. An archive larger once unpacked than the free space of
// `dest` is refused before anything is written.
//
// Each top-level folder of the archive is made whole in a staging folder
// inside `dest`, under a temporary name (merged with the folder of that name
// already in `dest`, through hard links), and then put in place by one
// rename. A kill at any instant leaves each folder of `dest` as it was or as
// extracted; what else it leaves there are temporary entries, which
// platform::clean_temporaries() removes. A failure removes them at once.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const std::atomic<bool>* abandon = nullptr);

}  // namespace marrowick
