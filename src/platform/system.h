#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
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

// How many processors this process may run on: fewer than the machine has
// when it is held to some (taskset, a container's share).
unsigned processors_at_hand();

// The log of the traces in the home, and how much of it a start keeps.
inline constexpr char trace_log_file[] = "marrowick.log";
inline constexpr std::uintmax_t trace_log_keep = 256 * 1024;

// Where the traces go besides standard output. On Windows, where a windowed
// program has no console, also to `trace_log_file` in `home`, cut to its last
// `trace_log_keep` bytes first, and standard error too when it goes nowhere;
// the lines `keep_traces_until_log` kept come first there. On Linux standard
// output is all, and those lines are dropped.
void keep_traces_in_home(const std::filesystem::path& home);

// Lets another program take the foreground from this one, which the player
// just started (Windows gives it only to the program the player is using).
void let_others_take_the_foreground();

}  // namespace marrowick::platform
