#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace marrowick::platform {

// The system drive as Windows names it: `SystemDrive` when set. On Linux it is
// normally not set, and the game's folders are where Wine keeps them.
std::optional<std::string> system_drive();

// The login name of the user running the launcher.
std::string login_name();

// The local calendar time of `t`, as the player reads the clock.
std::tm local_time(std::time_t t);

// The UTC calendar time of `t`, and back (normalising `tm` as timegm does).
std::tm utc_time(std::time_t t);
std::time_t time_from_utc(std::tm& tm);

// The calling thread (and the threads it starts later) yields the processor
// to the others: `niceness` as nice(1) counts it.
void lower_thread_priority(int niceness);

}  // namespace marrowick::platform
