#include "gameversions/install.h"

#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "gameversions/unpack.h"
#include "platform/https.h"
#include "shell/trace.h"
#include "slots/slot_store.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

std::uint64_t parse_length(const std::optional<std::string>& header) {
    if (!header) throw std::runtime_error("the server did not announce the size of the archive");
    std::string_view text = *header;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("the size the server announced is not a number: \"" + *header +
                                 "\"");
    return value;
}

}  // namespace

std::string archive_url(const Settings& settings, std::string_view tag) {
    const std::string& repository = settings.download_repository;
    const auto slash = repository.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == repository.size() ||
        repository.find('/', slash + 1) != std::string::npos)
        throw std::invalid_argument("the download repository \"" + repository +
                                    "\" is not of the form owner/name");
    return settings.web_base_url + "/" + repository.substr(0, slash) + "/" +
           repository.substr(slash + 1) + "/releases/download/" + platform::url_path_segment(tag) +
           "/file.zip";
}

bool install_version(const InstallJob& job, const InstallEvents& events,
                     const std::atomic<bool>& abandon) {
    require_plain_name(job.version_selected, "a version tag", "the versions folder");
    require_plain_name(job.nom_de_version, "a version", "the versions folder");
    const std::string url = archive_url(job.settings, job.version_selected);

    platform::HttpsOptions options;
    options.ca_file = job.settings.ca_file;
    options.timeout_seconds = 0;  // a large archive may take long; the low-speed limit guards it

    const fs::path temp = job.home / "temp.zip";
    std::ofstream out;
    std::uint64_t undertale_chunk_downloaded = 0;
    std::optional<std::string> length_header;
    std::optional<std::uint64_t> undertale_max_length_file;
    bool found = false;
    bool not_found = false;

    const auto on_headers = [&](long status, const std::map<std::string, std::string>& headers) {
        if (status != 200) {
            not_found = true;
            return false;
        }
        found = true;
        trace("Server disponible et fichier trouvé");
        if (const auto it = headers.find("content-length"); it != headers.end())
            length_header = it->second;
        trace("le fichier fais: " + length_header.value_or("(no size announced)") + " octes");
        out.open(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + temp.string());
        return true;
    };
    const auto on_piece = [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out) throw std::runtime_error("cannot write " + temp.string());
        undertale_chunk_downloaded += piece.size();
        // The size is only needed, and so only found wanting, once a piece is kept.
        if (!undertale_max_length_file) undertale_max_length_file = parse_length(length_header);
        if (*undertale_max_length_file == 0)
            throw std::runtime_error("the server announced an empty archive and sent more");
        events.progress(progress_view(undertale_chunk_downloaded, *undertale_max_length_file));
    };

    try {
        platform::https_stream_get(url, options, on_headers, on_piece, &abandon);
    } catch (const platform::HttpsError&) {
        // Stopping at the headers of a refusal is not a failure of the transfer.
        if (!not_found) throw;
    }
    if (!found) {
        trace("serveur down");
        events.close_window();
        return false;
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temp.string());
    trace("fichier télécharger");

    extract_archive(temp, job.versions_dir, &abandon);
    trace("Fini");
    events.close_window();

    if (job.nom_de_version != job.version_selected)
        move_folder(job.versions_dir / job.version_selected, job.versions_dir / job.nom_de_version);
    return true;
}

}  // namespace marrowick
