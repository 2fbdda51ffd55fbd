#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/processes.h"

namespace marrowick::platform {

// A GameWatch that looks on a thread of its own, so that a machine with many
// processes, or a burst of new ones, never holds up the caller's thread. The
// thread starts at the first request; it is stopped and joined when the object
// goes, at most one look later.
class GameWatchThread {
  public:
    GameWatchThread() = default;
    ~GameWatchThread();
    GameWatchThread(const GameWatchThread&) = delete;
    GameWatchThread& operator=(const GameWatchThread&) = delete;

    // Asks for one look: `done` is then called on the watch's thread with
    // whether the game runs, always, even when the look failed (with the last
    // answer then). A request made while another waits replaces it.
    void request(std::function<void(bool running)> done);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void(bool)> pending_;
    bool stop_ = false;
    bool last_ = false;  // only the watch's thread uses it, and watch_
    GameWatch watch_;
    std::thread thread_;
};

}  // namespace marrowick::platform
