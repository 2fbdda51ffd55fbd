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

bool GameWatch::game_in_session(pid_t) const {
    return false;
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

std::optional<std::string> start_problem(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "cannot open " + utf8(file) + ": no such file";
    return std::nullopt;
}

namespace {

// What ShellExecute's result code means: up to 32, the codes of a failure,
// most of them Windows error codes, the others its own.
std::string shell_execute_failure(INT_PTR code) {
    switch (code) {
        case 0:
            return "the system is out of memory or resources";
        case SE_ERR_SHARE:
            return "a sharing violation occurred";
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC:
            return "no program is associated with this kind of file";
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return "the program did not answer the request to open it";
        case SE_ERR_DLLNOTFOUND:
            return "a library it needs was not found";
        default:
            return std::system_category().message(static_cast<int>(code));
    }
}

// Opens `file` as a double-click would; the process handle when `keep`.
HANDLE shell_open(const fs::path& file, bool keep) {
    if (auto problem = start_problem(file)) throw StartRefused(*problem);
    const fs::path path = fs::absolute(file);
    // A double-click starts a program in its own folder, where it finds the
    // files that come with it.
    const fs::path folder = path.parent_path();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = keep ? SEE_MASK_NOCLOSEPROCESS : 0;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL done = ShellExecuteExW(&info);
    // The reason is the code ShellExecute returns; GetLastError may say
    // something else entirely ("Internal error" for a bad exe format).
    const auto code = reinterpret_cast<INT_PTR>(info.hInstApp);
    if (done && code > 32) return info.hProcess;
    const INT_PTR reason = code > 0 && code <= 32 ? code : static_cast<INT_PTR>(GetLastError());
    throw std::runtime_error("cannot open " + utf8(path) + ": " + shell_execute_failure(reason));
}

}  // namespace

void open_file(const fs::path& file) {
    shell_open(file, false);
}

std::unique_ptr<StartedProgram> StartedProgram::start(const fs::path& file) {
    const HANDLE process = shell_open(file, true);
    std::unique_ptr<StartedProgram> started(new StartedProgram);
    started->process_ = process;
    // Windows names it as its image from the start.
    started->seen_as_game_ = true;
    if (process)
        started->follower_ = std::thread([p = started.get()] { p->follow(); });
    else
        started->ended_ = true;  // handed to a program already running: nothing to follow
    return started;
}

StartedProgram::~StartedProgram() {
    stop_ = true;
    if (follower_.joinable()) follower_.join();
    if (process_) CloseHandle(static_cast<HANDLE>(process_));
}

void StartedProgram::follow() {
    while (!stop_) {
        if (WaitForSingleObject(static_cast<HANDLE>(process_), 200) != WAIT_OBJECT_0) continue;
        DWORD code = 0;
        GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        const std::lock_guard lock(mutex_);
        ending_ = "it ended with code " + std::to_string(code);
        failed_ = false;
        ended_ = true;
        return;
    }
}

std::string StartedProgram::how_it_ended() const {
    const std::lock_guard lock(mutex_);
    return ending_;
}

std::string StartedProgram::last_output() const {
    return {};
}

bool StartedProgram::failed_to_start() const {
    const std::lock_guard lock(mutex_);
    return ended_ && failed_;
}

void StartedProgram::kill() {
    killed_ = true;
    const std::lock_guard lock(mutex_);
    if (!ended_ && process_) TerminateProcess(static_cast<HANDLE>(process_), 1);
}

}  // namespace marrowick::platform
