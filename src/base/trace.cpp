/*
 * Sends each trace line to standard output and, under one mutex, to a queue in memory while early
 * lines are being kept and to the log file while one is open. Opening the log moves the queue into
 * it and ends the keeping. Trimming an old log takes no lock and rewrites the file through its own
 * streams, so it belongs before that file is opened for tracing.
 */
#include "base/trace.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

namespace marrowick {

namespace {

// Workers trace too: one line at a time reaches the file.
std::mutex file_mutex;
std::ofstream trace_file;
bool keeping_early = false;
std::deque<std::string> early_lines;
std::size_t early_lines_dropped = 0;

}  // namespace

void trace(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    const std::lock_guard lock(file_mutex);
    if (keeping_early) {
        // At the cap the oldest line makes way: with 300 kept, the 301st pushes out the first and
        // the dropped count becomes 1.
        if (early_lines.size() == early_trace_lines) {
            early_lines.pop_front();
            ++early_lines_dropped;
        }
        early_lines.emplace_back(line);
    }
    if (!trace_file.is_open()) return;
    trace_file.write(line.data(), static_cast<std::streamsize>(line.size()));
    trace_file.put('\n');
    trace_file.flush();
}

void trace_also_to_file(const std::filesystem::path& file) {
    const std::lock_guard lock(file_mutex);
    if (trace_file.is_open()) trace_file.close();
    trace_file.clear();
    if (!file.empty()) trace_file.open(file, std::ios::binary | std::ios::app);
    if (trace_file.is_open()) {
        if (early_lines_dropped > 0)
            trace_file << "(" << early_lines_dropped << " earlier traces left out)\n";
        for (const std::string& line : early_lines) trace_file << line << '\n';
        trace_file.flush();
    }
    // Reached even when the open failed, so the kept lines are gone then too.
    keeping_early = false;
    early_lines.clear();
    early_lines_dropped = 0;
}

void keep_traces_until_log() {
    const std::lock_guard lock(file_mutex);
    keeping_early = true;
}

void keep_log_tail(const std::filesystem::path& file, std::uintmax_t keep) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size <= keep) return;
    std::string tail;
    {
        // From the byte before: a tail that starts a line keeps that line.
        std::ifstream in(file, std::ios::binary);
        // Cannot go below zero, as size > keep here. With size 100 and keep 40 it reads from byte
        // 59; a break there is all that gets cut, leaving 40 bytes.
        in.seekg(static_cast<std::streamoff>(size - keep - 1));
        tail.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A line cut in two is no line: the tail starts after the first break.
    const std::size_t first_line = tail.find('\n');
    // Without any break the whole tail goes and the file ends up empty.
    tail.erase(0, first_line == std::string::npos ? tail.size() : first_line + 1);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

}  // namespace marrowick
