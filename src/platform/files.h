#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrowick::platform {

// Owns a descriptor and closes it on every path out, failures included.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The result of close(2), so a failed final write is seen.
    int close();

  private:
    int fd_;
};

// Names of the entries the launcher builds beside what it publishes:
// ".marrowick-<kind>-<12 random letters and digits>.". The final dot keeps them
// apart from every name a player can give, so they are never listed, copied or
// taken for a save, and start-up removes those an interrupted run left.
// Windows drops a final dot from every name it is given: there they are
// " .marrowick-<kind>-<12 random letters and digits>", a leading blank that
// no player's name has either.
std::string temporary_name(std::string_view kind);
// `dir` / a fresh temporary_name(kind).
std::filesystem::path temporary_path(const std::filesystem::path& dir, std::string_view kind);
bool is_temporary_name(std::string_view name);
// The <kind> of a name is_temporary_name accepts.
std::string temporary_kind(std::string_view temporary);
// `text` with the random letters of every temporary name in it blanked out,
// so that two accounts of the same failure read the same.
std::string blank_temporary_tags(std::string_view text);

// The whole content of a regular file. Anything else (a FIFO, socket, device or
// folder) is refused before it is opened, so reading never blocks; with
// `follow_links` false a symbolic link is refused too. Throws naming the file.
std::string read_regular_file(const std::filesystem::path& file, bool follow_links);

// The file opened for reading in binary mode, for a library that reads a
// FILE; nullptr (errno set) when it cannot be opened.
std::FILE* open_for_reading(const std::filesystem::path& file);

// The same for a text file: throws naming the file unless its bytes are UTF-8.
std::string read_text_file(const std::filesystem::path& file, bool follow_links = true);

// Replaces `file` with `bytes` so that a crash or a power cut leaves either the
// old or the new content: written beside it under a temporary name, flushed,
// renamed over it, and the folder flushed. On failure the old file is untouched
// and nothing is left behind. Throws naming the file.
void write_file_beside(const std::filesystem::path& file, std::string_view bytes);

// Makes the folder's entries (names created, renamed or removed) durable.
void flush_folder(const std::filesystem::path& dir);

// Deletes `path` with everything under it. A symbolic link anywhere is removed
// itself, never what it names; a folder on another file system is not entered.
// Throws naming the first entry that cannot be deleted. A missing path is no
// failure.
void remove_tree(const std::filesystem::path& path);

// remove_tree for what is no longer anyone's and lies under a temporary name:
// a failure to delete it only leaves it for start-up to remove.
void remove_quietly(const std::filesystem::path& path);

// True when `path` names anything at all, a dangling link included: the name
// is taken.
bool name_taken(const std::filesystem::path& path);

// Renames the folder `from` to `to` (full paths). Throws a Refusal and changes
// nothing when `from` is not a folder (a link to one included) or `to` already exists
// (POSIX rename would quietly replace an empty folder), except for a change of
// letter case only where the file system ignores case.
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes the folder `folder` with everything in it, all at once as far as
// anyone looking can tell: it is first renamed to a temporary name, so an
// interrupted deletion leaves nothing that looks like a slot or a version
// (start-up removes the rest). Links inside are removed, never followed.
// Throws when `folder` is not a folder (a link to one included).
void delete_folder(const std::filesystem::path& folder);

// Names of the entries of a folder that are folders themselves (not links to
// one), in the order the file system lists them; the launcher's temporary
// entries are left out. Throws when the folder cannot be listed.
std::vector<std::string> list_folders(const std::filesystem::path& dir);

// True only for a plain name naming a folder (not a link to one) directly
// inside `dir`; used for both slots (saves folder) and versions (versions
// folder).
bool folder_entry_exists(const std::filesystem::path& dir, std::string_view name);

// Publishes the complete folder `built` under the free name `target` (same
// parent folder) in one rename, flushed. False, with nothing changed, when
// `target` is taken.
bool publish_new_folder(const std::filesystem::path& built, const std::filesystem::path& target);

// Puts the complete folder `built` in place of the folder `target` (same parent
// folder) in one step, flushed, then deletes the old one. A crash leaves either
// the old or the new folder at `target`; what is left beside it is removed by
// clean_temporaries. Where the file system cannot exchange two names, a small
// record beside them lets clean_temporaries put the old folder back.
void replace_folder(const std::filesystem::path& built, const std::filesystem::path& target);

// replace_folder() that keeps the old folder: returns where it now lies, under
// a temporary name beside `target`, for the caller to move on or delete. A
// crash before the caller moves it leaves it to clean_temporaries.
std::filesystem::path exchange_folder(const std::filesystem::path& built,
                                      const std::filesystem::path& target);

// Renames `from` to the free name `to`, refusing to replace anything there:
// false, with nothing changed, when `to` is taken. Not flushed. Throws on any
// other failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Bytes the file system holding `path` still lets an unprivileged writer use.
std::uint64_t free_space(const std::filesystem::path& path);

// Finishes what an interrupted replace_folder left in `dir` (the old folder
// goes back where the new one never arrived), then runs `salvage`, which may
// move temporary entries that still hold something of worth out of `dir` and
// names those that must stay, then deletes every other temporary entry there. Returns what was
// removed or put back. A missing folder holds nothing to clean.
using Salvage = std::function<std::vector<std::string>()>;
std::vector<std::filesystem::path> clean_temporaries(const std::filesystem::path& dir,
                                                     const Salvage& salvage = {});

// An exclusive hold on the lock file `file` (made when missing), kept while
// this lives and never past the process. held() is false when another holds
// it: another process, or another InstanceLock of this one. Throws when the
// file cannot be opened.
class InstanceLock {
  public:
    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return handle_ != -1; }

  private:
    std::intptr_t handle_ = -1;
};

// The instants at which a crash can cut a file operation short, each step of
// this layer that changes the disk naming the one just done. A hook sees each
// one as it passes (platform/test_switches.h).
void crash_point(const char* instant);

}  // namespace marrowick::platform
