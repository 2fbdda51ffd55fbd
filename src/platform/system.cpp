#include "platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace marrowick::platform {

std::string system_drive() {
    if (const char* drive = std::getenv("SystemDrive"); drive && *drive) return drive;
    std::filesystem::path prefix;
    if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine) {
        prefix = wine;
    } else {
        const char* home = std::getenv("HOME");
        prefix = std::filesystem::path(home && *home ? home : "/") / ".wine";
    }
    return (prefix / "drive_c").string();
}

std::string login_name() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return std::to_string(geteuid());
}

}  // namespace marrowick::platform
