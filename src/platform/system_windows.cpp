/*
 * Answers questions about the machine and its user through Win32 and C runtime calls. Wide text
 * from the system passes through from_wide to become UTF-8. The functions share no state here, so
 * they need no order among themselves.
 */
#include "platform/system.h"

#include <windows.h>
// After windows.h, which it needs.
#include <lmcons.h>

#include <cstdio>
#include <string>

#include "base/trace.h"
#include "platform/paths.h"

namespace marrowick::platform {

namespace {

std::string from_wide(const std::wstring& text) {
    return utf8(std::filesystem::path(text));
}

}  // namespace

std::optional<std::string> system_drive() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"SystemDrive", buffer, MAX_PATH);
    // Zero means unset or empty; a value too long for the buffer returns the size needed, so n
    // then reaches MAX_PATH and the buffer is not used.
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    return from_wide(std::wstring(buffer, n));
}

std::string login_name() {
    wchar_t buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // The size comes back with the terminator counted: "ann" gives 4, of which 3 are kept.
    if (GetUserNameW(buffer, &size) && size > 1) return from_wide(std::wstring(buffer, size - 1));
    return "user";
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    // Microsoft's version takes the result first, the reverse of localtime_r.
    localtime_s(&tm, &t);
    return tm;
}

std::tm utc_time(std::time_t t) {
    std::tm tm{};
    gmtime_s(&tm, &t);
    return tm;
}

std::time_t time_from_utc(std::tm& tm) {
    return _mkgmtime(&tm);
}

void lower_thread_priority(int niceness) {
    // Any positive niceness, 1 or 19 alike, gives the same priority; zero and below change
    // nothing.
    if (niceness > 0) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

unsigned processors_at_hand() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each round clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3
        // processors.
        for (; process; process &= process - 1) ++count;
        return count;
    }
    return 1;
}

void keep_traces_in_home(const std::filesystem::path& home) {
    const std::filesystem::path log = home / path_from_utf8(trace_log_file);
    keep_log_tail(log, trace_log_keep);
    trace_also_to_file(log);
    // A windowed program's standard error goes nowhere: what a worker's
    // failure and a sound write there goes to the log as well.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        // Append mode keeps what the log already holds.
        [[maybe_unused]] std::FILE* reopened = _wfreopen(log.c_str(), L"ab", stderr);
    }
}

void let_others_take_the_foreground() {
    AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace marrowick::platform
