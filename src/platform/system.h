#pragma once

#include <optional>
#include <string>

namespace marrowick::platform {

// The system drive as Windows names it: `SystemDrive` when set. On Linux it is
// normally not set, and the game's folders are where Wine keeps them.
std::optional<std::string> system_drive();

// The login name of the user running the launcher.
std::string login_name();

}  // namespace marrowick::platform
