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

// Opens a file as a double-click would: an executable file is started as a
// separate process with no arguments in the current folder, anything else goes
// to the desktop's opener. Does not wait for it and leaves no zombie behind.
// Throws when the file is missing or cannot be started.
void open_file(const std::filesystem::path& file);

}  // namespace marrowick::platform
