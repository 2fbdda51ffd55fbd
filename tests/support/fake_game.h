#pragma once

#include <filesystem>

namespace marrowick::test {

// Installs the stand-in game as versions/<name>/UNDERTALE.exe.
std::filesystem::path install_fake_game(const std::filesystem::path& versions_dir,
                                        const std::string& name);

// Ends every stand-in game still running; true when none is left.
bool stop_fake_games();

}  // namespace marrowick::test
