/*
 * Does the file and folder work with Linux system calls. publish_new_folder, exchange_folder and
 * rename_no_replace first try renameat2 with a flag, and turn to plain renames where the flag is
 * unsupported or the shared switch rename_flags_allowed is off. In that case exchange_folder keeps
 * an undo record on disk while it works, which clean_temporaries reads after an interrupted run,
 * so the two must agree on its layout. Deletion walks the tree through open folder descriptors and
 * removes each folder once it is empty.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/test_switches.h"

#include "base/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

std::atomic<bool> rename_flags_allowed{true};

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Names in a folder, "." and ".." left out. fdopendir takes over the
// descriptor it is given, so it gets its own.
std::vector<std::string> names_in(int dir_fd, const fs::path& path) {
    // The copy shares its read position with dir_fd, hence the rewinddir below: clean_temporaries
    // lists one descriptor twice, and the second listing would otherwise begin at the end.
    const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) fail("cannot list the folder", path, errno);
    DIR* dir = ::fdopendir(dup_fd);
    if (!dir) {
        const int err = errno;
        ::close(dup_fd);
        fail("cannot list the folder", path, err);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) fail("cannot list the folder", path, err);
    return names;
}

// Deletion needs write and search rights on the folder; a read-only folder
// copied from a save must not keep its own content alive.
void make_removable(int dir_fd) {
    struct stat st;
    // A folder of mode 0555 becomes 0755. A failed fchmod is not reported here: if it matters,
    // unlinkat fails and remove_entries throws.
    if (::fstat(dir_fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(dir_fd, (st.st_mode & 07777) | S_IRWXU);
}

// Empties the folder and leaves removing it to the caller. `dev` is the device remove_tree started
// on, handed down unchanged to every depth.
void remove_entries(int dir_fd, const fs::path& path, dev_t dev) {
    make_removable(dir_fd);
    for (const std::string& name : names_in(dir_fd, path)) {
        const fs::path entry = path / path_from_utf8(name);
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail("cannot delete", entry, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != dev) fail("will not delete into another file system", entry, EXDEV);
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after fstatat
            // looked, so the link's target is not emptied.
            Fd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) fail("cannot delete", entry, errno);
            remove_entries(sub.get(), entry, dev);
        }
        if (::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
            errno != ENOENT)
            fail("cannot delete", entry, errno);
        crash_point("entry deleted");
    }
}

// A folder name that stays inside its parent.
bool is_single_name(const std::string& name) {
    // The explicit length 2 keeps the NUL among the characters searched for. A name read from a
    // record could hold one, and c_str() would end there.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

int Fd::close() {
    // Gives up the number before closing, so the destructor does not close it a second time, even
    // when this close reports an error.
    return ::close(std::exchange(fd_, -1));
}

std::FILE* open_for_reading(const fs::path& file) {
    return std::fopen(file.c_str(), "rbe");
}

std::string read_regular_file(const fs::path& file, bool follow_links) {
    struct stat st;
    if ((follow_links ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0)
        fail("cannot open", file, errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("cannot read " + file.string() + ": it is " + kind_of(st.st_mode) +
                                 ", not a regular file");
    // Not blocking and not following, should it have been swapped since.
    Fd fd(::open(file.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW)));
    if (!fd) fail("cannot open", file, errno);
    // Fills st anew from the descriptor, so the type test and the size below belong to the file
    // really open.
    if (::fstat(fd.get(), &st) != 0) fail("cannot read", file, errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("cannot read " + file.string() + ": it is " + kind_of(st.st_mode) +
                                 ", not a regular file");
    std::string text;
    // The size is only a hint for the allocation: the loop runs until read returns 0, whatever
    // st_size said.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", file, errno);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void write_file_beside(const fs::path& file, std::string_view bytes) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string name = file.filename().string();
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) fail("cannot write", file, errno);
    std::string tmp;
    Fd out;
    // O_EXCL refuses a name already in use; only that draws a new name, for at most eight attempts
    // in all.
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        tmp = temporary_name("file");
        out =
            Fd(::openat(dir_fd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out && errno != EEXIST) break;
    }
    if (!out) fail("cannot write", file, errno);
    int err = 0;
    // write may take less than asked: if it takes 60 of 100 bytes, done becomes 60 and the next
    // call sends the other 40. EINTR changes neither err nor done, so the call is repeated.
    for (std::size_t done = 0; done < bytes.size() && err == 0;) {
        const ssize_t n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // Flushing before the rename keeps the final name from pointing at bytes not yet on disk.
    // After an error the later steps are skipped and err keeps the first one.
    if (err == 0 && ::fsync(out.get()) != 0) err = errno;
    if (err == 0 && out.close() != 0) err = errno;
    if (err == 0) crash_point("file written beside");
    if (err == 0 && ::renameat(dir_fd.get(), tmp.c_str(), dir_fd.get(), name.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dir_fd.get(), tmp.c_str(), 0);
        fail("cannot write", file, err);
    }
    crash_point("file renamed over");
    // The fsync on the file covered its content; this one makes the renamed folder entry durable.
    if (::fsync(dir_fd.get()) != 0) fail("cannot flush the folder of", file, errno);
}

void flush_folder(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) fail("cannot flush the folder", dir, errno);
    if (::fsync(fd.get()) != 0) fail("cannot flush the folder", dir, errno);
}

void remove_tree(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        fail("cannot delete", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) fail("cannot delete", path, errno);
        remove_entries(fd.get(), path, st.st_dev);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) fail("cannot delete", path, errno);
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        fail("cannot delete", path, errno);
    }
}

bool publish_new_folder(const fs::path& built, const fs::path& target) {
    if (rename_flags_allowed &&
        ::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        crash_point("folder published");
        flush_folder(target.parent_path());
        return true;
    }
    // errno still comes from renameat2 here. With the switch off that call never ran and errno
    // means nothing, hence the repeated test of the switch.
    if (rename_flags_allowed && errno == EEXIST) return false;
    // These three errors mean the flag is not supported and lead on to the plain rename; any other
    // is a real failure.
    if (rename_flags_allowed && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail("cannot publish " + built.string() + " as", target, errno);
    // A plain rename would quietly replace an empty folder of that name.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) return false;
    if (::rename(built.c_str(), target.c_str()) != 0)
        fail("cannot publish " + built.string() + " as", target, errno);
    crash_point("folder published");
    flush_folder(target.parent_path());
    return true;
}

fs::path exchange_folder(const fs::path& built, const fs::path& target) {
    const fs::path dir = target.parent_path();
    if (rename_flags_allowed &&
        ::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        crash_point("folders exchanged");
        flush_folder(dir);
        return built;  // the old folder, now under the temporary name
    }
    if (rename_flags_allowed && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail("cannot put " + built.string() + " in place of", target, errno);

    // Two renames, with a record of the first so that a crash between them
    // can be undone: the old folder goes back and the new one is dropped.
    const fs::path aside = temporary_path(dir, "old");
    const fs::path record = temporary_path(dir, "undo");
    // On disk before the first rename, since write_file_beside flushes. For target "world" it
    // holds "world" and the name of `aside`, a line each; clean_temporaries takes the second
    // newline as the sign of a whole record.
    write_file_beside(record, target.filename().string() + "\n" + aside.filename().string() + "\n");
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        const int err = errno;
        ::unlink(record.c_str());
        fail("cannot put " + built.string() + " in place of", target, err);
    }
    crash_point("old folder moved aside");
    // On failure the old folder goes back before the record is deleted, so a crash between the two
    // still leaves the record to work from.
    if (::rename(built.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::rename(aside.c_str(), target.c_str());
        ::unlink(record.c_str());
        fail("cannot put " + built.string() + " in place of", target, err);
    }
    crash_point("new folder moved in");
    // The renames must be durable before the record goes. If only its removal survived a power
    // cut, with `target` still moved aside, clean_temporaries would delete the old folder as a
    // leftover.
    flush_folder(dir);
    ::unlink(record.c_str());
    crash_point("undo record removed");
    return aside;
}

// Takes the same steps as publish_new_folder but leaves the flush out: a caller who needs the new
// name durable calls flush_folder.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (rename_flags_allowed &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        crash_point("renamed");
        return true;
    }
    if (rename_flags_allowed && errno == EEXIST) return false;
    if (rename_flags_allowed && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail("cannot move " + from.string() + " to", to, errno);
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("cannot move " + from.string() + " to", to, errno);
    crash_point("renamed");
    return true;
}

std::uint64_t free_space(const fs::path& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) fail("cannot read the free space of", path, errno);
    // f_bavail counts in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes. Both are
    // widened first so that the product is computed in 64 bits.
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

std::vector<fs::path> clean_temporaries(const fs::path& dir, const Salvage& salvage) {
    std::vector<fs::path> done;
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return done;
        fail("cannot clean the folder", dir, errno);
    }
    for (const std::string& name : names_in(fd.get(), dir)) {
        if (!is_temporary_name(name) || temporary_kind(name) != "undo") continue;
        std::string text;
        try {
            text = read_regular_file(dir / path_from_utf8(name), false);
        } catch (const std::exception&) {
            continue;  // a record cut short: its renames never started
        }
        const auto first = text.find('\n');
        // With "world" and a 28-character aside name, first is 5 and second is 34, so the aside is
        // the 34 - 5 - 1 = 28 characters from 6.
        const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
        if (second == std::string::npos) continue;
        const std::string target = text.substr(0, first);
        const std::string aside = text.substr(first + 1, second - first - 1);
        struct stat st;
        // Goes on only when `target` is missing and `aside` is there, the state between the two
        // renames. If `target` exists, the first rename never happened or the new folder arrived,
        // and nothing has to go back. Both names must be single entries, which keeps the rename
        // inside `dir`.
        if (!is_single_name(target) || !is_temporary_name(aside) ||
            ::fstatat(fd.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
            ::fstatat(fd.get(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (::renameat(fd.get(), aside.c_str(), fd.get(), target.c_str()) != 0)
            fail("cannot put back", dir / path_from_utf8(target), errno);
        crash_point("folder put back");
        done.push_back(dir / path_from_utf8(target));
    }
    // A folder put back must be on disk before the pass below deletes the record that describes
    // it.
    if (!done.empty() && ::fsync(fd.get()) != 0) fail("cannot flush the folder", dir, errno);
    const std::vector<std::string> kept = salvage ? salvage() : std::vector<std::string>{};
    // Lists again, since `salvage` may have moved entries; undo records go in this pass too.
    for (const std::string& name : names_in(fd.get(), dir)) {
        if (!is_temporary_name(name) || std::find(kept.begin(), kept.end(), name) != kept.end())
            continue;
        remove_tree(dir / path_from_utf8(name));
        done.push_back(dir / path_from_utf8(name));
    }
    if (!done.empty() && ::fsync(fd.get()) != 0) fail("cannot flush the folder", dir, errno);
    return done;
}

InstanceLock::InstanceLock(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) fail("cannot open the lock file", file, errno);
    // Each open of the file is a lock of its own: a second one in this process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return;
        fail("cannot lock", file, err);
    }
    handle_ = fd;
}

InstanceLock::~InstanceLock() {
    // Closing the descriptor releases the lock; the file itself stays for the next start.
    if (held()) ::close(static_cast<int>(handle_));
}

void set_rename_exchange_allowed(bool allowed) {
    // False turns off RENAME_NOREPLACE as well as the exchange, so all three renaming functions
    // take their plain-rename path.
    rename_flags_allowed = allowed;
}

}  // namespace marrowick::platform
