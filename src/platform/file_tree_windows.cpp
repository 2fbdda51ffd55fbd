/*
 * Carries out the same folder, file, copy and flush operations with Win32 handles, where null
 * stands for none. A Folder uses its open handle for info(), while names, entries and new files
 * are reached by joining the name to path_, which therefore has to go on naming the same folder.
 * Opens do not follow links unless asked, and Folder::open and File::open check the kind
 * afterwards to refuse one. copy_file_into does its flushing before it returns and hands back no
 * Pending. Errors come from GetLastError, which has to be read before a later call replaces it.
 */
#include "platform/file_tree.h"

#include <windows.h>

#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

void close_quietly(NativeHandle handle) {
    if (handle) CloseHandle(handle);
}

// FILETIME counts 100 ns from 1601; ours count ns from 1970.
constexpr std::int64_t epoch_gap = 116444736000000000;

std::int64_t nanoseconds(std::int64_t filetime) {
    // One second after the start of 1970 is epoch_gap + 10'000'000, which gives 1'000'000'000 ns.
    return (filetime - epoch_gap) * 100;
}

std::int64_t nanoseconds(const FILETIME& t) {
    return nanoseconds(static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

FILETIME filetime_of(std::int64_t ns) {
    // Keeps whole units of 100 ns: 250 ns become 2 units and read back as 200 ns.
    const auto value = static_cast<std::uint64_t>(ns / 100 + epoch_gap);
    return {static_cast<DWORD>(value & 0xffffffff), static_cast<DWORD>(value >> 32)};
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A reparse point (a symbolic link, a junction) is opened itself, never what
// it leads to, unless `follow`.
HANDLE open_handle(const fs::path& path, DWORD access, bool follow) {
    // FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a folder.
    const HANDLE h = CreateFileW(
        path.c_str(), access, share_all, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null. It is turned into
    // null to match no_handle, and the error code stays readable for the caller's last_error().
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

EntryInfo info_of_handle(HANDLE h, std::error_code& ec) {
    BY_HANDLE_FILE_INFORMATION bh{};
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    // Three queries, because the first has the size, link count and file index but neither the
    // change time nor the allocated size. If one of them fails, the result is an empty info with
    // the error.
    if (!GetFileInformationByHandle(h, &bh) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) {
        ec = last_error();
        return {};
    }
    ec.clear();
    EntryInfo info;
    const DWORD a = bh.dwFileAttributes;
    const bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The reparse point is tested first: a junction or a link to a folder carries the directory
    // attribute as well and would otherwise pass for a folder.
    info.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
                : folder                           ? EntryKind::folder
                : (a & FILE_ATTRIBUTE_DEVICE)      ? EntryKind::other
                                                   : EntryKind::file;
    // The read-only attribute, as the owner-write bit.
    info.permissions = (folder ? 0555u : 0444u) | ((a & FILE_ATTRIBUTE_READONLY) ? 0u : 0222u);
    info.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
    info.allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    info.links = bh.nNumberOfLinks;
    info.device = bh.dwVolumeSerialNumber;
    info.inode = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
    info.accessed_ns = nanoseconds(bh.ftLastAccessTime);
    info.modified_ns = nanoseconds(bh.ftLastWriteTime);
    info.changed_ns = nanoseconds(basic.ChangeTime.QuadPart);
    return info;
}

bool write_all(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes its count as a 32-bit DWORD, so large data goes in pieces of at most 1
        // GiB: 2.5 GiB are offered as 1, 1 and 0.5 GiB.
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(h, data, piece, &written, nullptr)) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool read_some(HANDLE h, char* data, DWORD size, DWORD& got) {
    got = 0;
    return ReadFile(h, data, size, &got, nullptr) != 0;
}

void delete_file(const fs::path& path) {
    // DeleteFileW refuses a read-only file, and copy_file_into may already have set that
    // attribute. Results are ignored, as this is cleanup after an error that has been recorded.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

}  // namespace

EntryInfo entry_info(const fs::path& path, bool follow_links) {
    const HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, follow_links);
    if (!h) return {};
    std::error_code ec;
    const EntryInfo info = info_of_handle(h, ec);
    CloseHandle(h);
    return info;
}

Folder::~Folder() {
    close_quietly(handle_);
}

Folder::Folder(Folder&& o) noexcept
    : handle_(std::exchange(o.handle_, no_handle)), path_(std::move(o.path_)) {}

Folder& Folder::operator=(Folder&& o) noexcept {
    if (this != &o) {
        close_quietly(handle_);
        handle_ = std::exchange(o.handle_, no_handle);
        path_ = std::move(o.path_);
    }
    return *this;
}

Folder::operator bool() const {
    return handle_ != no_handle;
}

Folder Folder::open(const fs::path& path, std::error_code& ec) {
    // This open succeeds on files and links too. What was opened is checked below through the
    // handle itself, so the answer cannot concern an entry that took its place later.
    const HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, false);
    if (!h) {
        ec = last_error();
        return {};
    }
    Folder folder(h, path);
    const EntryInfo info = folder.info(ec);
    if (ec) return {};
    // A reparse point where a folder is expected is refused, whatever it leads to.
    if (info.kind == EntryKind::link) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
    }
    if (info.kind != EntryKind::folder) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    return folder;
}

EntryInfo Folder::info(std::error_code& ec) const {
    return info_of_handle(handle_, ec);
}

std::vector<std::string> Folder::names(std::error_code& ec) const {
    std::vector<std::string> out;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW((path_ / L"*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return out;
    }
    do {
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
            out.push_back(utf8(fs::path(data.cFileName)));
    } while (FindNextFileW(find, &data));
    // Read before FindClose can change it. ERROR_NO_MORE_FILES is the normal end; with any other
    // code the names found so far are returned along with ec.
    const DWORD err = GetLastError();
    FindClose(find);
    if (err != ERROR_NO_MORE_FILES)
        ec = {static_cast<int>(err), std::system_category()};
    else
        ec.clear();
    return out;
}

EntryInfo Folder::entry(const std::string& name, std::error_code& ec) const {
    const HANDLE h = open_handle(path_ / path_from_utf8(name), FILE_READ_ATTRIBUTES, false);
    if (!h) {
        const DWORD err = GetLastError();
        ec = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND
                 ? std::make_error_code(std::errc::no_such_file_or_directory)
                 : std::error_code(static_cast<int>(err), std::system_category());
        return {};
    }
    const EntryInfo info = info_of_handle(h, ec);
    CloseHandle(h);
    return info;
}

Folder Folder::open_folder(const std::string& name, std::error_code& ec) const {
    return open(path_ / path_from_utf8(name), ec);
}

File Folder::open_file(const std::string& name, std::error_code& ec) const {
    return File::open(path_ / path_from_utf8(name), false, ec);
}

Folder::Writing Folder::writing(const std::string& name) const {
    // Sharing reading alone is refused while any other handle may write.
    const HANDLE h =
        CreateFileW((path_ / path_from_utf8(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return Writing::no;
    }
    switch (GetLastError()) {
        // Also raised by a handle that denies reading or holds delete access, so yes can stand for
        // more than an actual writer.
        case ERROR_SHARING_VIOLATION:
            return Writing::yes;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Writing::no;
        default:
            return Writing::unknown;
    }
}

Folder::Made Folder::make_folder(const std::string& name, std::error_code& ec) const {
    ec.clear();
    if (CreateDirectoryW((path_ / path_from_utf8(name)).c_str(), nullptr)) return Made::created;
    ec = last_error();
    return GetLastError() == ERROR_ALREADY_EXISTS ? Made::existed : Made::failed;
}

Folder::Linked Folder::link_into(const std::string& name, const Folder& dst,
                                 std::error_code& ec) const {
    ec.clear();
    const fs::path leaf = path_from_utf8(name);
    if (CreateHardLinkW((dst.path_ / leaf).c_str(), (path_ / leaf).c_str(), nullptr))
        return Linked::linked;
    ec = last_error();
    // The listed codes say that no link can be made here though a copy may work: another volume,
    // no support for links, a full link count or refused access. ec holds the code in either case.
    switch (GetLastError()) {
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_TOO_MANY_LINKS:
        case ERROR_ACCESS_DENIED:
            return Linked::cannot_link;
        default:
            return Linked::failed;
    }
}

// Windows keeps no read-only attribute on folders that means anything: the
// times only.
void Folder::take_attributes(const EntryInfo& from) const {
    const HANDLE h = open_handle(path_, FILE_WRITE_ATTRIBUTES, false);
    if (!h) return;
    const FILETIME accessed = filetime_of(from.accessed_ns);
    const FILETIME modified = filetime_of(from.modified_ns);
    // The null leaves the creation time alone. Adding entries later would move the modification
    // time, so call this once the folder's contents are there.
    SetFileTime(h, nullptr, &accessed, &modified);
    CloseHandle(h);
}

// NTFS journals a folder's entries itself; a folder cannot be flushed without
// write access to it.
std::error_code Folder::flush() const {
    return {};
}

File::~File() {
    close_quietly(handle_);
}

File::File(File&& o) noexcept : handle_(std::exchange(o.handle_, no_handle)) {}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close_quietly(handle_);
        handle_ = std::exchange(o.handle_, no_handle);
    }
    return *this;
}

File::operator bool() const {
    return handle_ != no_handle;
}

File File::open(const fs::path& path, bool follow_links, std::error_code& ec) {
    const HANDLE h = open_handle(path, GENERIC_READ, follow_links);
    if (!h) {
        ec = last_error();
        return {};
    }
    File file(h);
    const EntryInfo info = file.info(ec);
    if (ec) return {};
    if (info.kind == EntryKind::link) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
    }
    return file;
}

EntryInfo File::info(std::error_code& ec) const {
    return info_of_handle(handle_, ec);
}

std::string File::read_rest(std::error_code& ec) {
    ec.clear();
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!read_some(handle_, buffer, sizeof buffer, got)) {
            ec = last_error();
            return text;
        }
        if (got == 0) return text;
        text.append(buffer, got);
    }
}

Pending::Pending(const Folder&, std::error_code& ec) {
    // Folder::flush has nothing to do here, so no handle is kept: the Pending is empty although ec
    // is clear. Callers have to judge by ec and not by operator bool.
    ec.clear();
}

Pending::~Pending() {
    close_quietly(handle_);
}

Pending::Pending(Pending&& o) noexcept : handle_(std::exchange(o.handle_, no_handle)) {}

Pending& Pending::operator=(Pending&& o) noexcept {
    if (this != &o) {
        close_quietly(handle_);
        handle_ = std::exchange(o.handle_, no_handle);
    }
    return *this;
}

Pending::operator bool() const {
    return handle_ != no_handle;
}

std::error_code Pending::flush() const {
    if (handle_ && !FlushFileBuffers(handle_)) return last_error();
    return {};
}

// Reads at explicit offsets; copy_file_into rewinds the source itself.
bool same_bytes(const File& a, const File& b) {
    constexpr DWORD block = 1 << 18;
    thread_local std::vector<char> da(block), db(block);
    std::uint64_t at = 0;
    for (;;) {
        DWORD na = 0, nb = 0;
        OVERLAPPED oa{}, ob{};
        // The offset is passed as two 32-bit halves: 4'294'967'301 becomes OffsetHigh 1 and Offset
        // 5.
        oa.Offset = ob.Offset = static_cast<DWORD>(at & 0xffffffff);
        oa.OffsetHigh = ob.OffsetHigh = static_cast<DWORD>(at >> 32);
        // A read at an explicit offset at the end of the file fails with ERROR_HANDLE_EOF. That is
        // accepted as a read of 0 bytes.
        const bool ra =
            ReadFile(a.native(), da.data(), block, &na, &oa) || GetLastError() == ERROR_HANDLE_EOF;
        const bool rb =
            ReadFile(b.native(), db.data(), block, &nb, &ob) || GetLastError() == ERROR_HANDLE_EOF;
        // Different counts mean that one file ends sooner. Two equal files of 262'144 bytes match
        // in one full block, and the second read of 0 returns true.
        if (!ra || !rb || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(da.data(), db.data(), na) != 0) return false;
        at += na;
    }
}

CopyResult copy_file_into(const File& src, const EntryInfo& st, const Folder& dst,
                          const std::string& name, bool, bool flush_later) {
    using Step = CopyResult::Step;
    // result.pending stays empty whatever flush_later says, because the flush takes place below,
    // before the rename.
    CopyResult result;
    fs::path tmp;
    HANDLE out = INVALID_HANDLE_VALUE;
    // The temporary file lies in the target folder, so the final move stays on one volume.
    // CREATE_NEW refuses a taken name, the one error that leads to another try, up to 8. Share
    // mode 0 keeps others from opening the file while it is written.
    for (int attempt = 0; attempt < 8 && out == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = temporary_path(dst.path(), "file");
        out = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (out == INVALID_HANDLE_VALUE) {
        result.failed = Step::create;
        result.error = last_error();
        return result;
    }
    Step failed = Step::done;
    std::error_code err;
    LARGE_INTEGER start{};
    std::vector<char> buffer(1 << 20);
    // The source may have been read before, by same_bytes for one, so the copy goes back to byte 0
    // first.
    if (!SetFilePointerEx(src.native(), start, nullptr, FILE_BEGIN)) {
        failed = Step::content;
        err = last_error();
    }
    while (failed == Step::done) {
        DWORD got = 0;
        if (!read_some(src.native(), buffer.data(), static_cast<DWORD>(buffer.size()), got) ||
            (got > 0 && !write_all(out, buffer.data(), got))) {
            failed = Step::content;
            err = last_error();
        }
        // Reached at the end of the source and also after a failed read, which leaves got at 0;
        // failed tells the two apart.
        if (got == 0) break;
    }
    if (failed == Step::done) {
        // Set after the last write, which would move the modification time again, and before the
        // close, while there is still a handle to set it through.
        const FILETIME accessed = filetime_of(st.accessed_ns);
        const FILETIME modified = filetime_of(st.modified_ns);
        if (!SetFileTime(out, nullptr, &accessed, &modified)) {
            failed = Step::attributes;
            err = last_error();
        }
    }
    // Flushed before the rename: Windows cannot flush a file it no longer holds open.
    if (failed == Step::done && flush_later && !FlushFileBuffers(out)) {
        failed = Step::write;
        err = last_error();
    }
    // CloseHandle stands first in the condition so that it also runs when an earlier step has
    // failed.
    if (!CloseHandle(out) && failed == Step::done) {
        failed = Step::write;
        err = last_error();
    }
    // Set while the file still has its temporary name, so the target appears with the attribute
    // already in place. The owner-write bit is all that is taken from st.permissions.
    if (failed == Step::done && st.read_only() &&
        !SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_READONLY)) {
        failed = Step::attributes;
        err = last_error();
    }
    const fs::path target = dst.path() / path_from_utf8(name);
    // With flush_later, MOVEFILE_WRITE_THROUGH makes the call wait until the move itself is on the
    // disk.
    if (failed == Step::done &&
        !MoveFileExW(tmp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (flush_later ? MOVEFILE_WRITE_THROUGH : 0))) {
        failed = Step::replace;
        err = last_error();
    }
    if (failed != Step::done) {
        // err was stored at the failing step, so the calls in delete_file cannot disturb it. out
        // is closed by now, which the deletion needs because the file was opened without sharing.
        delete_file(tmp);
        result.failed = failed;
        result.error = err;
    }
    return result;
}

bool make_folder(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) ec = last_error();
    return false;
}

NewFile::~NewFile() {
    close_quietly(handle_);
}

NewFile::NewFile(NewFile&& o) noexcept : handle_(std::exchange(o.handle_, no_handle)) {}

NewFile& NewFile::operator=(NewFile&& o) noexcept {
    if (this != &o) {
        close_quietly(handle_);
        handle_ = std::exchange(o.handle_, no_handle);
    }
    return *this;
}

NewFile::operator bool() const {
    return handle_ != no_handle;
}

// CREATE_NEW fails on anything already there, a link included: never written through.
NewFile NewFile::create(const fs::path& path, std::uint32_t permissions, std::error_code& ec) {
    const HANDLE h = CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        (permissions & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return NewFile(h);
}

std::error_code NewFile::write(std::string_view bytes) {
    if (!write_all(handle_, bytes.data(), bytes.size())) return last_error();
    return {};
}

std::error_code NewFile::close() {
    // The handle is emptied first, so the destructor does not close it again, even after a
    // failure. A second close() passes null and returns an error.
    if (!CloseHandle(std::exchange(handle_, no_handle))) return last_error();
    return {};
}

// Windows has no exchange of two names: callers take their two-rename path.
bool exchange_names(const fs::path&, const fs::path&, std::error_code& ec) {
    ec.clear();
    return false;
}

std::int64_t file_clock_tick_ns() {
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    // The increment counts units of 100 ns: 156'250 gives 15'625'000 ns, the same value that
    // stands in when the call fails or reports 0.
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0)
        return 15'625'000;
    return static_cast<std::int64_t>(increment) * 100;
}

std::int64_t file_clock_now_ns() {
    FILETIME now;
    // Converted to nanoseconds since 1970, so that it can be compared directly with the times in
    // EntryInfo.
    GetSystemTimeAsFileTime(&now);
    return nanoseconds(now);
}

}  // namespace marrowick::platform
