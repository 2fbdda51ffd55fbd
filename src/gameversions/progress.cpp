#include "gameversions/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marrowick {

ProgressView progress_view(std::uint64_t downloaded, std::uint64_t max_length) {
    const double p = static_cast<double>(downloaded) / static_cast<double>(max_length) * 100.0;
    // nearbyint and printf both round halves to even in the default rounding mode.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", p);
    // Far more bytes than announced must not overflow the bar's int.
    const double bar = std::min(std::nearbyint(p), 1e9);
    return {static_cast<int>(bar), std::string("Chargement ") + text + "%"};
}

bool ProgressSlot::offer(const ProgressView& view) {
    const std::lock_guard lock(mutex_);
    if (view == latest_) return false;
    latest_ = view;
    if (pending_) return false;
    pending_ = true;
    return true;
}

ProgressView ProgressSlot::take() {
    const std::lock_guard lock(mutex_);
    pending_ = false;
    return latest_;
}

}  // namespace marrowick
