#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/kit/launcher.h"
#include "launcher/settings.h"
#include "platform/qt/dialogs.h"

namespace marrowick {

// One failure as the box tells it and a report would send it.
struct ToldFailure {
    std::exception_ptr failure;
    std::string description;
    std::vector<std::string> calls;  // that led to it, taken when it came
};

// The failure box on screen, while it waits for its answer. There is one at a
// time: the failures that come while it is open are counted in it.
struct FailureBox {
    bool open = false;
    ToldFailure first;     // the failure it was opened for
    std::string identity;  // failure_identity of that failure
    int times = 0;         // how often that failure came, the first time included
    int others = 0;        // how many other failures came meanwhile
    ToldFailure last_other;
    Settings settings;  // as they were when it opened
    platform::Dialogs::Retext retext;
};

// What makes two failures the same: their description as the box shows it,
// the random part of the launcher's temporary names aside.
std::string failure_identity(const std::exception_ptr& failure);

// The one failure handler. A Refusal, the player's to mend, is told in an
// information box over `parent` (its title, its text), with nothing to report.
// Any other failure is shown in the failure box over `parent`, its kind in
// plain words, and the handler returns at once, the box waiting on screen
// while the UI loop runs; No is its default answer, so a stray Enter sends
// nothing. While `box` is open, a failure is only counted in it. When the user
// agrees, the report of the failure the box opened for (and of the last other
// one it counted) is sent to the webhook `settings` name. Never throws: a
// failure inside it goes to standard error.
void error(std::shared_ptr<FailureBox>& box, platform::Dialogs& dialogs, QWidget* parent,
           const Settings& settings, const std::exception_ptr& failure) noexcept;

// Whether the launcher's failure box is on screen.
bool failure_box_open(const Launcher& launcher);

// Runs the UI loop until the launcher's failure box, if one is on screen, is
// answered and its report sent: a failure of start-up ends the program then.
void wait_for_failure_box(const Launcher& launcher);

// Runs `work`, handing any failure to `error` with the launcher's dialogs,
// window and settings as they are when it fails. True when it ran to its end.
template <class F>
bool run_guarded(Launcher& launcher, F&& work) noexcept {
    try {
        std::forward<F>(work)();
        return true;
    } catch (...) {
        error(launcher.failure_box, *launcher.dialogs, message_box_parent(launcher),
              launcher.settings, std::current_exception());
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
