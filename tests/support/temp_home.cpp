/*
 * Gives a test a folder of its own, with a launcher home and system drive inside, and small
 * helpers to read and write files. TempHome changes state of the whole process, the `SystemDrive`
 * variable and the working directory, and its destructor puts both back. That destructor body runs
 * before the member `dir_` is destroyed, so the process has left the folder by the time TempDir
 * deletes it. Homes that overlap must end in the reverse order of their making, or the wrong
 * values come back.
 */
#include "support/temp_home.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/system.h"
#include "support/env.h"

namespace fs = std::filesystem;

namespace marrowick::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only if the folder did not exist.
    std::random_device random;
    // create_directory returns false for a folder that exists, which leaves `path_` empty and
    // draws another name; after 100 misses the loop throws.
    for (int attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
        const fs::path candidate =
            fs::temp_directory_path() / ("marrowick-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) path_ = candidate;
    }
#else
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "marrowick-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and folders made by a test must not stop the clean-up.
    // Links are left alone: chmod would change what they point to (a Wine
    // prefix links to / and to devices).
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
    // mingw's remove_all gives up on paths longer than 260 characters.
    if (ec) {
        // An exception leaving a destructor would end the whole test process, so a folder that
        // resists this too is left behind.
        try {
            platform::remove_tree(path_);
        } catch (const std::exception&) {
        }
    }
}

TempHome::TempHome(bool with_data, Drive drive) : kind_(drive) {
    home_ = dir_.path() / "home";
    drive_ = dir_.path() / "drive";
    fs::create_directories(home_);
    if (kind_ == Drive::temporary) fs::create_directories(drive_);
    // copy_file refuses a directory, so the data folder has to stay flat.
    if (with_data)
        for (const auto& entry : fs::directory_iterator(data_dir()))
            fs::copy_file(entry.path(), home_ / entry.path().filename());
    // Copied before set_env below, which may invalidate getenv's pointer; `had_drive_` tells an
    // unset variable from an empty one.
    if (const char* d = std::getenv("SystemDrive")) {
        had_drive_ = true;
        old_drive_ = d;
    }
    // Outside addresses point at a closed local port: no test reaches the network.
    write_file(home_ / "settings.json",
               R"({"api_base_url": "https://127.0.0.1:9", "web_base_url": "https://127.0.0.1:9"})");
    if (kind_ == Drive::temporary)
        set_env("SystemDrive", drive_.string());
    else
        unset_env("SystemDrive");
    old_cwd_ = fs::current_path();
    fs::current_path(home_);
}

TempHome::~TempHome() {
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    if (had_drive_)
        set_env("SystemDrive", old_drive_);
    else
        unset_env("SystemDrive");
}

LauncherValues TempHome::values() const {
    return without_quiet_time(
        kind_ == Drive::wine
            ? make_launcher_values(std::nullopt, home_, platform::login_name())
            : make_launcher_values(drive_.string(), home_, platform::login_name()));
}

LauncherValues TempHome::still_values() const {
    // values() has zeroed the quiet time, so a fresh LauncherValues supplies the default again.
    LauncherValues v = values();
    v.live_quiet_time = LauncherValues{}.live_quiet_time;
    return v;
}

fs::path data_dir() {
    return fs::path(MARROWICK_SOURCE_DIR) / "data";
}

fs::path screenshot_dir() {
    const fs::path dir = fs::path(MARROWICK_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    return dir;
}

void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    // An empty file inserts nothing and sets failbit on `s`, but str() still returns the empty
    // string.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, while blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace marrowick::test
