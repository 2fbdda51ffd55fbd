/*
 * Hands the latest callback from the callers to a worker thread, which looks for the game outside
 * the lock and then calls it with the result; the mutex guards the waiting callback and the stop
 * flag.
 */
#include "platform/game_watch_thread.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace marrowick::platform {

GameWatchThread::~GameWatchThread() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void GameWatchThread::request(std::function<void(bool)> done) {
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(done);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void GameWatchThread::run() {
    for (;;) {
        std::function<void(bool)> done;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_) return;
            // Taken out and cleared under the lock, so a request made during the look fills the
            // empty slot and gets the next round.
            done = std::exchange(pending_, nullptr);
        }
        try {
            last_ = watch_.game_running();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the look at the processes failed: %s\n", e.what());
        }
        try {
            done(last_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the answer of the look at the processes failed: %s\n", e.what());
        }
    }
}

}  // namespace marrowick::platform
