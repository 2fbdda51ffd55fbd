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
// removed. Links are skipped (traced), each file is written under a temporary
// name and then renamed into place, and an archive larger once unpacked than
// the free space of `dest` is refused before anything is written.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const std::atomic<bool>* abandon = nullptr);

}  // namespace marrowick
