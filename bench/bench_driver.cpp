// One launcher operation per run, through the functions the launcher itself
// uses (no windows: see install_ui_driver.cpp), so that bench/compare.sh can time it as a whole
// process beside the standard tools:
//
//   bench_driver copy FROM TO             tree copy into a new folder
//   bench_driver copy-flushed FROM TO     the same, flushed to disk
//   bench_driver copy-back-setup ROOT SAVES [SNAPSHOTS]
//                                          a launcher home under ROOT whose
//                                          live folder holds SAVES, marked "A",
//                                          its slot with SNAPSHOTS snapshots of
//                                          the last day (0 by default)
//   bench_driver copy-back ROOT           the live folder back into its slot
//                                          as the launcher does after a save:
//                                          with its snapshot, then the pruning
//   bench_driver extract ARCHIVE DEST     unpack a release archive
//   bench_driver download URL CA OUT      download as the install does
//   bench_driver install BASE CA HOME VERSIONS NAME
//                                          download, unpack and rename the
//                                          release v1.08 of owner/versions
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gameversions/install.h"
#include "gameversions/unpack.h"
#include "launcher/launcher_values.h"
#include "platform/https.h"
#include "slots/history.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;

namespace {

marrowick::LauncherValues bench_values(const fs::path& root) {
    return marrowick::make_launcher_values((root / "drive").string(), root / "home", "player");
}

void download(const std::string& url, const std::string& ca, const fs::path& out) {
    marrowick::platform::HttpsOptions options;
    options.ca_file = ca;
    options.timeout_seconds = 0;
    // As the install does it: each piece written as it comes, the progress worked out.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot write " + out.string());
    std::uint64_t got = 0;
    std::uint64_t length = 0;
    marrowick::ProgressSlot slot;
    marrowick::platform::https_stream_get(
        url, options,
        [&](long status, const std::map<std::string, std::string>& headers) {
            if (status != 200) throw std::runtime_error("HTTP status " + std::to_string(status));
            length = std::stoull(headers.at("content-length"));
            return true;
        },
        [&](std::string_view piece) {
            while (!piece.empty()) {
                const ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0) throw std::runtime_error("cannot write " + out.string());
                piece.remove_prefix(static_cast<std::size_t>(n));
                got += static_cast<std::uint64_t>(n);
            }
            slot.offer(marrowick::progress_view(got, length));
        });
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + out.string());
}

void install(const std::string& base, const std::string& ca, const fs::path& home,
             const fs::path& versions, const std::string& name) {
    const marrowick::InstallJob job{name, "v1.08", home, versions, base, "owner/versions", ca};
    const marrowick::InstallEvents events{[](const marrowick::ProgressView&) {}, [] {}};
    const std::atomic<bool> abandon{false};
    marrowick::install_version(job, events, abandon);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: see the top of bench/bench_driver.cpp\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const std::string op = argv[1];
    const std::vector<std::string> a(argv + 2, argv + argc);
    const auto need = [&](std::size_t n) {
        if (a.size() != n) usage();
    };
    // The launcher's trace lines are no part of the figures.
    std::fflush(stdout);
    const int out = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    int status = 0;
    try {
        if (op == "copy" || op == "copy-flushed") {
            need(2);
            marrowick::tree_copy(a[0], a[1], {.flush = op == "copy-flushed"});
        } else if (op == "copy-back-setup") {
            if (a.size() != 2 && a.size() != 3) usage();
            const marrowick::LauncherValues v = bench_values(a[0]);
            fs::create_directories(v.Launcher_save_dir);
            fs::create_directories(v.save_appdata_local.parent_path());
            fs::copy(a[1], v.save_appdata_local, fs::copy_options::recursive);
            marrowick::write_new_marker(v.save_appdata_local, "A");
            // Once the copied folder is as still as a game's between its saves.
            for (auto wait = marrowick::live_still_in(v); wait.count() > 0;
                 wait = marrowick::live_still_in(v))
                std::this_thread::sleep_for(wait);
            const auto now = std::chrono::system_clock::now();
            if (!marrowick::copy_back(v, now).saved)
                throw std::runtime_error("the live folder changed while it was copied");
            // Earlier saves of the last day, which the retention keeps: copies
            // of the slot made of links, as the history's own share the
            // files that did not change.
            const int snapshots = a.size() == 3 ? std::stoi(a[2]) : 0;
            const fs::path slot = v.Launcher_save_dir / "A";
            if (snapshots > 0)
                fs::create_directories(
                    marrowick::snapshot_folder(v, "A", marrowick::time_name(now)).parent_path());
            for (int i = 1; i <= snapshots; ++i) {
                const std::string id = marrowick::time_name(now - std::chrono::seconds(8 * i));
                marrowick::tree_copy(slot, marrowick::snapshot_folder(v, "A", id),
                                     {.link_files = true});
            }
            if (marrowick::list_snapshots(v, "A").size() != static_cast<std::size_t>(snapshots))
                throw std::runtime_error("the history does not hold the snapshots made");
            ::sync();
            ::dprintf(out, "%s\n", v.save_appdata_local.c_str());
        } else if (op == "copy-back") {
            need(1);
            const marrowick::LauncherValues v = bench_values(a[0]);
            const auto now = std::chrono::system_clock::now();
            const marrowick::CopyBack r = marrowick::copy_back(v, now);
            if (!r.saved) throw std::runtime_error("the live folder changed while it was copied");
            if (r.slot && r.snapshot) marrowick::prune_history(v, *r.slot, {}, now);
        } else if (op == "extract") {
            need(2);
            marrowick::extract_archive(a[0], a[1]);
        } else if (op == "download") {
            need(3);
            download(a[0], a[1], a[2]);
        } else if (op == "install") {
            need(5);
            install(a[0], a[1], a[2], a[3], a[4]);
        } else {
            usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_driver %s: %s\n", op.c_str(), e.what());
        status = 1;
    }
    std::fflush(stdout);
    ::dup2(out, 1);
    return status;
}
