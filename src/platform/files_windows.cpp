/*
 * Replaces files, swaps and deletes folders and holds a lock file through Win32 calls. New file
 * content is built under a name from temporary_path in the same folder and renamed into place.
 * exchange_folder writes an undo record before its two renames, and clean_temporaries reads such
 * records afterwards: it first puts back folders whose swap was cut off, then deletes the
 * temporaries left over. Win32 failures go through fail, which turns the error code into a
 * filesystem_error.
 */
#include "platform/files.h"
#include "platform/test_switches.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/file_tree.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

// The default argument reads GetLastError at the moment of the call. A caller that makes another
// Win32 call first, such as a DeleteFileW to tidy up, must save the code before it and pass it as
// err.
[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD err = GetLastError()) {
    throw fs::filesystem_error(what, path,
                               std::error_code(static_cast<int>(err), std::system_category()));
}

std::string kind_name(EntryKind kind) {
    switch (kind) {
        case EntryKind::link:
            return "a symbolic link";
        case EntryKind::folder:
            return "a folder";
        case EntryKind::other:
            return "a device";
        default:
            return "not a regular file";
    }
}

// Windows refuses to delete an entry marked read-only, so remove_tree calls this first. The mask
// keeps the other attribute bits. A failure is not reported here; the deletion that follows runs
// into it.
void clear_read_only(const fs::path& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Two codes, because either the last name or a folder on the way to it may be absent.
bool missing(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// A name that stays inside its folder.
bool is_single_name(const std::string& name) {
    // The explicit length 4 keeps the zero byte in the set, which a plain literal would stop at.
    // The colon is refused because Windows reads it as a drive or stream mark: joining "C:x" to a
    // folder would lead out of it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) _close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this test, moving an Fd onto itself would close the descriptor it is meant to keep.
    if (this != &o) {
        if (fd_ >= 0) _close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

int Fd::close() {
    // fd_ is already -1 when _close runs, so the destructor does not close the same number again,
    // even if this close fails.
    return _close(std::exchange(fd_, -1));
}

std::FILE* open_for_reading(const fs::path& file) {
    return _wfopen(file.c_str(), L"rb");
}

std::string read_regular_file(const fs::path& file, bool follow_links) {
    std::error_code ec;
    File in = File::open(file, follow_links, ec);
    if (!in) {
        // Looked up only to choose the message: a link refused because follow_links is false gets
        // its own wording, and other failures carry the code from the open.
        const EntryInfo what = entry_info(file);
        if (what.kind == EntryKind::link && !follow_links)
            throw std::runtime_error("cannot read " + utf8(file) +
                                     ": it is a symbolic link, not a regular file");
        throw fs::filesystem_error("cannot open", file, ec);
    }
    // The kind is asked of the opened file, not of the path, so the entry checked is the one read
    // even if the path is replaced in between.
    const EntryInfo info = in.info(ec);
    if (ec) throw fs::filesystem_error("cannot read", file, ec);
    if (info.kind != EntryKind::file)
        throw std::runtime_error("cannot read " + utf8(file) + ": it is " + kind_name(info.kind) +
                                 ", not a regular file");
    std::string text = in.read_rest(ec);
    if (ec) throw fs::filesystem_error("cannot read", file, ec);
    return text;
}

// Written beside, flushed, then moved over the old file in one step, written
// through: a crash leaves the old content or the new.
void write_file_beside(const fs::path& file, std::string_view bytes) {
    // A bare name such as "settings.json" has no parent, so "." stands in. The temporary must
    // share the folder of the target: MoveFileExW is called below without leave to copy, so it
    // cannot cross volumes.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    fs::path tmp;
    HANDLE out = INVALID_HANDLE_VALUE;
    // CREATE_NEW fails when the name is taken. Only that case is worth another name, for up to
    // eight tries; another error, such as a denied folder, ends the loop at once.
    for (int attempt = 0; attempt < 8 && out == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = temporary_path(dir, "file");
        out = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (out == INVALID_HANDLE_VALUE) fail("cannot write", file);
    DWORD err = 0;
    for (std::size_t done = 0; done < bytes.size() && err == 0;) {
        DWORD written = 0;
        const std::size_t left = bytes.size() - done;
        // WriteFile counts in a DWORD, so a piece is at most 1 GiB: 2.5 GiB goes out as 1, 1 and
        // 0.5. The loop advances by what was written, which may be less than asked.
        const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        if (!WriteFile(out, bytes.data() + done, piece, &written, nullptr)) err = GetLastError();
        done += written;
    }
    if (err == 0 && !FlushFileBuffers(out)) err = GetLastError();
    // Closed on the failure path too, and before the move, since a file opened with no sharing
    // cannot be renamed. An earlier error is kept over one from closing.
    if (!CloseHandle(out) && err == 0) err = GetLastError();
    if (err == 0 &&
        !MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err != 0) {
        DeleteFileW(tmp.c_str());
        fail("cannot write", file, err);
    }
}

// NTFS journals a folder's entries; renames above are written through.
void flush_folder(const fs::path&) {}

void remove_tree(const fs::path& path) {
    const EntryInfo info = entry_info(path);
    if (info.kind == EntryKind::none) {
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && missing(GetLastError()))
            return;
        fail("cannot delete", path);
    }
    // A reparse point is removed itself, never entered: it may lead anywhere.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Taken from the attributes, not from info.kind: a link to a folder is not EntryKind::folder,
    // yet it carries the directory attribute and needs RemoveDirectoryW.
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    clear_read_only(path);
    // RemoveDirectoryW takes only an empty folder, so the children go first. The Folder object
    // ends with this block, before the folder itself is removed.
    if (info.kind == EntryKind::folder) {
        std::error_code ec;
        const Folder dir = Folder::open(path, ec);
        if (!dir) throw fs::filesystem_error("cannot delete", path, ec);
        const std::vector<std::string> names = dir.names(ec);
        if (ec) throw fs::filesystem_error("cannot delete", path, ec);
        for (const std::string& name : names) remove_tree(path / path_from_utf8(name));
    }
    const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    // An entry that vanished since it was looked at counts as deleted.
    if (!removed && !missing(GetLastError())) fail("cannot delete", path);
}

// Without MOVEFILE_REPLACE_EXISTING a move never replaces anything.
bool publish_new_folder(const fs::path& built, const fs::path& target) {
    if (!rename_no_replace(built, target)) return false;
    flush_folder(target.parent_path());
    return true;
}

fs::path exchange_folder(const fs::path& built, const fs::path& target) {
    // Two renames, with a record of the first so that a crash between them
    // can be undone: the old folder goes back and the new one is dropped.
    const fs::path dir = target.parent_path();
    const fs::path aside = temporary_path(dir, "old");
    const fs::path record = temporary_path(dir, "undo");
    // Must be on disk before the first rename. It holds two bare names, the target's and the
    // aside's, each ended by a newline; clean_temporaries joins them to its own folder and ignores
    // a record without both newlines.
    write_file_beside(record, utf8(target.filename()) + "\n" + utf8(aside.filename()) + "\n");
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        DeleteFileW(record.c_str());
        fail("cannot put " + utf8(built) + " in place of", target, err);
    }
    if (!MoveFileExW(built.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        DeleteFileW(record.c_str());
        fail("cannot put " + utf8(built) + " in place of", target, err);
    }
    // Dropped only once the new folder is in place. After a crash just before this line,
    // clean_temporaries finds the target present and moves nothing back. The old folder still
    // exists under the returned name.
    DeleteFileW(record.c_str());
    return aside;
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD err = GetLastError();
    // A taken name is an ordinary answer, given as false; other errors throw.
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
    fail("cannot move " + utf8(from) + " to", to, err);
}

std::uint64_t free_space(const fs::path& path) {
    ULARGE_INTEGER available{};
    // The first figure is what this user may still use, so a disk quota can make it smaller than
    // the free space of the volume.
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        fail("cannot read the free space of", path);
    return available.QuadPart;
}

std::vector<fs::path> clean_temporaries(const fs::path& dir, const Salvage& salvage) {
    std::vector<fs::path> done;
    std::error_code ec;
    const Folder folder = Folder::open(dir, ec);
    if (!folder) {
        if (ec == std::errc::not_a_directory || ec == std::errc::too_many_symbolic_link_levels)
            return done;
        const DWORD attributes = GetFileAttributesW(dir.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && missing(GetLastError())) return done;
        throw fs::filesystem_error("cannot clean the folder", dir, ec);
    }
    std::vector<std::string> names = folder.names(ec);
    if (ec) throw fs::filesystem_error("cannot clean the folder", dir, ec);
    for (const std::string& name : names) {
        // First pass: only undo records matter, and they must be handled before the second pass
        // deletes the old folders they name.
        if (!is_temporary_name(name) || temporary_kind(name) != "undo") continue;
        std::string text;
        try {
            text = read_regular_file(dir / path_from_utf8(name), false);
        } catch (const std::exception&) {
            continue;  // a record cut short: its renames never started
        }
        const auto first = text.find('\n');
        const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
        if (second == std::string::npos) continue;
        const std::string target = text.substr(0, first);
        const std::string aside = text.substr(first + 1, second - first - 1);
        // Put back only when the crash fell between the two renames: target gone, aside still
        // there. The names come from a file, so the target must be a single name and the aside a
        // temporary one, which keeps the move inside dir.
        if (!is_single_name(target) || !is_temporary_name(aside) ||
            entry_info(dir / path_from_utf8(target)).kind != EntryKind::none ||
            entry_info(dir / path_from_utf8(aside)).kind == EntryKind::none)
            continue;
        if (!MoveFileExW((dir / path_from_utf8(aside)).c_str(),
                         (dir / path_from_utf8(target)).c_str(), MOVEFILE_WRITE_THROUGH))
            fail("cannot put back", dir / path_from_utf8(target));
        done.push_back(dir / path_from_utf8(target));
    }
    const std::vector<std::string> kept = salvage ? salvage() : std::vector<std::string>{};
    // Listed again, because the first pass has renamed entries and salvage may have changed more.
    // Names that salvage returned stay; other temporaries go, undo records included.
    names = folder.names(ec);
    if (ec) throw fs::filesystem_error("cannot clean the folder", dir, ec);
    for (const std::string& name : names) {
        if (!is_temporary_name(name) || std::find(kept.begin(), kept.end(), name) != kept.end())
            continue;
        remove_tree(dir / path_from_utf8(name));
        done.push_back(dir / path_from_utf8(name));
    }
    return done;
}

// Windows has one rename path only.
void set_rename_exchange_allowed(bool) {}

// Opened without sharing: no other open of the file, in this process or
// another, succeeds while this one lasts.
InstanceLock::InstanceLock(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Another holder is not an error: handle_ is left untouched, and the caller learns the
        // outcome from the object. Other failures throw.
        if (GetLastError() == ERROR_SHARING_VIOLATION) return;
        fail("cannot open the lock file", file);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

InstanceLock::~InstanceLock() {
    if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace marrowick::platform
