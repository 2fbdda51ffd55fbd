#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/env_guard.h"
#include "support/temp_home.h"

namespace marrowick::test {

// Installs the stand-in game as versions/<name>/UNDERTALE.exe.
std::filesystem::path install_fake_game(const std::filesystem::path& versions_dir,
                                        const std::string& name);

// Wine as Debian 12's Wine 8 runs a Windows program, without Wine: a "wine"
// put first in PATH for the object's lifetime. Given a file made by
// install_windows_stand_in, it turns into start.exe, starts the stand-in game
// (named UNDERTALE.exe) as a process of its own in its session and waits for
// it, ending with its code. Given any other file, it writes what Wine writes
// about a program it cannot run and ends with code 1.
class FakeWine {
  public:
    FakeWine();
    FakeWine(const FakeWine&) = delete;
    FakeWine& operator=(const FakeWine&) = delete;

    // The pid of the start.exe that runs last, once it runs; 0 before.
    pid_t start_exe();

  private:
    TempDir dir_;
    std::optional<EnvGuard> path_;
};

// Installs, as versions/<name>/UNDERTALE.exe, a 64-bit Windows program that
// FakeWine runs as the stand-in game.
std::filesystem::path install_windows_stand_in(const std::filesystem::path& versions_dir,
                                               const std::string& name);

// Ends every stand-in game still running; true when none is left.
bool stop_fake_games();

// How many processes of this user are listed as the game.
int games_listed();

// A process of another user ("nobody") whose image name is UNDERTALE.exe: a
// copy of sleep under that name. Only root may start one: started() is false
// otherwise. Killed and reaped when the object goes.
class OtherUsersGame {
  public:
    OtherUsersGame();
    ~OtherUsersGame();
    OtherUsersGame(const OtherUsersGame&) = delete;
    OtherUsersGame& operator=(const OtherUsersGame&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether the process is still there, not yet ended.
    bool alive();

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace marrowick::test
