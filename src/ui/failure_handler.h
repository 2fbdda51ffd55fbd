#pragma once

#include <exception>
#include <utility>

#include "online/settings.h"
#include "platform/qt/dialogs.h"
#include "ui/launcher.h"

namespace marrowick {

// The one failure handler: shows the failure in a box over `parent` and, when
// the user agrees, sends a report to the webhook `settings` name. Returns to
// its caller and never throws: a failure inside it goes to standard error.
void error(platform::Dialogs& dialogs, QWidget* parent, const Settings& settings,
           const std::exception_ptr& failure) noexcept;

// Runs `work`, handing any failure to `error` with the launcher's dialogs,
// window and settings as they are when it fails. True when it ran to its end.
template <class F>
bool run_guarded(Launcher& launcher, F&& work) noexcept {
    try {
        std::forward<F>(work)();
        return true;
    } catch (...) {
        error(*launcher.dialogs, message_box_parent(launcher), launcher.settings,
              std::current_exception());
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
