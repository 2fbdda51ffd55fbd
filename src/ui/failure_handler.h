#pragma once

#include <exception>
#include <utility>

namespace marrowick {

struct Launcher;

// The one failure handler: shows the failure and, when the user agrees, sends
// a report to the webhook. Returns to its caller and never throws: a failure
// inside it goes to standard error.
void error(Launcher& launcher, const std::exception_ptr& failure) noexcept;

// Runs `work`, handing any failure to `error`. True when it ran to its end.
template <class F>
bool run_guarded(Launcher& launcher, F&& work) noexcept {
    try {
        std::forward<F>(work)();
        return true;
    } catch (...) {
        error(launcher, std::current_exception());
        return false;
    }
}

// A callback for Qt (button, timer, posted work) that never lets a failure
// reach Qt: every one goes to `error`.
template <class F>
auto guarded(Launcher& launcher, F work) {
    return [&launcher, work = std::move(work)]() mutable { run_guarded(launcher, work); };
}

}  // namespace marrowick
