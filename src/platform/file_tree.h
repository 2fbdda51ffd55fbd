#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The pieces a copy of a folder tree is made of: folders and files opened
// without following links, entries named relative to an open folder, and a
// file copied with its times and permission bits.
namespace marrowick::platform {

#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle no_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle no_handle = -1;
#endif

enum class EntryKind { none, file, folder, link, other };

// What the file system says of one entry. Times are nanoseconds since the
// epoch of the system clock.
struct EntryInfo {
    EntryKind kind = EntryKind::none;
    std::uint32_t permissions = 0;  // the 07777 bits; on Windows 0444 or 0666 (read-only)
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;  // bytes the file takes on the disk
    std::uint64_t links = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t accessed_ns = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;  // moves with every write; nobody can set it
    bool read_only() const { return (permissions & 0200) == 0; }
};

// What lies at `path`, a link itself unless `follow_links`: kind none when
// nothing (or nothing reachable) does.
EntryInfo entry_info(const std::filesystem::path& path, bool follow_links = false);

// Handles close themselves; moved, never copied.
class File;

class Folder {
  public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& o) noexcept;
    Folder& operator=(Folder&& o) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    explicit operator bool() const;
    const std::filesystem::path& path() const { return path_; }

    // Opens the folder `path` itself, never through a link: a link there
    // fails with too_many_symbolic_link_levels, anything else but a folder
    // with not_a_directory.
    static Folder open(const std::filesystem::path& path, std::error_code& ec);

    EntryInfo info(std::error_code& ec) const;
    // Every name in the folder but "." and "..", as the file system lists them.
    std::vector<std::string> names(std::error_code& ec) const;
    // The entry `name` itself, a link not followed. Kind none and the error
    // no_such_file_or_directory when it is missing.
    EntryInfo entry(const std::string& name, std::error_code& ec) const;
    // The entries, as open() opens a folder and File::open a file.
    Folder open_folder(const std::string& name, std::error_code& ec) const;
    File open_file(const std::string& name, std::error_code& ec) const;

    enum class Writing { no, yes, unknown };
    // Whether some open file (of any process, this one's included) can write
    // the regular file `name` now. Unknown where the system cannot tell (a
    // file system without leases, another owner's file): no when it is gone.
    Writing writing(const std::string& name) const;

    enum class Made { created, existed, failed };
    // Creates the folder `name`, owner-only until its attributes are set.
    Made make_folder(const std::string& name, std::error_code& ec) const;

    enum class Linked { linked, cannot_link, failed };
    // Makes `dst`/`name` a second name of this folder's entry `name` (a
    // link or a FIFO itself included): cannot_link where the file system
    // or the entry allows no hard link, so a copy has to do.
    Linked link_into(const std::string& name, const Folder& dst, std::error_code& ec) const;

    // Gives the folder these permission bits and times (best effort).
    void take_attributes(const EntryInfo& from) const;

    // Makes the folder's entries durable: flushed now or by flush_later().
    std::error_code flush() const;

    NativeHandle native() const { return handle_; }
    Folder(NativeHandle handle, std::filesystem::path path)
        : handle_(handle), path_(std::move(path)) {}

  private:
    NativeHandle handle_ = no_handle;
    std::filesystem::path path_;
};

class File {
  public:
    File() = default;
    ~File();
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    explicit operator bool() const;

    // Opens a file to read it, never blocking on a FIFO or device (the caller
    // checks the kind with info()); a link is refused unless `follow_links`.
    static File open(const std::filesystem::path& path, bool follow_links, std::error_code& ec);

    EntryInfo info(std::error_code& ec) const;
    // Reads from the current position to the end.
    std::string read_rest(std::error_code& ec);

    NativeHandle native() const { return handle_; }
    explicit File(NativeHandle handle) : handle_(handle) {}

  private:
    NativeHandle handle_ = no_handle;
};

// A file or folder written, waiting to be flushed to disk: flushing many
// together at the end, each one's write-out started as soon as it was
// written, costs far less than one flush after each.
class Pending {
  public:
    Pending() = default;
    explicit Pending(const Folder& folder, std::error_code& ec);
    ~Pending();
    Pending(Pending&& o) noexcept;
    Pending& operator=(Pending&& o) noexcept;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    explicit operator bool() const;
    std::error_code flush() const;

    explicit Pending(NativeHandle handle) : handle_(handle) {}

  private:
    NativeHandle handle_ = no_handle;
};

// True when both files hold the same bytes, read from their starts without
// moving either's position.
bool same_bytes(const File& a, const File& b);

struct CopyResult {
    enum class Step { done, create, content, attributes, write, replace };
    Step failed = Step::done;
    std::error_code error;
    Pending pending;                // the new file, when asked to flush it later
    std::error_code pending_error;  // it could not be kept for the flush
};

// Copies the open file `src`, whose info is `st`, into `dst` as `name`: written
// under a temporary name beside it, given the source's modification time and
// permission bits (the read-only attribute), then put in place in one step,
// replacing what stood there when `replacing`. With `flush_later` the new file
// starts its way to the disk and comes back as `pending`. On failure nothing
// is left beside it and `failed` says which step failed.
CopyResult copy_file_into(const File& src, const EntryInfo& st, const Folder& dst,
                          const std::string& name, bool replacing, bool flush_later);

// Creates the folder `path` (0755): false when something already lies there.
bool make_folder(const std::filesystem::path& path, std::error_code& ec);

// A new file, made exclusively (never through a link) and written in order.
class NewFile {
  public:
    NewFile() = default;
    ~NewFile();
    NewFile(NewFile&& o) noexcept;
    NewFile& operator=(NewFile&& o) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    explicit operator bool() const;

    // `permissions` go through the umask; on Windows only their owner-write
    // bit counts, as the read-only attribute.
    static NewFile create(const std::filesystem::path& path, std::uint32_t permissions,
                          std::error_code& ec);
    std::error_code write(std::string_view bytes);
    // The result of the close, so a failed final write is seen.
    std::error_code close();
    explicit NewFile(NativeHandle handle) : handle_(handle) {}

  private:
    NativeHandle handle_ = no_handle;
};

// Exchanges the names of two entries in one step. False with no error where
// the file system cannot; false with the error on any other failure.
bool exchange_names(const std::filesystem::path& a, const std::filesystem::path& b,
                    std::error_code& ec);

// How often the clock that stamps files moves, and where it stands now, in
// nanoseconds: a write within the tick of an entry's last change may leave
// its times as they were.
std::int64_t file_clock_tick_ns();
std::int64_t file_clock_now_ns();

}  // namespace marrowick::platform
