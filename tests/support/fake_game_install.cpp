#include <chrono>
#include <thread>

#include "platform/processes.h"
#include "shell/refresh.h"
#include "support/fake_game.h"

namespace fs = std::filesystem;

namespace marrowick::test {

fs::path install_fake_game(const fs::path& versions_dir, const std::string& name) {
    const fs::path exe = versions_dir / name / "UNDERTALE.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(FAKE_GAME_PATH, exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    return exe;
}

bool stop_fake_games() {
    for (int i = 0; i < 200; ++i) {
        if (!game_running(platform::process_list())) return true;
        platform::kill_by_image_name("UNDERTALE.exe");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace marrowick::test
