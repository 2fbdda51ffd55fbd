#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace marrowick {

// What the progress window shows after `downloaded` of `max_length` bytes
// (max_length > 0): p = downloaded / max_length * 100, the bar at p rounded to
// a whole number and the title with p to one decimal, both halves to even.
struct ProgressView {
    int bar = 0;
    std::string title = "Chargement 0%";
    bool operator==(const ProgressView&) const = default;
};
ProgressView progress_view(std::uint64_t downloaded, std::uint64_t max_length);

// Hands the latest progress from the worker to the UI without flooding it:
// offer() says when a new update must be posted (the view changed and none is
// waiting); the posted update take()s whatever is latest by then.
class ProgressSlot {
  public:
    bool offer(const ProgressView& view);
    ProgressView take();

  private:
    std::mutex mutex_;
    ProgressView latest_;
    bool pending_ = false;
};

}  // namespace marrowick
