/*
 * Takes the system drive from the environment and the login name from the user database, with an
 * empty variable counting as unset.
 */
#include "platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace marrowick::platform {

std::optional<std::string> system_drive() {
    if (const char* drive = std::getenv("SystemDrive"); drive && *drive) return drive;
    return std::nullopt;
}

std::string login_name() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    // Without a database entry the numeric id, such as "1000", stands in.
    return std::to_string(geteuid());
}

}  // namespace marrowick::platform
