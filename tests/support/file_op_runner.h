#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_values.h"

namespace marrowick::test {

// The values of a home and a system drive side by side under `root`.
LauncherValues values_in(const std::filesystem::path& root);

// Replaces `to` with a copy of `from`, links copied as links, times kept.
void copy_whole(const std::filesystem::path& from, const std::filesystem::path& to);

// One run of file_op_child on the home under `root`.
struct ChildRun {
    bool started = false;               // the operation began
    bool finished = false;              // and went to its end
    std::vector<std::string> instants;  // the crash points it passed, in order
    std::string errors;                 // what the child wrote to standard error
};

// Runs the file operation `args` (see run_file_operation) in a child process;
// with `kill_at`, the child kills itself with SIGKILL at that crash point: the
// n-th (from 1), or the first of a name.
ChildRun run_child(const std::filesystem::path& root, const std::vector<std::string>& args,
                   std::optional<std::string> kill_at = std::nullopt);

// The indexes (from 1) of the instants to cut a run at: each one, except that
// of a long run of the same step (a file copied, an entry deleted) only its
// first, second, middle and last are taken.
std::vector<std::size_t> instants_to_cut(const std::vector<std::string>& instants);

// Where two runs' instants part, for a failure's message.
std::string differs(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace marrowick::test
