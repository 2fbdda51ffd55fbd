#include "platform/system.h"

#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/trace.h"

namespace marrowick::platform {

std::optional<std::string> system_drive() {
    if (const char* drive = std::getenv("SystemDrive"); drive && *drive) return drive;
    return std::nullopt;
}

std::string login_name() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return std::to_string(geteuid());
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::tm utc_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

std::time_t time_from_utc(std::tm& tm) {
    return timegm(&tm);
}

void lower_thread_priority(int niceness) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
}

unsigned processors_at_hand() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void keep_traces_in_home(const std::filesystem::path&) {
    // Started from a desktop or a terminal, standard output goes somewhere:
    // the lines kept until now are not needed.
    trace_also_to_file({});
}

void let_others_take_the_foreground() {
    // X window managers decide that by themselves.
}

}  // namespace marrowick::platform
