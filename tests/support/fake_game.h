#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// Installs the stand-in game as versions/<name>/UNDERTALE.exe.
std::filesystem::path install_fake_game(const std::filesystem::path& versions_dir,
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
