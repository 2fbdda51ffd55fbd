#include "platform/call_chain.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace marrowick::platform {

namespace {

void ignore_error(void*, const char*, int) {}

// Made once: it keeps what it has read of the debug information.
backtrace_state* state() {
    static backtrace_state* const s = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
    return s;
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() : name;
}

// Called from C: nothing may be thrown through it.
int add_frame(void* data, uintptr_t, const char* file, int line, const char* function) noexcept {
    try {
        auto* frames = static_cast<std::vector<std::string>*>(data);
        std::string text = function ? demangle(function) : "??";
        if (file) text += " (" + std::string(file) + ":" + std::to_string(line) + ")";
        frames->push_back(std::move(text));
        return 0;
    } catch (...) {
        return 1;  // stops the walk with what was gathered
    }
}

}  // namespace

std::vector<std::string> call_chain(int skip) {
    std::vector<std::string> frames;
    if (backtrace_state* s = state()) backtrace_full(s, skip + 1, add_frame, ignore_error, &frames);
    // libbacktrace walks from the innermost call outwards.
    return {frames.rbegin(), frames.rend()};
}

}  // namespace marrowick::platform
