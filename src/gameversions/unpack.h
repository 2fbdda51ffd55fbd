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
// Each top-level folder of the archive is made whole in a hidden staging
// folder beside `dest` (merged with the folder of that name already in `dest`,
// through hard links) and then put in place by one rename. A kill at any
// instant leaves each folder of `dest` as it was or as extracted; what the
// staging folder holds then is removed by clean_unpack_leftovers(). A failure
// removes it at once.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const std::atomic<bool>* abandon = nullptr);

// The hidden staging folder of extractions into `dest`.
std::filesystem::path unpack_staging(const std::filesystem::path& dest);

// Removes what a killed extraction into `dest` left beside it, first putting
// back a folder that had stepped aside and has not been replaced.
void clean_unpack_leftovers(const std::filesystem::path& dest);

}  // namespace marrowick
