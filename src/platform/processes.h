#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
// A process of this user named as one of Wine's stages (wine, wine64, the
// preloaders, wineserver) or any "*.exe" is read again at every call: only
// Wine's loader turns a process into the Windows game long after it started,
// and it does so under one of those names. So a game started by Wine outside
// the launcher is noticed at the first call after it takes the game's name,
// however long Wine took to load it; those are a handful of processes.
//
// Reading a known process again costs some 15 microseconds (its /proc folder,
// then its name when it is this user's): with 32 rounds, a look every 0.7 s
// among 2 000 processes costs about 0.15 % of a core, and an older process
// of another name that becomes the game is noticed within 22 s.
class GameWatch {
  public:
    explicit GameWatch(std::chrono::milliseconds young = std::chrono::seconds(5),
                       unsigned rounds = 32);
    bool game_running();
    // Whether a process the last call saw as the game is in `session`: under
    // Wine the game is a process of its own, in the session of the program
    // that started it. Always false on Windows, where a started program is
    // its image from the start.
    bool game_in_session(pid_t session) const;

  private:
    struct Seen {
        ino_t inode = 0;  // of its /proc folder
        bool game = false;
        pid_t session = 0;        // when it is the game
        bool wine_stage = false;  // named as Wine names a program it loads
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

// A start refused for a reason the player can mend: the message says what is
// missing and what to do.
struct StartRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What keeps `file` from being started, as open_file would start it, in words
// that say what to do; nothing when it can be started. Checks only what can be
// known beforehand: the file, and for a Windows program Wine and its 32-bit
// part.
std::optional<std::string> start_problem(const std::filesystem::path& file);

// Opens a file as a double-click would, in the file's own folder: a Windows
// program (a file starting with "MZ") runs as `wine <file>` with wine from
// PATH, whatever its mode bits; another executable file runs directly, never
// through a shell; anything else goes to the desktop's opener (xdg-open). No
// arguments, no waiting, no zombie left behind. Throws StartRefused when
// start_problem names one, or the system error when it cannot be started.
void open_file(const std::filesystem::path& file);

// A program the launcher started, followed by its process until it ends,
// whatever that process is named meanwhile (under Wine it is named wine64 or
// a preloader for seconds before it becomes "UNDERTALE.exe", or it becomes
// start.exe, which runs the game as another process of its session and waits
// for it). It stays our own child: a thread of the object reaps it, looks at
// its name and its session's, and passes what it writes on to our standard
// output while keeping the last lines. Going, the object stops following; the
// program runs on.
class StartedProgram {
  public:
    // Starts `file` as open_file does, but followed. Throws as open_file.
    static std::unique_ptr<StartedProgram> start(const std::filesystem::path& file);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Whether the process still runs. Any thread.
    bool running() const { return !ended_; }
    // Whether it, or a process of its session, has been seen named as the
    // game (on Windows, at once).
    bool seen_as_game() const { return seen_as_game_; }
    // Once it has ended: whether the game never really ran. Never seen as the
    // game, it ended within seconds of its start or exited with an error code
    // (Wine could not run the program); seen, it exited with an error code
    // within moments of it (Wine names a program before it finds it cannot
    // run it). A game that ran and quit, or crashed in play, did start; and
    // not when kill() ended it.
    bool failed_to_start() const;
    // Once it has ended: how ("it ended with code 1"), and the last lines it
    // wrote (some kilobytes at most).
    std::string how_it_ended() const;
    std::string last_output() const;
    // Forcibly ends it and what it started: its process group and its
    // descendants (Wine's helpers under Linux).
    void kill();

  private:
    StartedProgram() = default;
    void follow();

    std::atomic<bool> ended_{false};
    std::atomic<bool> seen_as_game_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> killed_{false};
    mutable std::mutex mutex_;
    bool failed_ = false;
    std::string tail_;
    std::string ending_;
#ifdef _WIN32
    void* process_ = nullptr;  // the process handle ShellExecuteEx gave
#else
    pid_t pid_ = -1;
    int output_ = -1;  // the read end of its standard output and error
    int wake_ = -1;    // wakes the follower when the object goes
#endif
    std::thread follower_;
};

}  // namespace marrowick::platform
