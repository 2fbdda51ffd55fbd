#include "platform/processes.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <functional>
#include <stdexcept>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace marrowick::platform {

namespace {

// The Toolhelp32 snapshot rather than the tasklist and taskkill commands: no
// console window flashes up every second, nothing depends on the output
// language, and Wine's tasklist prints nothing at all, so the tests run under
// Wine could not see the game.
void for_each_process(const std::function<void(DWORD pid, const wchar_t* name)>& visit) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        visit(entry.th32ProcessID, entry.szExeFile);
    CloseHandle(snapshot);
}

// Image names compare as Windows compares file names: ignoring case.
bool same_image(const wchar_t* name, const std::wstring& image) {
    return _wcsicmp(name, image.c_str()) == 0;
}

}  // namespace

std::string process_list() {
    std::string list;
    for_each_process([&list](DWORD, const wchar_t* name) {
        list += utf8(fs::path(name));
        list += '\n';
    });
    return list;
}

GameWatch::GameWatch(std::chrono::milliseconds young, unsigned rounds)
    : young_(young), rounds_(rounds) {}

// A snapshot lists every process with its image name at once, as cheaply as
// the Linux watch reads the new ones: nothing to remember between calls.
bool GameWatch::game_running() {
    ++calls_;
    const std::wstring game = path_from_utf8(game_image_name).wstring();
    bool running = false;
    for_each_process(
        [&](DWORD, const wchar_t* name) { running = running || same_image(name, game); });
    return running;
}

void kill_by_image_name(const std::string& image_name) {
    const std::wstring image = path_from_utf8(image_name).wstring();
    for_each_process([&image](DWORD pid, const wchar_t* name) {
        if (!same_image(name, image)) return;
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
    });
}

void open_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        throw std::runtime_error("cannot open " + utf8(file) + ": no such file");
    const fs::path path = fs::absolute(file);
    // A double-click starts a program in its own folder, where it finds the
    // files that come with it.
    const fs::path folder = path.parent_path();
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32)
        throw std::runtime_error("cannot open " + utf8(path) + ": " +
                                 std::system_category().message(static_cast<int>(GetLastError())));
}

}  // namespace marrowick::platform
