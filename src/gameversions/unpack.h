#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marrowick {

// An install refused for want of room before anything was written: the
// player's to mend, not a fault.
class NotEnoughRoom : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "12.3 MB", for the messages that say how much room is missing.
std::string megabytes(std::uint64_t bytes);

// Where a member of an archive goes, relative to the folder it is extracted
// into: "\" counts as a separator, a leading drive and separators are dropped
// and "." and ".." parts removed, so the result never leaves that folder. Empty
// when nothing is left.
std::filesystem::path confined_member_path(std::string_view member_name);

// Extracts every member of `archive` into `dest` with its folders: missing
// folders are made, existing files at a member's path replaced, nothing else
// removed. Links are skipped (traced); files made on Unix keep their
// permission bits. An archive larger once unpacked than the free space of
// `dest` less `keep_free` is refused (NotEnoughRoom) before anything is written.
//
// Each top-level folder of the archive is made whole in a staging folder
// inside `dest`, under a temporary name (merged with the folder of that name
// already in `dest`, through hard links), and then put in place by one
// rename. A kill at any instant leaves each folder of `dest` as it was or as
// extracted; what else it leaves there are temporary entries, which
// platform::clean_temporaries() removes. A failure removes them at once.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const std::atomic<bool>* abandon = nullptr, std::uint64_t keep_free = 0);

}  // namespace marrowick
