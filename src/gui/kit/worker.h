#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "gui/kit/failure_handler.h"
#include "platform/qt/ui_thread.h"

namespace marrowick {

// A worker's only way to the windows: work posted to the UI thread through
// its link (the QObject on the UI thread that stands for that work, with the
// `launcher` it belongs to) for as long as the link lives; afterwards the work
// is dropped. Each piece runs guarded: a failure goes to `error`.
template <class Link>
class UiChannel {
  public:
    explicit UiChannel(Link* link) : link_(link) {}

    void post(std::function<void(Link&)> work) {
        const std::lock_guard lock(mutex_);
        if (!link_) return;
        // The link cannot go while the lock is held, and Qt drops the posted
        // work if the link is gone by the time it would run.
        Link* link = link_;
        platform::post_to_ui(link, [link, work = std::move(work)] {
            run_guarded(link->launcher, [&] { work(*link); });
        });
    }

    // Called as the link goes; waits for a post under way.
    void close() {
        const std::lock_guard lock(mutex_);
        link_ = nullptr;
    }

  private:
    std::mutex mutex_;
    Link* link_;
};

// The thread of one piece of background work, owned by its link and stopped
// with it: whatever ends the link (the work's end, quitting) cuts the worker
// off from the windows and sets its abandon flag. Nobody waits for it: the
// worker stops at its next step, and quitting never waits on the network.
template <class Link>
class Worker {
  public:
    explicit Worker(Link* link) : ui(std::make_shared<UiChannel<Link>>(link)) {}
    ~Worker() {
        ui->close();
        abandon->store(true);
        if (thread_.joinable()) thread_.detach();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `work` on the worker's thread; it takes what it uses by value.
    template <class F>
    void start(F&& work) {
        thread_ = std::thread(std::forward<F>(work));
    }

    const std::shared_ptr<UiChannel<Link>> ui;
    const std::shared_ptr<std::atomic<bool>> abandon = std::make_shared<std::atomic<bool>>(false);

  private:
    std::thread thread_;
};

}  // namespace marrowick
