#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace marrowick {

// Writes one trace line to standard output and flushes it at once, so the
// lines interleave correctly with the game's and the tests' own output; and
// to the trace file, when there is one.
void trace(std::string_view line);

// From now on each trace line is also appended to `file`, for a program
// without a console to look at; an empty path stops it. Lines kept by
// `keep_traces_until_log` are written to `file` first (an empty path drops
// them).
void trace_also_to_file(const std::filesystem::path& file);

// How many lines `keep_traces_until_log` keeps at most: the latest ones.
inline constexpr std::size_t early_trace_lines = 300;

// From now on each trace line is also kept in memory, until the next call of
// `trace_also_to_file`: the log a program without a console writes to is
// known only once its home is, and what came before explains a start that
// went wrong.
void keep_traces_until_log();

// Cuts `file` to its last `keep` bytes at most, from the start of a line, so
// a log that every run appends to stays small. A missing file stays missing.
void keep_log_tail(const std::filesystem::path& file, std::uintmax_t keep);

}  // namespace marrowick
