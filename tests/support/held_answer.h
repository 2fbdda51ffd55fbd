#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "support/https_server.h"

namespace marrowick::test {

// A tags service on a local HTTPS server that takes each request at once but
// answers only when the test lets it: the slow or silent update server.
class HeldTags {
  public:
    HeldTags(const std::string& path, std::string body)
        : gate_(std::make_shared<Gate>()),
          server_([gate = gate_, path, body = std::move(body)](httplib::Server& s) {
              s.Get(path, [gate, body](const httplib::Request&, httplib::Response& res) {
                  std::unique_lock lock(gate->mutex);
                  ++gate->arrived;
                  gate->changed.wait(lock, [&] { return gate->open; });
                  res.set_content(body, "application/json");
              });
          }) {}
    // The server cannot stop while a request waits.
    ~HeldTags() { answer(); }

    void answer() {
        const std::lock_guard lock(gate_->mutex);
        gate_->open = true;
        gate_->changed.notify_all();
    }
    HttpsServer& server() { return server_; }
    // Requests taken so far, answered or still waiting (the server lists a
    // request only once it is answered).
    int arrived() const {
        const std::lock_guard lock(gate_->mutex);
        return gate_->arrived;
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int arrived = 0;
    };
    std::shared_ptr<Gate> gate_;
    HttpsServer server_;
};

}  // namespace marrowick::test
