#pragma once

#include <filesystem>
#include <string>

namespace marrowick::platform {

// The image name of the game's process.
inline constexpr const char* game_image_name = "UNDERTALE.exe";

// The image names of this user's running processes, one per line, as a
// process list of the system shows them: the same processes that
// kill_by_image_name reaches. A game process that has ended but is not reaped
// yet is left out. Empty when the list cannot be read.
std::string process_list();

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
