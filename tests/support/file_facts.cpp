/*
 * Reads and sets a file's times, link count and identity, through handles on Windows and stat
 * calls elsewhere. Both branches convert times to signed nanoseconds since 1970 and work on a link
 * itself, not its target. Failures throw runtime_error, except in file_id, which returns 0.
 */
#include "support/file_facts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace marrowick::test {

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns from 1601.
constexpr std::int64_t epoch_gap = 116444736000000000;

// Widening the high half before the shift matters, as shifting a 32-bit value by 32 is undefined.
// A count one tick past epoch_gap gives 100 ns; a count below it gives a negative time.
std::int64_t nanoseconds(const FILETIME& t) {
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - epoch_gap) * 100;
}

// The division drops anything finer than a tick: 250 ns becomes 2 ticks and reads back as 200.
FILETIME filetime(std::int64_t ns) {
    const auto ticks = static_cast<std::uint64_t>(ns / 100 + epoch_gap);
    return {static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(ticks >> 32)};
}

// The entry itself, a reparse point not followed; null when it cannot be opened.
HANDLE open_entry(const fs::path& path, DWORD access) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened. Sharing read, write and
    // delete lets the open succeed beside other handles that use those rights.
    const HANDLE h = CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Serves the callers that throw; file_id opens the entry itself because it must return 0 instead.
BY_HANDLE_FILE_INFORMATION information(const fs::path& path) {
    const HANDLE h = open_entry(path, FILE_READ_ATTRIBUTES);
    if (!h) throw std::runtime_error("cannot open " + path.string());
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    // Closed before the result is checked, so the throw below leaks no handle.
    CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot read the information of " + path.string());
    return info;
}

}  // namespace

FileTimes file_times(const fs::path& path) {
    const BY_HANDLE_FILE_INFORMATION info = information(path);
    return {nanoseconds(info.ftLastAccessTime), nanoseconds(info.ftLastWriteTime)};
}

void set_file_times(const fs::path& path, const FileTimes& times) {
    const HANDLE h = open_entry(path, FILE_WRITE_ATTRIBUTES);
    if (!h) throw std::runtime_error("cannot open " + path.string());
    const FILETIME accessed = filetime(times.accessed_ns);
    const FILETIME modified = filetime(times.modified_ns);
    // The null argument leaves the creation time as it was.
    const BOOL ok = SetFileTime(h, nullptr, &accessed, &modified);
    CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot set the times of " + path.string());
}

std::uint64_t link_count(const fs::path& path) {
    return information(path).nNumberOfLinks;
}

std::uint64_t file_id(const fs::path& path) {
    const HANDLE h = open_entry(path, FILE_READ_ATTRIBUTES);
    if (!h) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    // The index comes as two 32-bit halves; joined, they make one 64-bit number.
    return ok ? (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

#else

namespace {

struct stat status_of(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
    return st;
}

// For example, 2 s and 5 ns give 2,000,000,005.
std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Splits the count back: 1,500,000,000 becomes 1 s and 500,000,000 ns.
timespec timespec_of(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

FileTimes file_times(const fs::path& path) {
    const struct stat st = status_of(path);
    return {nanoseconds(st.st_atim), nanoseconds(st.st_mtim)};
}

void set_file_times(const fs::path& path, const FileTimes& times) {
    // utimensat expects the access time first, then the modification time.
    const timespec both[2] = {timespec_of(times.accessed_ns), timespec_of(times.modified_ns)};
    if (::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path.string());
}

std::uint64_t link_count(const fs::path& path) {
    return status_of(path).st_nlink;
}

std::uint64_t file_id(const fs::path& path) {
    struct stat st;
    // st is filled only when lstat succeeds, so the inode is read only then.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

#endif

}  // namespace marrowick::test
