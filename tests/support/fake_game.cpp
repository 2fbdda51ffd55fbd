// Stands in for the game in tests: finds the live save folder as the launcher
// does and rewrites "file0" and "undertale.ini" there every few hundred
// milliseconds until it is killed. FAKE_GAME_PERIOD_MS sets the pace; with
// FAKE_GAME_SAVES it quits by itself after that many saves, with the code
// FAKE_GAME_EXIT_CODE (0 unless set), as a player quits or the game crashes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launcher/launcher_values.h"
#include "platform/system.h"

namespace fs = std::filesystem;

int main() {
    const fs::path live = marrowick::make_launcher_values(marrowick::platform::system_drive(), ".",
                                                          marrowick::platform::login_name())
                              .save_appdata_local;
    const char* period_text = std::getenv("FAKE_GAME_PERIOD_MS");
    const int period = period_text ? std::atoi(period_text) : 300;
    const char* saves_text = std::getenv("FAKE_GAME_SAVES");
    const int saves = saves_text ? std::atoi(saves_text) : 0;
    const char* code_text = std::getenv("FAKE_GAME_EXIT_CODE");
    fs::create_directories(live);
    for (int save = 1;; ++save) {
        if (saves > 0 && save > saves) return code_text ? std::atoi(code_text) : 0;
        {
            std::ofstream ini(live / "undertale.ini", std::ios::binary | std::ios::trunc);
            ini << "[General]\r\nName=\"Frisk\"\r\nLove=\"" << (save % 20 + 1)
                << ".000000\"\r\nTime=\"" << save * 30 << ".000000\"\r\nRoom=\"68.000000\"\r\n";
        }
        {
            std::ofstream file0(live / "file0", std::ios::binary | std::ios::trunc);
            file0 << "Frisk\n" << save << "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(period));
    }
}
