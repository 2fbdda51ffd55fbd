/*
 * Prepares a home and drive under one root, runs an operation on them in a child process and
 * gathers what the child tells. A whole run yields the list of instants, instants_to_cut picks
 * positions in it, and each position, as text, can serve as kill_at for a run on a fresh copy.
 * Such runs compare only if the copies start alike, and differs words the first place where they
 * do not.
 */
#include "support/file_op_runner.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "platform/system.h"
#include "support/spawn.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

LauncherValues values_in(const fs::path& root) {
    return without_quiet_time(
        make_launcher_values((root / "drive").string(), root / "home", platform::login_name()));
}

void copy_whole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A failed removal is not reported here, but fs::copy throws on a file still in place, since
    // overwriting is not asked for.
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // With the times too, so that every copy makes an operation take the same steps.
    std::vector<fs::path> folders = {fs::path()};
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path rel = fs::relative(entry.path(), from);
        // Setting a time through a link would change its target, which may lie outside the copy or
        // not exist.
        if (entry.is_symlink()) continue;
        if (entry.is_directory())
            folders.push_back(rel);
        else
            fs::last_write_time(to / rel, entry.last_write_time());
    }
    // Creating entries changed the folders' own times, so these are set once everything is copied.
    // The empty path, handled last, is the root of the tree.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        fs::last_write_time(to / *it, fs::last_write_time(from / *it));
}

ChildRun run_child(const fs::path& root, const std::vector<std::string>& args,
                   std::optional<std::string> kill_at) {
    // The child tells on descriptor 3 when the operation begins ('r') and ends ('d').
    SpawnOptions options;
    options.argv = {FILE_OP_CHILD_PATH, (root / "drive").string(), (root / "home").string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // What a killed child may say on its way out is noise; what a failing one says is kept.
    options.err_file = root.parent_path() / "child-errors";
    // Beside the root like the error file, so that neither becomes part of the tree the operation
    // works on.
    const fs::path instants = root.parent_path() / "child-instants";
    options.environment["MARROWICK_TEST_INSTANTS"] = instants.string();
    if (kill_at) options.environment["MARROWICK_TEST_KILL_AT"] = *kill_at;
    options.pipe_fd = 3;
    Child child(options);
    ChildRun run;
    char c = 0;
    run.started = ::read(child.pipe(), &c, 1) == 1 && c == 'r';
    // Ends when the child's side of the pipe closes, by exit or by kill. A killed child, or one
    // whose operation returned false, sends no 'd' and leaves finished false.
    while (::read(child.pipe(), &c, 1) == 1)
        if (c == 'd') run.finished = true;
    child.close_pipe();
    child.wait_exit(std::chrono::minutes(10));
    run.errors = read_file(options.err_file);
    std::istringstream lines(read_file(instants));
    for (std::string line; std::getline(lines, line);) run.instants.push_back(line);
    return run;
}

std::vector<std::size_t> instants_to_cut(const std::vector<std::string>& instants) {
    std::vector<std::size_t> out;
    for (std::size_t start = 0; start < instants.size();) {
        std::size_t end = start;
        while (end < instants.size() && instants[end] == instants[start]) ++end;
        const std::size_t length = end - start;
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t k = i - start;
            // Nine equal instants from the start of the list give 1, 2, 5 and 9; a run of up to
            // four is taken whole.
            if (length <= 4 || k <= 1 || k == length / 2 || k == length - 1) out.push_back(i + 1);
        }
        start = end;
    }
    return out;
}

std::string differs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // When one list is the beginning of the other, the shorter one shows "the end" at the step
    // after its last.
    auto at = [i](const std::vector<std::string>& v) {
        return i < v.size() ? "\"" + v[i] + "\"" : std::string("the end");
    };
    return "step " + std::to_string(i + 1) + " was " + at(a) + " in the whole run and " + at(b) +
           " in this one (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " steps)";
}

}  // namespace marrowick::test
