#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace marrowick::platform {

// The image name of the game's process.
inline constexpr const char* game_image_name = "UNDERTALE.exe";

// The image names of this user's running processes, one per line, as a
// process list of the system shows them: the same processes that
// kill_by_image_name reaches. A game process that has ended but is not reaped
// yet is left out. Empty when the list cannot be read.
std::string process_list();

// Whether a process of this user named `game_image_name` runs, as
// process_list() would say, without reading every process of the machine at
// each call: a call lists /proc (pids only) and reads only the processes it
// has not seen, those that appeared less than `young` ago (a new process
// renames itself or execs the game just after it starts), those it saw as the
// game, and a turning share of the others, so that each of them is read again
// within `rounds` calls (an older process that execs the game, or that another
// user's process turned into ours, is noticed that late). What runs at the
// first call counts as older. A pid reused by a new process is a process not
// seen: its /proc folder is a new inode.
//
// Listing /proc costs about a microsecond per process of the machine, most of
// a call on a busy machine. So between two listings (every `rounds` calls, and
// whenever many pids were handed out) a call looks only at the processes it
// knows and at the pids the kernel handed out since the last call, which it
// learns from the last pid the kernel gave. For one thread.
//
// Reading a known process again costs some 15 microseconds (its /proc folder,
// then its name when it is this user's): with 32 rounds, a look every 0.7 s
// among 2 000 processes costs about 0.15 % of a core, and an older process
// that becomes the game is noticed within 22 s.
class GameWatch {
  public:
    explicit GameWatch(std::chrono::milliseconds young = std::chrono::seconds(5),
                       unsigned rounds = 32);
    bool game_running();

  private:
    struct Seen {
        ino_t inode = 0;  // of its /proc folder
        bool game = false;
        std::chrono::steady_clock::time_point young_until;
        std::uint64_t listed = 0;  // the last call that listed it
    };
    using Time = std::chrono::steady_clock::time_point;

    bool due(pid_t pid, const Seen& seen, Time now) const;
    bool look_at(int proc, const char* pid, Seen& seen, const struct stat& st) const;
    bool from_listing(Time now);
    bool from_known(Time now, std::uint64_t handed_out);

    std::chrono::milliseconds young_;
    unsigned rounds_;
    std::uint64_t calls_ = 0;
    std::unordered_map<pid_t, Seen> seen_;
    pid_t last_pid_ = 0;       // the last pid handed out at the previous call, 0 when unknown
    pid_t pid_max_ = 0;        // pids wrap below it; 0 when unknown
    std::uint64_t forks_ = 0;  // processes and threads started since boot, at the previous call
};

// Forcibly ends every process of this user whose image name is `image_name`.
// Failures are ignored: the next process list shows what is still running.
void kill_by_image_name(const std::string& image_name);

// Opens a file as a double-click would, in the file's own folder: a Windows
// program (a file starting with "MZ") runs as `wine <file>` with wine from
// PATH, whatever its mode bits; another executable file runs directly, never
// through a shell; anything else goes to the desktop's opener (xdg-open). No
// arguments, no waiting, no zombie left behind. Throws when the file is
// missing or cannot be started, saying so when Wine (or the 32-bit Wine a
// 32-bit program needs) is not installed.
void open_file(const std::filesystem::path& file);

}  // namespace marrowick::platform
