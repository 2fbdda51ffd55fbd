#pragma once

#include <QObject>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "slots/swap.h"

namespace marrowick {

struct Launcher;

// Runs one job after another on a thread of its own, started with the first
// job. When this goes, a job under way ends first and no other starts.
class WorkThread {
  public:
    WorkThread() = default;
    ~WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    // Runs `job` once the one under way has ended; it replaces a job not yet begun.
    void run(std::function<void()> job);

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread thread_;
};

// The copy-backs of the game's saves, made off the UI thread one at a time.
// The UI thread starts each with its inputs by value and acts on its result;
// whatever else touches the live folder or a slot waits for them to end.
struct CopyBacks {
    QObject receiver;  // where the worker's results come back to the UI thread
    bool in_flight = false;
    bool live_held = false;      // a Run is replacing the live folder meanwhile
    std::function<void()> next;  // the copy-back asked for meanwhile: the latest only
    std::vector<std::function<void()>> waiting;  // commands waiting for them to end
    // Whether the copy runs on the worker. Off: it runs on the UI thread when
    // started, its result still handed back through the loop. A Run started
    // during a worker's copy-back was once seen to swap in the slot's former
    // content; until that is understood the launcher copies on the UI thread.
    bool on_worker = false;
    WorkThread thread;  // last: joined before the rest goes
};

// What a copy-back made, back on the UI thread.
struct CopyBackDone {
    CopyBack result;
    std::exception_ptr failure;        // the copy's: nothing more was done
    std::exception_ptr prune_failure;  // the history's pruning, after the save was made
};

// Runs `launch` at once when no copy-back runs and no Run holds the live
// folder, else once they end, in place of any other one waiting. `launch`
// calls start_copy_back (or waits on a timer, and asks again).
void ask_copy_back(Launcher& launcher, std::function<void()> launch);

// Copies the live folder back on the worker, with a snapshot taken at the
// launcher's time now, prunes that slot's history, and calls `done` on the UI
// thread with the outcome (guarded: what it throws goes to the failure handler).
void start_copy_back(Launcher& launcher, std::function<void(const CopyBackDone&)> done);

// Whether a copy-back runs now; whether none runs, waits or is waited for.
bool copy_back_running(Launcher& launcher);
bool copy_backs_idle(Launcher& launcher);

// Runs `command` at once when no copy-back runs, else on the UI thread once
// the one under way and the one waiting have ended (guarded then).
void after_copy_backs(Launcher& launcher, std::function<void()> command);

// A Run between its last wait and the swap: no copy-back starts meanwhile,
// and one asked for starts once it ends.
class LiveHeld {
  public:
    explicit LiveHeld(Launcher& launcher);
    ~LiveHeld();
    LiveHeld(const LiveHeld&) = delete;
    LiveHeld& operator=(const LiveHeld&) = delete;

  private:
    Launcher& launcher_;
};

}  // namespace marrowick
