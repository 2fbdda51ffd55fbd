/*
 * Runs the copy-backs of the live save folder one at a time and makes everything else that needs
 * the folder or a slot wait its turn. A request comes in through ask_copy_back, start_copy_back
 * does the work, and the outcome is posted back to the UI thread, where go_on starts whatever
 * waited. The flags and queues in CopyBacks have no lock because they are touched on the UI thread
 * alone; the worker sees copies of the values and its own mutex-guarded job.
 */
#include "gui/slots/copy_backs.h"

#include <QTimer>
#include <cstdio>
#include <utility>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/slots/history_window.h"
#include "platform/qt/ui_thread.h"
#include "slots/history.h"

namespace marrowick {

WorkThread::~WorkThread() {
    {
        // The flag changes under the mutex, so loop cannot miss it between testing its condition
        // and going to sleep. Clearing job_ drops a job not yet begun.
        const std::lock_guard lock(mutex_);
        stop_ = true;
        job_ = nullptr;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void WorkThread::run(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
}

void WorkThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The condition also covers a job stored before the thread first got here, when the
            // notification had no one to wake.
            wake_.wait(lock, [this] { return stop_ || job_; });
            if (stop_) return;
            job = std::exchange(job_, nullptr);
        }
        // Runs without the lock, so run can store the next job meanwhile. A job must not throw: an
        // exception leaving this thread ends the program.
        job();
    }
}

namespace {

CopyBacks& copy_backs(Launcher& l) {
    return part_state<CopyBacks>(l);
}

// The copy waiting starts, else the commands waiting run, each while nothing
// is in flight: one of them may start a copy-back that the rest wait for.
void go_on(Launcher& l) noexcept {
    CopyBacks& c = copy_backs(l);
    if (c.in_flight || c.live_held) return;
    if (c.next) {
        // Emptied before it runs, so a new request made from inside it is not wiped afterwards.
        const std::function<void()> next = std::exchange(c.next, nullptr);
        run_guarded(l, next);
    }
    while (!c.in_flight && !c.live_held && !c.waiting.empty()) {
        // Copied out and erased first: the command may append to the list, which can move its
        // elements.
        const std::function<void()> command = c.waiting.front();
        c.waiting.erase(c.waiting.begin());
        run_guarded(l, command);
    }
}

// What the worker reads: the folders and times, not the rooms table.
LauncherValues worker_values(const LauncherValues& v) {
    LauncherValues out;
    out.version = v.version;
    out.var_winletter = v.var_winletter;
    out.var_launcher_path = v.var_launcher_path;
    out.username = v.username;
    out.Launcher_version_dir = v.Launcher_version_dir;
    out.Launcher_save_dir = v.Launcher_save_dir;
    out.save_appdata_local = v.save_appdata_local;
    out.last_time_save = v.last_time_save;
    out.live_quiet_time = v.live_quiet_time;
    return out;
}

}  // namespace

void ask_copy_back(Launcher& l, std::function<void()> launch) {
    CopyBacks& c = copy_backs(l);
    if (c.in_flight || c.live_held) {
        c.next = std::move(launch);
        return;
    }
    launch();
}

void start_copy_back(Launcher& l, std::function<void(const CopyBackDone&)> done) {
    CopyBacks& c = copy_backs(l);
    c.in_flight = true;
    QObject* receiver = &c.receiver;
    auto job = [&l, receiver, done = std::move(done), values = worker_values(l.values),
                retention = retention_of(l.settings), now = l.now()]() mutable {
        // Shared so that the posted closure can be copied without copying the outcome.
        auto outcome = std::make_shared<CopyBackDone>();
        try {
            outcome->result = copy_back(values, now);
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        // Pruning follows a new snapshot only, and its failure is kept apart so that the finished
        // copy still counts as made.
        if (!outcome->failure && outcome->result.slot && outcome->result.snapshot) {
            try {
                prune_history(values, *outcome->result.slot, retention, now);
            } catch (...) {
                outcome->prune_failure = std::current_exception();
            }
        }
        // `done` holds the UI thread's objects: it goes along, none is left here.
        platform::post_to_ui(receiver, [&l, done = std::move(done), outcome] {
            // Cleared before `done`, which may then ask for another copy-back and have it start at
            // once; go_on sees that and leaves the rest waiting.
            copy_backs(l).in_flight = false;
            run_guarded(l, [&] { done(*outcome); });
            go_on(l);
        });
    };
    if (c.on_worker)
        c.thread.run(std::move(job));
    else
        job();
}

bool copy_back_running(Launcher& l) {
    return copy_backs(l).in_flight;
}

bool copy_backs_idle(Launcher& l) {
    const CopyBacks& c = copy_backs(l);
    return !c.in_flight && !c.next && c.waiting.empty();
}

void after_copy_backs(Launcher& l, std::function<void()> command) {
    CopyBacks& c = copy_backs(l);
    if (!c.in_flight) {
        command();
        return;
    }
    c.waiting.push_back(std::move(command));
}

LiveHeld::LiveHeld(Launcher& launcher) : launcher_(launcher) {
    copy_backs(launcher_).live_held = true;
}

LiveHeld::~LiveHeld() {
    copy_backs(launcher_).live_held = false;
    // From the UI loop: the Run ends first.
    Launcher& l = launcher_;
    // With the receiver as context, the call is dropped if CopyBacks goes first.
    QTimer::singleShot(0, &copy_backs(l).receiver, [&l] { go_on(l); });
}

}  // namespace marrowick
