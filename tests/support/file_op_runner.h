#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slots/launcher_values.h"

namespace marrowick::test {

// The values of a home and a system drive side by side under `root`.
LauncherValues values_in(const std::filesystem::path& root);

// Replaces `to` with a copy of `from`, links copied as links.
void copy_whole(const std::filesystem::path& from, const std::filesystem::path& to);

// One run of file_op_child on the home under `root`.
struct ChildRun {
    bool started = false;              // the operation began
    bool finished = false;             // and went to its end
    std::chrono::microseconds took{};  // from its start to its end (or the child's)
    std::string errors;                // what the child wrote to standard error
};

// Runs the file operation `args` (see run_file_operation) in a child process;
// with `kill_after`, kills it that long after the operation began.
ChildRun run_child(const std::filesystem::path& root, const std::vector<std::string>& args,
                   std::optional<std::chrono::microseconds> kill_after = std::nullopt);

}  // namespace marrowick::test
