#pragma once

#include <string>

#include "launcher/settings.h"

namespace marrowick {

// Sends a failure report to the feedback webhook, if one is set. The answer is
// not examined; when the request cannot be made it is traced and dropped. The
// webhook address is never traced nor put in a message.
void post_report(const Settings& settings, const std::string& report);

}  // namespace marrowick
