#include "slots/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/trace.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

using platform::Fd;

struct Failure {
    fs::path path;
    std::string reason;
};

std::string errno_text(int err) {
    return std::strerror(err);
}

// Reads every name first, so a folder that cannot be listed fails before its
// copy is created.
bool list_entries(int dir_fd, std::vector<std::string>& out, int& err) {
    // fdopendir takes over the descriptor; give it its own.
    const int dup_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) {
        err = errno;
        return false;
    }
    DIR* dir = ::fdopendir(dup_fd);
    if (!dir) {
        err = errno;
        ::close(dup_fd);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.emplace_back(e->d_name);
        errno = 0;
    }
    err = errno;
    ::closedir(dir);
    return err == 0;
}

// Fastest first: in-kernel copy (a clone on file systems that can), then
// sendfile, then plain reads for sources neither of them accepts.
bool copy_content(int in, int out, int& err) {
    bool started = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (started || (errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
                        errno != EOPNOTSUPP && errno != EPERM)) {
            err = errno;
            return false;
        }
        break;
    }
    for (;;) {
        const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
        if (n > 0) {
            started = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (started || (errno != EINVAL && errno != ENOSYS)) {
            err = errno;
            return false;
        }
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                return false;
            }
            done += w;
        }
    }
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
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
            err = errno;
            return false;
        }
    }
    if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) return true;
    err = errno;
    return false;
}

class Copier {
  public:
    explicit Copier(const CopyOptions& options) : options_(options) {}

    std::vector<Failure> failures;
    std::vector<std::pair<fs::path, const char*>> skipped;

    void copy_folder(int src_fd, const struct stat& src_st, const fs::path& src_path, int dst_fd,
                     const fs::path& dst_path, bool dst_fresh,
                     const std::vector<std::string>& names) {
        ancestors_.push_back({src_st.st_dev, src_st.st_ino});
        for (const std::string& name : names)
            copy_entry(src_fd, src_path / name, dst_fd, dst_path / name, name, dst_fresh);
        ancestors_.pop_back();
        // The folder's own times change while its entries are written: set them last.
        ::fchmod(dst_fd, src_st.st_mode & 07777);
        const struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
        ::futimens(dst_fd, times);
        if (options_.flush) to_flush(dirs_, dst_fd, dst_path);
    }

    // Flushes every file, then every folder, written since the last time: the
    // folders' entries must not reach the disk before what they name.
    void flush() {
        for (auto* list : {&files_, &dirs_}) {
            for (const auto& [fd, path] : *list)
                if (::fsync(fd.get()) != 0)
                    fail(path, "cannot be flushed to disk: " + errno_text(errno));
            list->clear();
        }
    }

  private:
    using Pending = std::vector<std::pair<Fd, fs::path>>;

    const CopyOptions& options_;
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
    // Written but not flushed yet. Flushing them together at the end, after
    // each file's write-out was started as soon as it was written, costs far
    // less than one flush after each.
    Pending files_;
    Pending dirs_;

    void to_flush(Pending& list, int fd, const fs::path& path) {
        Fd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!own) return fail(path, "cannot be flushed to disk: " + errno_text(errno));
        list.emplace_back(std::move(own), path);
        // Few descriptors held at a time.
        if (files_.size() + dirs_.size() >= 256) flush();
    }

    void fail(const fs::path& path, std::string reason) {
        failures.push_back({path, std::move(reason)});
    }

    void copy_entry(int src_dir, const fs::path& src_path, int dst_dir, const fs::path& dst_path,
                    const std::string& name, bool dst_fresh) {
        if (platform::is_temporary_name(name)) return;
        struct stat lst;
        if (::fstatat(src_dir, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(src_path, "cannot be read: " + errno_text(errno));
        // A link to the entry itself, whatever it is: nothing is read through it,
        // and the new folder holds exactly what the old one held.
        if (options_.link_files && !S_ISDIR(lst.st_mode)) {
            if (::linkat(src_dir, name.c_str(), dst_dir, name.c_str(), 0) == 0) return;
            if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
                return fail(src_path, "cannot be linked into " + dst_path.parent_path().string() +
                                          ": " + errno_text(errno));
        }
        // A link could lead anywhere, and a FIFO or a device could block or
        // never end: neither is save data.
        if (S_ISLNK(lst.st_mode)) return skipped.push_back({src_path, "a symbolic link"});
        if (!S_ISREG(lst.st_mode) && !S_ISDIR(lst.st_mode))
            return skipped.push_back({src_path, "not a file or folder"});
        const int flags = S_ISDIR(lst.st_mode)
                              ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                              : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        Fd src(::openat(src_dir, name.c_str(), flags));
        if (!src) return fail(src_path, "cannot be opened: " + errno_text(errno));
        struct stat st;
        if (::fstat(src.get(), &st) != 0) return fail(src_path, errno_text(errno));
        if ((st.st_mode & S_IFMT) != (lst.st_mode & S_IFMT))
            return fail(src_path, "was replaced while it was copied");
        if (S_ISREG(st.st_mode))
            return copy_file(src.get(), st, src_path, dst_dir, dst_path, name, dst_fresh);
        copy_subfolder(src.get(), st, src_path, dst_dir, dst_path, name);
    }

    void copy_subfolder(int src_fd, const struct stat& st, const fs::path& src_path, int dst_dir,
                        const fs::path& dst_path, const std::string& name) {
        for (const auto& [dev, ino] : ancestors_)
            if (dev == st.st_dev && ino == st.st_ino)
                return fail(src_path, "links back to a folder that holds it");
        std::vector<std::string> names;
        int err = 0;
        if (!list_entries(src_fd, names, err))
            return fail(src_path, "cannot be listed: " + errno_text(err));
        bool fresh = true;
        if (::mkdirat(dst_dir, name.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return fail(src_path,
                            "cannot create " + dst_path.string() + ": " + errno_text(errno));
            fresh = false;
        } else {
            count_written();
        }
        Fd dst(::openat(dst_dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dst) {
            const int open_err = errno;
            if (open_err == ENOTDIR || open_err == ELOOP)
                return fail(src_path, "is a folder but " + dst_path.string() + " is not");
            return fail(src_path, "cannot open " + dst_path.string() + ": " + errno_text(open_err));
        }
        copy_folder(src_fd, st, src_path, dst.get(), dst_path, fresh, names);
    }

    void copy_file(int src_fd, const struct stat& st, const fs::path& src_path, int dst_dir,
                   const fs::path& dst_path, const std::string& name, bool dst_fresh) {
        // A folder just created holds nothing to check against.
        bool replacing = false;
        if (!dst_fresh) {
            struct stat dst_st;
            if (::fstatat(dst_dir, name.c_str(), &dst_st, AT_SYMLINK_NOFOLLOW) == 0) {
                replacing = true;
                if (S_ISDIR(dst_st.st_mode))
                    return fail(src_path, "is a file but " + dst_path.string() + " is a folder");
                // The owner-write bit stands for the read-only attribute, for root too.
                if (options_.keep_same_files && same_file(src_fd, st, dst_dir, name, dst_st))
                    return;
                if (S_ISREG(dst_st.st_mode) && !(dst_st.st_mode & S_IWUSR))
                    return fail(src_path, dst_path.string() + " is read-only and was not replaced");
            } else if (errno != ENOENT) {
                return fail(src_path,
                            "cannot check " + dst_path.string() + ": " + errno_text(errno));
            }
        }
        std::string tmp;
        Fd out;
        for (int attempt = 0; attempt < 8 && !out; ++attempt) {
            tmp = platform::temporary_name("file");
            out = Fd(::openat(dst_dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!out && errno != EEXIST) break;
        }
        if (!out)
            return fail(src_path, "cannot write into " + dst_path.parent_path().string() + ": " +
                                      errno_text(errno));
        int err = 0;
        std::string what;
        if (!copy_content(src_fd, out.get(), err)) {
            what = "cannot be copied: ";
        } else {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0) {
                err = errno;
                what = "cannot take its times and attribute: ";
            }
        }
        if (what.empty() && options_.flush) {
            ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            to_flush(files_, out.get(), dst_path);
        }
        if (what.empty() && out.close() != 0) {
            err = errno;
            what = "cannot be written: ";
        }
        if (what.empty() && !put_in_place(dst_dir, tmp, name, replacing, err))
            what = "cannot replace " + dst_path.string() + ": ";
        if (!what.empty()) {
            if (out) out.close();
            ::unlinkat(dst_dir, tmp.c_str(), 0);
            return fail(src_path, what + errno_text(err));
        }
        count_written();
    }

    void count_written() {
        if (options_.written) ++*options_.written;
    }

    // The same bytes, size, modification time and attribute: nothing to copy.
    static bool same_file(int src_fd, const struct stat& st, int dst_dir, const std::string& name,
                          const struct stat& dst_st) {
        if (!S_ISREG(dst_st.st_mode) || dst_st.st_size != st.st_size ||
            (dst_st.st_mode & 07777) != (st.st_mode & 07777) ||
            dst_st.st_mtim.tv_sec != st.st_mtim.tv_sec ||
            dst_st.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
            return false;
        Fd dst(::openat(dst_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!dst) return false;
        std::vector<char> a(1 << 16), b(1 << 16);
        off_t at = 0;
        for (;;) {
            const ssize_t na = ::pread(src_fd, a.data(), a.size(), at);
            const ssize_t nb = ::pread(dst.get(), b.data(), b.size(), at);
            if (na < 0 || nb < 0 || na != nb) return false;
            if (na == 0) return true;
            if (std::memcmp(a.data(), b.data(), na) != 0) return false;
            at += na;
        }
    }
};

std::string describe(const fs::path& from, const fs::path& to,
                     const std::vector<Failure>& failures) {
    std::string text = "cannot copy " + from.string() + " to " + to.string() + ": " +
                       std::to_string(failures.size()) +
                       (failures.size() == 1 ? " entry" : " entries") + " failed";
    for (const Failure& f : failures) text += "\n" + f.path.string() + ": " + f.reason;
    return text;
}

[[noreturn]] void fail_whole(const fs::path& from, const fs::path& to, const fs::path& which,
                             std::string reason) {
    throw TreeCopyError(describe(from, to, {{which, std::move(reason)}}), {which});
}

}  // namespace

void tree_copy(const fs::path& from, const fs::path& to, const CopyOptions& options) {
    Fd src(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src) {
        const int err = errno;
        struct stat lst;
        if (::lstat(from.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
            fail_whole(from, to, from, "the source folder is a symbolic link");
        fail_whole(from, to, from, "the source folder cannot be opened: " + errno_text(err));
    }
    struct stat src_st;
    if (::fstat(src.get(), &src_st) != 0) fail_whole(from, to, from, errno_text(errno));
    std::vector<std::string> names;
    int err = 0;
    if (!list_entries(src.get(), names, err))
        fail_whole(from, to, from, "the source folder cannot be listed: " + errno_text(err));

    bool fresh = false;
    struct stat dst_st;
    if (::lstat(to.c_str(), &dst_st) == 0) {
        if (!S_ISDIR(dst_st.st_mode)) fail_whole(from, to, to, "the destination is not a folder");
    } else {
        std::error_code ec;
        fs::create_directories(to, ec);
        if (ec) fail_whole(from, to, to, "the destination cannot be created: " + ec.message());
        fresh = true;
    }
    Fd dst(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dst) fail_whole(from, to, to, "the destination cannot be opened: " + errno_text(errno));

    Copier copier(options);
    copier.copy_folder(src.get(), src_st, from, dst.get(), to, fresh, names);
    copier.flush();
    for (const auto& [path, why] : copier.skipped)
        trace("not copied (" + std::string(why) + "): " + path.string());
    if (copier.failures.empty()) return;
    std::vector<fs::path> failed;
    failed.reserve(copier.failures.size());
    for (const Failure& f : copier.failures) failed.push_back(f.path);
    throw TreeCopyError(describe(from, to, copier.failures), std::move(failed));
}

namespace {

EntryState state_of(const struct stat& st) {
    return {st.st_mode,        st.st_size,         st.st_dev,         st.st_ino,
            st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

[[noreturn]] void cannot_read(const fs::path& path, int err) {
    throw fs::filesystem_error("cannot read the folder", path,
                               std::error_code(err, std::generic_category()));
}

void add_states(int dir_fd, const fs::path& path, const std::string& prefix, TreeState& out) {
    std::vector<std::string> names;
    int err = 0;
    if (!list_entries(dir_fd, names, err)) cannot_read(path, err);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone between the listing and now: a change like any other.
            out[prefix + name] = EntryState{};
            continue;
        }
        out[prefix + name] = state_of(st);
        if (!S_ISDIR(st.st_mode)) continue;
        Fd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) cannot_read(path / name, errno);
        add_states(sub.get(), path / name, prefix + name + "/", out);
    }
}

}  // namespace

std::optional<TreeState> settled_tree_state(const fs::path& root) {
    // The clock file times are taken from. Only the change time counts: it
    // moves with every write and nobody can set it.
    struct timespec tick;
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    for (int attempt = 0; attempt < 5; ++attempt) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        TreeState state = tree_state(root);
        bool settled = true;
        for (const auto& [path, entry] : state)
            if (entry.ctime_sec > now.tv_sec ||
                (entry.ctime_sec == now.tv_sec && entry.ctime_nsec >= now.tv_nsec))
                settled = false;
        if (settled) return state;
        ::nanosleep(&tick, nullptr);
    }
    return std::nullopt;
}

TreeState tree_state(const fs::path& root) {
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) cannot_read(root, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) cannot_read(root, errno);
    TreeState out;
    out[""] = state_of(st);
    add_states(fd.get(), root, "", out);
    return out;
}

}  // namespace marrowick
