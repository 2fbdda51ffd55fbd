/*
 * Carries out the folder, file, copy and flush operations with Linux system calls, using a file
 * descriptor as the handle and -1 for none. Folder's methods pass its descriptor to openat,
 * fstatat and their kin, so a name is looked up in the folder that was opened, even if its path
 * has changed since. copy_file_into ties the helpers together: it fills a temporary file, gives it
 * its mode and times, may duplicate its descriptor into a Pending, and renames it into place.
 * Errors come from errno, which has to be read before a later call overwrites it.
 */
#include "platform/file_tree.h"
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

std::error_code last_error(int err = errno) {
    return {err, std::generic_category()};
}

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

EntryInfo info_of(const struct stat& st) {
    EntryInfo info;
    info.kind = S_ISREG(st.st_mode)   ? EntryKind::file
                : S_ISDIR(st.st_mode) ? EntryKind::folder
                : S_ISLNK(st.st_mode) ? EntryKind::link
                                      : EntryKind::other;
    info.permissions = st.st_mode & 07777;
    info.size = static_cast<std::uint64_t>(st.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks give
    // 4096 bytes. For a sparse file this can be less than size.
    info.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    info.links = st.st_nlink;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.accessed_ns = nanoseconds(st.st_atim);
    info.modified_ns = nanoseconds(st.st_mtim);
    info.changed_ns = nanoseconds(st.st_ctim);
    return info;
}

timespec timespec_of(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

EntryInfo info_of_fd(int fd, std::error_code& ec) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return info_of(st);
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK lets the open of a FIFO without a writer return at once, and lets writing() fail
// instead of waiting for a lease to end. O_NOFOLLOW is left out because File::open may follow
// links; the other users add it.
constexpr int file_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Fastest first: in-kernel copy (a clone on file systems that can), then
// sendfile, then plain reads for sources neither of them accepts.
bool copy_in_kernel(int in, int out, bool& started, int& err) {
    // False with err still 0 means that this way does not suit the two files and no byte was
    // copied, so the next one may try. False with err set ends the copy.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // Once bytes have moved, any error is final. Before that, these codes say that the call is
        // not available for these files, while another one, such as ENOSPC, is recorded.
        if (started || (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                        errno != EOPNOTSUPP && errno != EPERM))
            err = errno;
        return false;
    }
}

bool copy_by_sendfile(int in, int out, bool& started, int& err) {
    for (;;) {
        const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (started || (errno != EINVAL && errno != ENOSYS)) err = errno;
        return false;
    }
}

bool write_all(int fd, const char* data, std::size_t size, int& err) {
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

bool copy_by_reading(int in, int out, int& err) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(n), err)) return false;
    }
}

// Needs err to be 0 on entry, because a nonzero err after an attempt is taken as a real failure.
// Copying starts at the source's current position, which nothing here rewinds, and moves it along.
bool copy_content(int in, int out, int& err) {
    bool started = false;
    if (copy_in_kernel(in, out, started, err)) return true;
    if (err != 0) return false;
    if (copy_by_sendfile(in, out, started, err)) return true;
    if (err != 0) return false;
    return copy_by_reading(in, out, err);
}

// Swapping the new file in and then deleting the old one replaces it as
// atomically as a rename does. A rename over an existing file makes ext4 write
// the new data out on the spot: up to tens of milliseconds a file on a busy
// disk, on the UI thread.
bool put_in_place(int dir, const std::string& tmp, const std::string& name, bool replacing,
                  int& err) {
    if (replacing) {
        if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            ::unlinkat(dir, tmp.c_str(), 0);  // the old file, now under the temporary name
            return true;
        }
        // ENOENT covers a name where nothing stands yet, so there is nothing to exchange; the
        // other three mean that the exchange is not supported. In these cases the plain rename
        // below does the work.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
            err = errno;
            return false;
        }
    }
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) return true;
    err = errno;
    return false;
}

// Positional reads, so the file's own position stays where it was.
ssize_t read_at(int fd, char* buf, std::size_t size, off_t at) {
    // Fills the buffer unless the file ends first, so a count below size means the end. same_bytes
    // depends on this: a short read of one file alone would look like a difference.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size - done, at + static_cast<off_t>(done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

// Any failure of the call, not just a missing entry, comes back as kind none, and the error is not
// reported.
EntryInfo entry_info(const fs::path& path, bool follow_links) {
    struct stat st;
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
    return info_of(st);
}

Folder::~Folder() {
    close_quietly(handle_);
}

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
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
    return handle_ >= 0;
}

Folder Folder::open(const fs::path& path, std::error_code& ec) {
    const int fd = ::open(path.c_str(), folder_flags);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return Folder(fd, path);
}

EntryInfo Folder::info(std::error_code& ec) const {
    return info_of_fd(handle_, ec);
}

// fdopendir takes over the descriptor it is given, so it gets its own.
std::vector<std::string> Folder::names(std::error_code& ec) const {
    std::vector<std::string> out;
    // The duplicate shares its directory position with handle_, hence the rewinddir below: without
    // it a second call would start where the first one ended.
    const int dup_fd = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) {
        ec = last_error();
        return out;
    }
    DIR* dir = ::fdopendir(dup_fd);
    if (!dir) {
        ec = last_error();
        ::close(dup_fd);
        return out;
    }
    ::rewinddir(dir);
    // readdir returns null both at the end and on failure. errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
        errno = 0;
    }
    // Saved before closedir, which may change errno. After an error the names read so far are
    // still returned, so the caller has to look at ec.
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        ec = last_error(err);
    else
        ec.clear();
    return out;
}

EntryInfo Folder::entry(const std::string& name, std::error_code& ec) const {
    struct stat st;
    if (::fstatat(handle_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return info_of(st);
}

Folder Folder::open_folder(const std::string& name, std::error_code& ec) const {
    const int fd = ::openat(handle_, name.c_str(), folder_flags);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return Folder(fd, path_ / path_from_utf8(name));
}

File Folder::open_file(const std::string& name, std::error_code& ec) const {
    const int fd = ::openat(handle_, name.c_str(), file_flags | O_NOFOLLOW);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return File(fd);
}

Folder::Writing Folder::writing(const std::string& name) const {
    const int fd = ::openat(handle_, name.c_str(), file_flags | O_NOFOLLOW);
    if (fd < 0) {
        // A name that is gone cannot be written to. A link at the name fails the open too and ends
        // as unknown.
        if (errno == ENOENT) return Writing::no;
        // Someone holds a write lease: it may be writing.
        return errno == EWOULDBLOCK ? Writing::yes : Writing::unknown;
    }
    // A read lease is refused exactly while any open file can write this one.
    // Should a writer open it while the lease stands, its break is signalled
    // to this process: SIGURG, ignored unless handled, not SIGIO, which ends it.
    ::fcntl(fd, F_SETSIG, SIGURG);
    Writing out = Writing::unknown;
    // The lease is a probe and is given back at once, so the answer describes this moment and can
    // be outdated by the next.
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        out = Writing::no;
    } else if (errno == EAGAIN) {
        out = Writing::yes;
    }
    ::close(fd);
    return out;
}

Folder::Made Folder::make_folder(const std::string& name, std::error_code& ec) const {
    ec.clear();
    if (::mkdirat(handle_, name.c_str(), 0700) == 0) return Made::created;
    // ec is set for existed as well, so callers have to go by the returned value. last_error()
    // leaves errno as it was for the test below.
    ec = last_error();
    return errno == EEXIST ? Made::existed : Made::failed;
}

Folder::Linked Folder::link_into(const std::string& name, const Folder& dst,
                                 std::error_code& ec) const {
    ec.clear();
    if (::linkat(handle_, name.c_str(), dst.handle_, name.c_str(), 0) == 0) {
        crash_point("file linked");
        return Linked::linked;
    }
    ec = last_error();
    // Another file system, a refused link, a full link count or no support for links: a copy may
    // still work. ec keeps the reason for failed and cannot_link alike.
    return errno == EXDEV || errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP
               ? Linked::cannot_link
               : Linked::failed;
}

void Folder::take_attributes(const EntryInfo& from) const {
    ::fchmod(handle_, from.permissions & 07777);
    // Creating or removing entries moves a folder's modification time, so this has to be called
    // after its contents are in place.
    const struct timespec times[2] = {timespec_of(from.accessed_ns), timespec_of(from.modified_ns)};
    ::futimens(handle_, times);
}

std::error_code Folder::flush() const {
    if (::fsync(handle_) != 0) return last_error();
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
    return handle_ >= 0;
}

File File::open(const fs::path& path, bool follow_links, std::error_code& ec) {
    const int fd = ::open(path.c_str(), file_flags | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return File(fd);
}

EntryInfo File::info(std::error_code& ec) const {
    return info_of_fd(handle_, ec);
}

std::string File::read_rest(std::error_code& ec) {
    ec.clear();
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(handle_, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Holds a duplicate of its own, so the Folder may be closed before the flush.
Pending::Pending(const Folder& folder, std::error_code& ec)
    : handle_(::fcntl(folder.native(), F_DUPFD_CLOEXEC, 0)) {
    if (handle_ < 0)
        ec = last_error();
    else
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
    return handle_ >= 0;
}

std::error_code Pending::flush() const {
    // An empty Pending passes -1 to fsync and gets an EBADF error back, so test it before
    // flushing.
    if (::fsync(handle_) != 0) return last_error();
    return {};
}

bool same_bytes(const File& a, const File& b) {
    constexpr std::size_t block = 1 << 18;
    thread_local std::vector<char> da(block), db(block);
    off_t at = 0;
    for (;;) {
        const ssize_t na = read_at(a.native(), da.data(), block, at);
        const ssize_t nb = read_at(b.native(), db.data(), block, at);
        // A read error counts as a difference. Two equal files of 300'000 bytes go through blocks
        // of 262'144 and 37'856 bytes, and the third read of 0 ends the loop with true.
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(da.data(), db.data(), static_cast<std::size_t>(na)) != 0) return false;
        at += na;
    }
}

CopyResult copy_file_into(const File& src, const EntryInfo& st, const Folder& dst,
                          const std::string& name, bool replacing, bool flush_later) {
    using Step = CopyResult::Step;
    CopyResult result;
    const int dir = dst.native();
    std::string tmp;
    int out = -1;
    // Another name is tried when this one is taken, up to 8 names in all; any other error ends the
    // loop. O_EXCL makes sure that the file is new, and mode 0600 keeps it to the owner until
    // fchmod below.
    for (int attempt = 0; attempt < 8 && out < 0; ++attempt) {
        tmp = temporary_name("file");
        out = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        result.failed = Step::create;
        result.error = last_error();
        return result;
    }
    int err = 0;
    Step failed = Step::done;
    if (!copy_content(src.native(), out, err)) {
        failed = Step::content;
    } else {
        // Set after the content, since writing would move the modification time again.
        const struct timespec times[2] = {timespec_of(st.accessed_ns), timespec_of(st.modified_ns)};
        if (::fchmod(out, st.permissions & 07777) != 0 || ::futimens(out, times) != 0) {
            err = errno;
            failed = Step::attributes;
        }
    }
    if (failed == Step::done && flush_later) {
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        // The duplicate outlives the close of out and the rename, because it refers to the file
        // and not to its name. If duplicating fails, the copy still counts as done and
        // pending_error tells why.
        result.pending = Pending(::fcntl(out, F_DUPFD_CLOEXEC, 0));
        if (!result.pending) result.pending_error = last_error();
    }
    const int closed = ::close(out);
    if (failed == Step::done && closed != 0) {
        err = errno;
        failed = Step::write;
    }
    // Comes last, so that the name passes from the old file to a complete new one with no
    // half-written state between.
    if (failed == Step::done && !put_in_place(dir, tmp, name, replacing, err))
        failed = Step::replace;
    if (failed != Step::done) {
        ::unlinkat(dir, tmp.c_str(), 0);
        // err was saved when the step failed, since unlinkat may have changed errno in the
        // meantime.
        result.failed = failed;
        result.error = last_error(err);
        result.pending = Pending();
    } else {
        crash_point("file copied");
    }
    return result;
}

bool make_folder(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    // False with ec clear means that the name is already taken, by a folder or by anything else.
    if (errno != EEXIST) ec = last_error();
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
    return handle_ >= 0;
}

NewFile NewFile::create(const fs::path& path, std::uint32_t permissions, std::error_code& ec) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(permissions));
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return NewFile(fd);
}

std::error_code NewFile::write(std::string_view bytes) {
    int err = 0;
    if (!write_all(handle_, bytes.data(), bytes.size(), err)) return last_error(err);
    return {};
}

std::error_code NewFile::close() {
    // The handle is emptied before the result is known, so the destructor does not close the same
    // number again, which by then could belong to another open file.
    if (::close(std::exchange(handle_, no_handle)) != 0) return last_error();
    return {};
}

bool exchange_names(const fs::path& a, const fs::path& b, std::error_code& ec) {
    ec.clear();
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    // These three codes mean no support and leave ec clear, which tells the caller to go another
    // way. Anything else, such as a missing a or b, is reported.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) ec = last_error();
    return false;
}

std::int64_t file_clock_tick_ns() {
    struct timespec tick;
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    return nanoseconds(tick);
}

std::int64_t file_clock_now_ns() {
    // Read from the same coarse clock as the tick above, so that the two values belong together.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

}  // namespace marrowick::platform
