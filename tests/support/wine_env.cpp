/*
 * Prepares an environment for Wine with a prefix in a temporary folder, and lists or kills the
 * processes that run in a prefix. A process belongs to it when its environment, read from /proc,
 * has the matching WINEPREFIX entry; listing and killing share this search. The destructor kills
 * before it removes files, so that Wine does not go on writing into folders that are being
 * deleted.
 */
#include "support/wine_env.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace marrowick::test {

namespace {

bool is_pid(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

template <typename Each>
void for_each_in_prefix(const fs::path& prefix, Each each) {
    const std::string wanted = "WINEPREFIX=" + prefix.string();
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Leaving out this process keeps end_processes_in_prefix from killing the test itself.
        if (!is_pid(pid) || pid == self) continue;
        // If the process has gone or belongs to another user, nothing can be read and the empty
        // text matches nothing.
        std::ifstream in(it->path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        bool found = false;
        for (std::size_t at = 0; at < environ.size() && !found;) {
            const std::size_t next = environ.find('\0', at);
            // Entries are parted by null bytes and compared whole, so /tmp/a does not match
            // /tmp/ab. The same folder written in another way does not match either.
            found = environ.compare(at, next - at, wanted) == 0;
            at = next == std::string::npos ? environ.size() : next + 1;
        }
        if (!found) continue;
        // Linux cuts this name to 15 characters, so longer program names come back shortened.
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        each(static_cast<pid_t>(std::stol(pid)), name);
    }
}

}  // namespace

// The empty value after "mscoree,mshtml=" turns both libraries off, which keeps Wine from offering
// to install Mono and Gecko.
WineEnvironment::WineEnvironment()
    : prefix_(dir_.path() / "wineprefix"),
      wineprefix_("WINEPREFIX", prefix_.string()),
      overrides_("WINEDLLOVERRIDES", "mscoree,mshtml="),
      display_("DISPLAY", std::nullopt),
      wayland_("WAYLAND_DISPLAY", std::nullopt) {}

WineEnvironment::~WineEnvironment() {
    end_processes_in_prefix(prefix_);
    // Debian's Wine keeps the server's socket in a folder of the temporary
    // folder, named in the prefix's "wineserver" file; it goes with the prefix.
    std::ifstream in(prefix_ / "wineserver");
    std::string name;
    std::getline(in, name);
    // The name decides what remove_all deletes: an empty one would mean the temporary folder
    // itself, and one with a slash could lead out of it.
    if (name.rfind("wine-", 0) == 0 && name.find('/') == std::string::npos) {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path(ec) / name, ec);
    }
}

std::vector<std::string> processes_in_prefix(const fs::path& prefix) {
    std::vector<std::string> names;
    for_each_in_prefix(prefix, [&](pid_t, const std::string& name) { names.push_back(name); });
    return names;
}

bool end_processes_in_prefix(const fs::path& prefix) {
    // A process may start another during a search, so the search is repeated until it finds none.
    // With 500 rounds and 20 ms between them it gives up after some ten seconds.
    for (int i = 0; i < 500; ++i) {
        bool any = false;
        for_each_in_prefix(prefix, [&](pid_t pid, const std::string&) {
            kill(pid, SIGKILL);
            any = true;
        });
        if (!any) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Makes just enough of a Windows program to read its machine type from: the number at 0x3C gives
// the place of the "PE" signature, 0x40, and the machine follows it, low byte first. For 0x8664
// the bytes at 0x44 and 0x45 are 0x64 and 0x86.
std::string pe_file(std::uint16_t machine) {
    std::string file(0x80, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    file[0x3C] = 0x40;
    // The length is given because the text would otherwise end at its first null byte, and
    // replacing four bytes by two would shorten the file.
    file.replace(0x40, 4, std::string("PE\0\0", 4));
    file[0x44] = static_cast<char>(machine & 0xFF);
    file[0x45] = static_cast<char>(machine >> 8);
    return file;
}

}  // namespace marrowick::test
