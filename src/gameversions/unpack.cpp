#include "gameversions/unpack.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/inflate.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/zip_error.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

Zip open_zip(const fs::path& archive) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    if (ec) throw fs::filesystem_error("cannot read the archive", archive, ec);
    // libzip takes an empty file for an empty archive; a download of nothing is not one.
    if (size == 0)
        throw std::runtime_error("cannot read the archive " + archive.string() +
                                 ": the file is empty");
    int code = 0;
    // libzip takes names as UTF-8 on every system.
    zip_t* z = zip_open(platform::utf8(archive).c_str(), ZIP_RDONLY, &code);
    if (!z) {
        const std::string reason = platform::zip_error_text(code);
        throw std::runtime_error("cannot read the archive " + archive.string() + ": " + reason);
    }
    return Zip(z);
}

// Unix file types as zip archives record them, in the high half of the
// external attributes.
bool is_link(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    constexpr zip_uint32_t type_mask = 0170000;
    constexpr zip_uint32_t type_link = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_mask) == type_link;
}

struct Member {
    zip_uint64_t index;
    std::string name;
    fs::path relative;
    bool folder;
    std::uint64_t size;
    // Set for a deflated member small enough to inflate whole in memory.
    bool whole = false;
    std::uint64_t packed_size = 0;
    std::uint32_t crc = 0;
};

// Members up to this size once unpacked are inflated whole in memory, beside
// their packed bytes: with one thread per core, a few of them at once.
constexpr std::uint64_t whole_member_limit = std::uint64_t{256} << 20;

// Whether the member can be inflated in one call: deflated, not encrypted,
// its sizes and checksum known, and its packed bytes no more than the archive holds.
bool inflates_whole(const zip_stat_t& st, std::uint64_t archive_size) {
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    return (st.valid & needed) == needed && st.comp_method == ZIP_CM_DEFLATE &&
           st.encryption_method == ZIP_EM_NONE && st.size <= whole_member_limit &&
           st.comp_size <= archive_size;
}

std::vector<Member> members_to_extract(zip_t* z, const fs::path& archive) {
    const std::uint64_t archive_size = fs::file_size(archive);
    const zip_int64_t count = zip_get_num_entries(z, 0);
    std::vector<Member> members;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw std::runtime_error("cannot read member " + std::to_string(i) + " of " +
                                     archive.string() + ": " + zip_strerror(z));
        const std::string name = st.name;
        if (is_link(z, index)) {
            trace("lien ignoré: " + name);
            continue;
        }
        fs::path relative = confined_member_path(name);
        if (relative.empty()) continue;
        const bool folder = name.back() == '/' || name.back() == '\\';
        Member m{index, name, std::move(relative), folder,
                 (st.valid & ZIP_STAT_SIZE) ? st.size : 0};
        if (!folder && inflates_whole(st, archive_size)) {
            m.whole = true;
            m.packed_size = st.comp_size;
            m.crc = st.crc;
        }
        members.push_back(std::move(m));
    }
    return members;
}

// The permission bits a member made on Unix records, with owner read and
// write kept; set-uid, set-gid and sticky never. Members from elsewhere get
// the default. The umask applies to both, as the file is made with them.
std::uint32_t member_mode(zip_t* z, zip_uint64_t index) {
    // The Unix mode in the high half of the attributes: type bits, then permissions.
    constexpr std::uint32_t type_bits = 0170000;
    constexpr std::uint32_t regular_file = 0100000;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        const std::uint32_t mode = attributes >> 16;
        const std::uint32_t type = mode & type_bits;
        if (type == 0 || type == regular_file) return (mode & 0777) | 0600;
    }
    return 0666;
}

void check_going(const std::atomic<bool>* abandon, const std::atomic<bool>& stop) {
    if (abandon && abandon->load()) throw std::runtime_error("extraction abandoned");
    if (stop.load()) throw std::runtime_error("extraction stopped by another failure");
}

// The member inflated whole in memory, held to the size and checksum the
// central directory gives; empty where no inflater is at hand, for the member
// to stream instead.
std::unique_ptr<char[]> inflate_in_memory(zip_t* z, const Member& m,
                                          const std::atomic<bool>* abandon,
                                          const std::atomic<bool>& stop) {
    const auto cannot_read = [&](const std::string& why) {
        return std::runtime_error("cannot read " + m.name + " in the archive: " + why);
    };
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, m.index, ZIP_FL_COMPRESSED));
    if (!in) throw cannot_read(zip_strerror(z));
    const auto packed = std::make_unique_for_overwrite<char[]>(m.packed_size);
    platform::fault_in({packed.get(), static_cast<std::size_t>(m.packed_size)});
    std::uint64_t got = 0;
    while (got < m.packed_size) {
        check_going(abandon, stop);
        const zip_int64_t n = zip_fread(in.get(), packed.get() + got,
                                        std::min<std::uint64_t>(m.packed_size - got, 4 << 20));
        if (n < 0) throw cannot_read(zip_file_strerror(in.get()));
        if (n == 0) throw cannot_read("the archive ends inside it");
        got += static_cast<std::uint64_t>(n);
    }
    in.reset();
    check_going(abandon, stop);

    auto out = std::make_unique_for_overwrite<char[]>(m.size);
    platform::fault_in({out.get(), static_cast<std::size_t>(m.size)});
    switch (platform::inflate_whole({packed.get(), m.packed_size},
                                    {out.get(), static_cast<std::size_t>(m.size)}, m.crc)) {
        case platform::Inflated::whole:
            return out;
        case platform::Inflated::unavailable:
            return nullptr;
        // The free space was checked against the announced sizes: hold the archive to them.
        case platform::Inflated::larger:
            throw std::runtime_error(m.name + " in the archive is larger than it announces");
        case platform::Inflated::smaller:
            throw std::runtime_error(m.name + " in the archive is smaller than it announces");
        case platform::Inflated::crc_error:
            throw cannot_read("CRC error");
        case platform::Inflated::broken:
            break;
    }
    throw cannot_read("its compressed data is broken");
}

// Writes what libzip inflates as it reads, never more than announced.
void stream_member(zip_t* z, const Member& m, platform::NewFile& out, const fs::path& target,
                   const std::atomic<bool>* abandon, const std::atomic<bool>& stop) {
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, m.index, 0));
    if (!in)
        throw std::runtime_error("cannot read " + m.name + " in the archive: " + zip_strerror(z));
    std::vector<char> buffer(1 << 18);
    std::uint64_t written = 0;
    for (;;) {
        check_going(abandon, stop);
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw std::runtime_error("cannot read " + m.name +
                                     " in the archive: " + zip_file_strerror(in.get()));
        if (got == 0) break;
        written += static_cast<std::uint64_t>(got);
        // The free space was checked against the announced sizes: hold the archive to them.
        if (written > m.size)
            throw std::runtime_error(m.name + " in the archive is larger than it announces");
        // A full disk says so.
        const std::error_code ec =
            out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (ec) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    }
    if (written < m.size)
        throw std::runtime_error(m.name + " in the archive is smaller than it announces");
}

// The member is written as a new file at `target`, inside the staging
// folder. What stood there (a hard link to the installed file) is unlinked
// first, so the installed version is never written through.
void extract_file(zip_t* z, const Member& m, const fs::path& target,
                  const std::atomic<bool>* abandon, const std::atomic<bool>& stop) {
    std::unique_ptr<char[]> whole;
    if (m.whole && platform::whole_inflater_at_hand())
        whole = inflate_in_memory(z, m, abandon, stop);

    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (fs::is_directory(status))
        throw fs::filesystem_error("cannot extract " + m.name + ": a folder stands there", target,
                                   std::make_error_code(std::errc::is_a_directory));
    if (fs::exists(status)) fs::remove(target);
    platform::NewFile out = platform::NewFile::create(target, member_mode(z, m.index), ec);
    if (!out) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    if (whole) {
        // In pieces, so that a stop or an abandon is seen while a large one is written.
        constexpr std::uint64_t piece = 4 << 20;
        for (std::uint64_t at = 0; at < m.size; at += piece) {
            check_going(abandon, stop);
            ec = out.write(std::string_view(whole.get() + at, std::min(piece, m.size - at)));
            if (ec)
                throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
        }
    } else {
        stream_member(z, m, out, target, abandon, stop);
    }
    ec = out.close();
    if (ec) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
}

// The files of an extraction, shared out one at a time between threads that
// each read the archive through their own handle. The first failure stops
// them all and is the one reported.
class FileWorkers {
  public:
    FileWorkers(const fs::path& archive, const fs::path& root, std::vector<const Member*> files,
                const std::atomic<bool>* abandon)
        : archive_(archive), root_(root), files_(std::move(files)), abandon_(abandon) {}

    // Runs on `z` in the calling thread and on fresh handles in `helpers`
    // more; returns once all are done, throwing the first failure.
    void run(zip_t* z, unsigned helpers) {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < helpers && i + 1 < files_.size(); ++i) {
            try {
                threads.emplace_back([this] { work_on_own_handle(); });
            } catch (const std::system_error&) {
                break;  // fewer threads only make it slower
            }
        }
        work(z);
        for (std::thread& t : threads) t.join();
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    void work_on_own_handle() {
        try {
            const Zip own = open_zip(archive_);
            work(own.get());
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void work(zip_t* z) {
        try {
            for (;;) {
                if (stop_.load()) return;
                const std::size_t i = next_.fetch_add(1);
                if (i >= files_.size()) return;
                const Member& m = *files_[i];
                extract_file(z, m, root_ / m.relative, abandon_, stop_);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr e) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(e);
        stop_.store(true);
    }

    const fs::path& archive_;
    const fs::path& root_;
    const std::vector<const Member*> files_;
    const std::atomic<bool>* abandon_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Makes the folders of `relative` under `root`, one by one: a file or a link
// standing where a folder goes is a failure, never followed. A failure names
// the place under `shown`, where the folder is to end up.
void make_folders(const fs::path& root, const fs::path& relative, const fs::path& shown) {
    fs::path at = root;
    fs::path place = shown;
    for (const fs::path& part : relative) {
        at /= part;
        place /= part;
        std::error_code ec;
        const auto status = fs::symlink_status(at, ec);
        if (fs::is_directory(status)) continue;
        if (fs::exists(status))
            throw fs::filesystem_error(
                "cannot extract the archive's folder: a file or a link (never followed) stands "
                "in its place",
                place, std::make_error_code(std::errc::not_a_directory));
        fs::create_directory(at);
    }
}

// A copy of the installed folder `from` made of hard links (a copy where the
// file system has none), for the archive's files to replace in it: what the
// archive does not hold is kept, and the installed files are never changed.
void mirror_folder(const fs::path& from, const fs::path& to) {
    // Owner rights on the folders, to put the archive's files in them.
    fs::create_directory(to);
    fs::permissions(to, fs::status(from).permissions() | fs::perms::owner_all);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        const auto status = it->symlink_status();
        if (fs::is_directory(status)) {
            fs::create_directory(target);
            fs::permissions(target, status.permissions() | fs::perms::owner_all);
            continue;
        }
        std::error_code link_error;
        fs::create_hard_link(it->path(), target, link_error);
        if (!link_error) continue;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), target);
            fs::last_write_time(target, fs::last_write_time(it->path()));
        } else {
            throw std::runtime_error("cannot keep " + it->path().string() + ": " +
                                     link_error.message());
        }
    }
}

// However the extraction ends, its staging folder goes. What a kill leaves
// there is a temporary entry of the versions folder, removed at the next start.
struct StagingCleanup {
    const fs::path& staging;
    ~StagingCleanup() {
        try {
            platform::remove_tree(staging);
        } catch (const std::exception& e) {
            trace(std::string("cannot clean what the extraction left: ") + e.what());
        }
    }
};

}  // namespace

fs::path confined_member_path(std::string_view member_name) {
    std::string name(member_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
        rest.remove_prefix(2);
    fs::path out;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "." || part == "..") continue;
        out /= path_from_utf8(part);
    }
    return out;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

void extract_archive(const fs::path& archive, const fs::path& dest,
                     const std::atomic<bool>* abandon, std::uint64_t keep_free) {
    const Zip z = open_zip(archive);
    const std::vector<Member> members = members_to_extract(z.get(), archive);

    fs::create_directories(dest);
    // Sizes an archive declares can add up past what 64 bits hold.
    std::uint64_t total = 0;
    for (const Member& m : members) total += std::min(m.size, UINT64_MAX - total);
    const std::uint64_t available = fs::space(dest).available;
    if (total > available || keep_free > available - total)
        throw NotEnoughRoom(
            "the game does not fit once unpacked: it needs " + megabytes(total) +
            (keep_free ? " and " + megabytes(keep_free) + " kept free for the saves" : "") +
            ", and " + dest.string() + " has only " + megabytes(available) + " free (" +
            std::to_string(total) + " bytes needed, " + std::to_string(available) + " bytes free)");

    // Each name at the top of the archive (a version folder, as a rule) is
    // made whole in a staging folder inside the destination, so on its disk,
    // and then put in place in one rename.
    std::map<fs::path, bool> tops;  // name -> is a folder
    for (const Member& m : members) {
        const fs::path top = *m.relative.begin();
        tops[top] = tops[top] || m.folder || m.relative != top;
    }
    std::set<fs::path> installed;  // folders already there, merged with the archive
    for (const auto& [top, folder] : tops) {
        std::error_code ec;
        const auto status = fs::symlink_status(dest / top, ec);
        if (!folder) {
            if (fs::is_directory(status))
                throw fs::filesystem_error(
                    "cannot extract the archive's file: a folder stands in its place", dest / top,
                    std::make_error_code(std::errc::is_a_directory));
            continue;
        }
        if (fs::is_directory(status)) {
            installed.insert(top);
        } else if (fs::exists(status)) {
            throw fs::filesystem_error(
                "cannot extract the archive's folder: a file or a link (never followed) stands "
                "in its place",
                dest / top, std::make_error_code(std::errc::not_a_directory));
        }
    }

    const fs::path staging = platform::temporary_path(dest, "unpacking");
    fs::create_directory(staging);
    const StagingCleanup cleanup{staging};
    for (const fs::path& top : installed) {
        if (abandon && abandon->load()) throw std::runtime_error("extraction abandoned");
        mirror_folder(dest / top, staging / top);
    }
    // The folders first, so that the files can then be written in any order,
    // each once: of members at the same path the last one wins.
    std::map<fs::path, const Member*> last_at;
    for (const Member& m : members) {
        if (abandon && abandon->load()) throw std::runtime_error("extraction abandoned");
        make_folders(staging, m.folder ? m.relative : m.relative.parent_path(), dest);
        if (!m.folder) last_at[m.relative] = &m;
    }
    std::vector<const Member*> files;
    for (const auto& [relative, m] : last_at) files.push_back(m);
    // The largest first, so that no thread is left alone with a large one at the end.
    std::stable_sort(files.begin(), files.end(),
                     [](const Member* a, const Member* b) { return a->size > b->size; });
    // Inflating is most of the work: one thread per core this process may use,
    // two at least. More threads than cores would take turns with the one on
    // the largest member, which is the length of the whole.
    const unsigned helpers = std::clamp(platform::processors_at_hand(), 2u, 4u) - 1;
    FileWorkers(archive, staging, std::move(files), abandon).run(z.get(), helpers);

    // Once all is made, all is put in place: no abandoning half-way.
    for (const auto& [top, folder] : tops) {
        const fs::path made = staging / top;
        if (!folder)
            fs::rename(made, dest / top);
        else if (installed.count(top))
            platform::replace_folder(made, dest / top);
        else if (!platform::publish_new_folder(made, dest / top))
            throw fs::filesystem_error("cannot put the extracted folder in place", made, dest / top,
                                       std::make_error_code(std::errc::file_exists));
    }
}

}  // namespace marrowick
