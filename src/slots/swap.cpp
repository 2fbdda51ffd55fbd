#include "slots/swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <vector>

#include "shell/trace.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

// Stops at the first entry that cannot be deleted; fs::remove names it.
void remove_contents(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_directory() && !entry.is_symlink()) remove_contents(entry.path());
        fs::remove(entry.path());
    }
}

// Unlike fs::remove_all, a folder that is already gone is a failure: the swap
// must not go on as if it had emptied it.
void delete_folder(const fs::path& dir) {
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (!fs::is_directory(st))
        throw std::runtime_error("cannot delete the folder " + dir.string() + ": " +
                                 (fs::exists(st) ? "it is not a folder" : "no such folder"));
    remove_contents(dir);
    fs::remove(dir);
}

class File {
  public:
    explicit File(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Fills as much of the buffer as the file still holds; -1 on a read error.
ssize_t read_block(int fd, char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buf + done, size - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += n;
    }
    return static_cast<ssize_t>(done);
}

class Comparer {
  public:
    // True when every file and folder under `live` (but its marker) is in
    // `slot` with the same content. Anything that cannot be read counts as
    // different, so doubt always ends in keeping.
    bool held_by(const fs::path& live, const fs::path& slot, bool top) {
        std::error_code ec;
        fs::directory_iterator it(live, ec);
        if (ec) return false;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return false;
            const fs::path name = it->path().filename();
            if (top && name == marker_file_name) continue;
            std::error_code entry_ec;
            const fs::file_status st = fs::status(it->path(), entry_ec);
            if (fs::is_directory(st)) {
                if (!fs::is_directory(slot / name, entry_ec) ||
                    !held_by(it->path(), slot / name, false))
                    return false;
            } else if (fs::is_regular_file(st)) {
                if (!same_content(it->path(), slot / name)) return false;
            }
            // Dangling links and the like hold no save data.
        }
        return !ec;
    }

  private:
    static constexpr size_t block = 1 << 18;
    std::vector<char> a_ = std::vector<char>(block);
    std::vector<char> b_ = std::vector<char>(block);

    bool same_content(const fs::path& live_file, const fs::path& slot_file) {
        const File a(live_file), b(slot_file);
        struct stat sa, sb;
        if (a.fd() < 0 || b.fd() < 0 || ::fstat(a.fd(), &sa) != 0 || ::fstat(b.fd(), &sb) != 0)
            return false;
        if (!S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
        for (;;) {
            const ssize_t na = read_block(a.fd(), a_.data(), block);
            const ssize_t nb = read_block(b.fd(), b_.data(), block);
            if (na < 0 || nb < 0 || na != nb) return false;
            if (na == 0) return true;
            if (std::memcmp(a_.data(), b_.data(), na) != 0) return false;
        }
    }
};

bool live_is_in_its_slot(const LauncherValues& v) {
    std::string name;
    try {
        name = read_marker(v.save_appdata_local);
    } catch (const std::exception&) {
        return false;
    }
    if (!is_plain_name(name)) return false;
    const fs::path slot = v.Launcher_save_dir / name;
    std::error_code ec;
    if (!fs::is_directory(slot, ec)) return false;
    return Comparer().held_by(v.save_appdata_local, slot, true);
}

// Local time, as the player reads the clock; no ':' so it stays a plain name.
std::string kept_base_name(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "kept %Y-%m-%d %Hh%Mm%S", &tm);
    return text;
}

}  // namespace

void swap_slot_into_live(const LauncherValues& v, const std::string& slot) {
    const fs::path& live = v.save_appdata_local;
    delete_folder(live);
    fs::create_directory(live);
    trace(live.string());
    trace("copie de la save selectioner dans le LOCAL UNDERTALE");
    tree_copy(v.Launcher_save_dir / slot, live);
}

std::optional<std::string> copy_back(const LauncherValues& v) {
    const fs::path& live = v.save_appdata_local;
    trace("saving..");
    trace("Dossier LOCAL UNDERTALE: " + live.string());
    trace("les Save du Launcher se trouve a " + v.Launcher_save_dir.string());
    trace("recherche du nom de la save dans le fichier Marrowick.ini");
    const fs::path marker = live / marker_file_name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(marker, ec))) {
        trace("Fichier .ini pas ouvert :" + marker.string());
        return std::nullopt;
    }
    const std::string name = read_marker(live);
    // The name comes from a file anyone can edit: never let it lead out of the saves folder.
    if (!is_plain_name(name))
        throw std::runtime_error("the marker " + marker.string() + " names the slot \"" + name +
                                 "\", which is not a plain folder name; nothing was saved");
    trace("sauvegarde la save de LOCAL UNDERTALE au Laucher");
    trace("copie");
    tree_copy(live, v.Launcher_save_dir / name);
    trace("sauvegarde dans LOCAL UNDERTALE (" + name + ")");
    return name;
}

std::optional<std::string> keep_unsaved_live(const LauncherValues& v,
                                             std::chrono::system_clock::time_point now) {
    const fs::path& live = v.save_appdata_local;
    std::error_code ec;
    if (!fs::is_directory(live, ec)) return std::nullopt;
    if (fs::is_empty(live, ec) && !ec) return std::nullopt;
    if (live_is_in_its_slot(v)) return std::nullopt;

    fs::create_directories(v.Launcher_save_dir);
    const std::string base = kept_base_name(now);
    std::string name;
    fs::path folder;
    for (int n = 1;; ++n) {
        name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
        folder = v.Launcher_save_dir / name;
        if (!fs::exists(fs::symlink_status(folder)) && fs::create_directory(folder)) break;
    }
    try {
        tree_copy(live, folder);
        // The copied marker names the slot the live folder came from.
        fs::remove_all(folder / marker_file_name);
        write_new_marker(folder, name);
    } catch (const std::exception&) {
        // The live folder is untouched; a half-made slot would only mislead.
        fs::remove_all(folder, ec);
        std::throw_with_nested(std::runtime_error("cannot keep the live save " + live.string() +
                                                  " in the new slot " + folder.string()));
    }
    trace("live save kept in the slot (" + name + ")");
    return name;
}

}  // namespace marrowick
