#include "gameversions/install.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/names.h"
#include "base/refusal.h"
#include "base/text.h"
#include "base/trace.h"
#include "gameversions/unpack.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

std::uint64_t parse_length(const std::optional<std::string>& header) {
    if (!header) throw std::runtime_error("the server did not announce the size of the archive");
    const std::string_view text = trim(*header);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("the size the server announced is not a number: \"" + *header +
                                 "\"");
    return value;
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    const platform::EntryInfo sa = platform::entry_info(a, true);
    const platform::EntryInfo sb = platform::entry_info(b, true);
    return sa.kind != platform::EntryKind::none && sb.kind != platform::EntryKind::none &&
           sa.device == sb.device;
}

// The reserve the install leaves on the disk of `dir`: none where no save lies.
std::uint64_t reserve_on(const fs::path& dir, const std::vector<fs::path>& save_folders) {
    for (const fs::path& folder : save_folders)
        if (same_file_system(dir, folder)) return install_reserve_bytes;
    return 0;
}

[[noreturn]] void refuse(const fs::path& where, std::uint64_t size, std::uint64_t need,
                         std::uint64_t reserve, std::uint64_t available) {
    throw NotEnoughRoom(
        "the archive of " + megabytes(size) + " does not fit: " + where.string() + " has only " +
        megabytes(available) + " free and the install needs " + megabytes(need - reserve) +
        " there" + (reserve ? " plus " + megabytes(reserve) + " kept free for the saves" : "") +
        " (" + std::to_string(need) + " bytes needed, " + std::to_string(available) +
        " bytes free)");
}

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// temp.zip takes the announced size in the home, and the unpacked version at
// least as much again in the versions folder, and the disks of the saves keep
// their reserve: refuse before writing a byte what could not fit. The earlier
// temp.zip it replaces counts as free.
void require_room(const InstallJob& job, const fs::path& temp, std::uint64_t size) {
    std::uint64_t home_free = fs::space(job.home).available;
    const platform::EntryInfo old = platform::entry_info(temp);
    if (old.kind == platform::EntryKind::file && old.links == 1) home_free += old.allocated;
    fs::create_directories(job.versions_dir);
    const bool shared = same_file_system(job.home, job.versions_dir);
    const std::uint64_t home_reserve = reserve_on(job.home, job.save_folders);
    const std::uint64_t home_need = add(shared ? add(size, size) : size, home_reserve);
    if (home_need > home_free) refuse(job.home, size, home_need, home_reserve, home_free);
    if (!shared) {
        const std::uint64_t versions_free = fs::space(job.versions_dir).available;
        const std::uint64_t versions_reserve = reserve_on(job.versions_dir, job.save_folders);
        const std::uint64_t versions_need = add(size, versions_reserve);
        if (versions_need > versions_free)
            refuse(job.versions_dir, size, versions_need, versions_reserve, versions_free);
    }
}

// temp.zip is worth nothing once the install is over: it goes, whatever the end.
struct TempZip {
    explicit TempZip(fs::path file) : path(std::move(file)) {}

    fs::path path;
    platform::NewFile out;
    bool opened = false;  // this install replaced what was there

    [[noreturn]] void cannot_write(std::error_code error) const {
        throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    }
    // Replaces an earlier temp.zip; a link there is removed, never written through.
    void open() {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(path, ec)))
            throw std::runtime_error("cannot write " + path.string() + ": it is a folder");
        fs::remove(path);
        opened = true;
        out = platform::NewFile::create(path, 0666, ec);
        if (!out) cannot_write(ec);
    }
    void write(std::string_view piece) {
        if (const std::error_code ec = out.write(piece)) cannot_write(ec);
    }
    void close() {
        if (!out) return;
        if (const std::error_code ec = out.close()) cannot_write(ec);
    }
    ~TempZip() {
        out = platform::NewFile();
        std::error_code ec;
        if (opened) fs::remove(path, ec);
    }
};

// The download of one archive into temp.zip: the size the server announces is
// checked against the disk before a byte is written, and never exceeded.
class ArchiveDownload {
  public:
    ArchiveDownload(const InstallJob& job, TempZip& temp, const InstallEvents& events)
        : job_(job), temp_(temp), events_(events) {}

    // Throws when the server has no such archive, and on any other failure.
    void run(const std::string& url, const std::atomic<bool>& abandon) {
        platform::HttpsOptions options;
        options.ca_file = job_.ca_file;
        options.timeout_seconds =
            0;  // a large archive may take long; the low-speed limit guards it
        try {
            platform::https_stream_get(
                url, options,
                [this](long status, const auto& headers) {
                    return headers_arrived(status, headers);
                },
                [this](std::string_view piece) { piece_arrived(piece); }, &abandon);
        } catch (const platform::HttpsError&) {
            // Stopping at the headers of a refusal is not a failure of the transfer.
            if (!status_) throw;
        }
        if (status_) trace("serveur down");
        if (status_ == 404) throw std::runtime_error("no release " + job_.version_selected);
        if (status_)
            throw std::runtime_error("the server answered " + std::to_string(*status_) +
                                     " for the release " + job_.version_selected);
    }

  private:
    bool headers_arrived(long status, const std::map<std::string, std::string>& headers) {
        if (status != 200) {
            status_ = status;
            return false;
        }
        trace("Server disponible et fichier trouvé");
        if (const auto it = headers.find("content-length"); it != headers.end())
            length_header_ = it->second;
        trace("le fichier fais: " + length_header_.value_or("(no size announced)") + " octes");
        // A size that is missing or no number fails at the first piece.
        if (length_header_) {
            try {
                length_ = parse_length(length_header_);
            } catch (const std::runtime_error&) {
            }
        }
        if (length_) require_room(job_, temp_.path, *length_);
        temp_.open();
        return true;
    }

    void piece_arrived(std::string_view piece) {
        // Without a size there is no measure of the disk nor of the progress.
        if (!length_) length_ = parse_length(length_header_);
        // No more than announced is ever kept: the disk was checked for that much.
        if (piece.size() > *length_ - downloaded_)
            throw std::runtime_error("the server sent more than the " + std::to_string(*length_) +
                                     " bytes it announced");
        temp_.write(piece);
        downloaded_ += piece.size();
        events_.progress(progress_view(downloaded_, *length_));
    }

    const InstallJob& job_;
    TempZip& temp_;
    const InstallEvents& events_;
    std::uint64_t downloaded_ = 0;
    std::optional<std::string> length_header_;
    std::optional<std::uint64_t> length_;
    std::optional<long> status_;  // the refusal the server answered
};

}  // namespace

void require_version_name(std::string_view name, std::string_view what) {
    require_plain_name(name, what, "the versions folder");
}

void require_free_version_name(const fs::path& versions_dir, std::string_view name) {
    const fs::path folder = versions_dir / path_from_utf8(name);
    if (platform::name_taken(folder))
        throw Refusal("Name taken",
                      "cannot install the version \"" + std::string(name) +
                          "\": " + folder.string() + " already exists",
                      "Choose another name, or rename or erase the version of that name first.");
}

std::string archive_url(const std::string& web_base_url, const std::string& repository,
                        std::string_view tag) {
    const auto path = platform::repository_path(repository);
    if (!path)
        throw std::invalid_argument("the download repository \"" + repository +
                                    "\" is not of the form owner/name");
    return web_base_url + "/" + *path + "/releases/download/" + platform::url_path_segment(tag) +
           "/file.zip";
}

void install_version(const InstallJob& job, const InstallEvents& events,
                     const std::atomic<bool>& abandon) {
    require_version_name(job.version_selected, "a version tag");
    require_version_name(job.nom_de_version);
    require_free_version_name(job.versions_dir, job.nom_de_version);
    const std::string url =
        archive_url(job.web_base_url, job.download_repository, job.version_selected);

    TempZip temp{job.home / "temp.zip"};
    ArchiveDownload(job, temp, events).run(url, abandon);
    temp.close();
    trace("fichier télécharger");

    extract_archive(temp.path, job.versions_dir, &abandon,
                    reserve_on(job.versions_dir, job.save_folders));
    trace("Fini");
    events.close_window();

    if (job.nom_de_version != job.version_selected)
        platform::move_folder(job.versions_dir / path_from_utf8(job.version_selected),
                              job.versions_dir / path_from_utf8(job.nom_de_version));
}

}  // namespace marrowick
