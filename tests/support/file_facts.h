#pragma once

#include <cstdint>
#include <filesystem>

// What a test reads or sets on one file that std::filesystem does not give on
// both systems: times to the file system's own precision, the count of hard
// links and the file's identity.
namespace marrowick::test {

// Nanoseconds since 1970.
struct FileTimes {
    std::int64_t accessed_ns = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileTimes&) const = default;
};

// The step of the times a file system keeps: Windows counts in 100 ns.
#ifdef _WIN32
inline constexpr std::int64_t file_time_step_ns = 100;
#else
inline constexpr std::int64_t file_time_step_ns = 1;
#endif

// Of the entry itself, a link not followed; throws when it cannot be read.
FileTimes file_times(const std::filesystem::path& path);
void set_file_times(const std::filesystem::path& path, const FileTimes& times);

// How many names the file has (mingw's std::filesystem always says 1).
std::uint64_t link_count(const std::filesystem::path& path);

// What tells one file from another on its volume (the inode), 0 when nothing
// lies at `path`; a link is not followed.
std::uint64_t file_id(const std::filesystem::path& path);

}  // namespace marrowick::test
