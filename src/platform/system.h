#pragma once

#include <string>

namespace marrowick::platform {

// The system drive: `SystemDrive` when set, else the Wine prefix's drive_c
// ($WINEPREFIX, else ~/.wine), where the game run through Wine keeps its files.
std::string system_drive();

// The login name of the user running the launcher.
std::string login_name();

}  // namespace marrowick::platform
