#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "slots/slot_store.h"
#include "support/temp_home.h"

namespace marrowick::test {

// Stands in for a game that writes its settings slowly: rewrites the file over
// and over, each time in small pieces with a pause after each, until stopped
// (the generation under way is finished first).
class SlowWriter {
  public:
    static constexpr int pieces = 40;

    explicit SlowWriter(std::filesystem::path file)
        : file_(std::move(file)), thread_([this] { run(); }) {}
    ~SlowWriter() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int generations() const { return generations_; }

    // The content of one whole generation.
    static std::string whole(int generation) {
        std::string out;
        for (int k = 0; k < pieces; ++k) out += "[General]Gen=" + std::to_string(generation) + ";";
        return out;
    }
    // True for a file that one generation wrote to its end.
    static bool is_whole(const std::string& content) {
        const auto at = content.find(';');
        if (at == std::string::npos) return false;
        return content == whole(std::stoi(content.substr(content.find('=') + 1)));
    }

  private:
    // Each piece is flushed to the file at once, as a write of its own.
    void run() {
        for (int g = 1; !stop_; ++g) {
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            if (!out) return;
            const std::string piece = whole(g).substr(0, whole(g).size() / pieces);
            for (int k = 0; k < pieces; ++k) {
                if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size())).flush())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            out.close();
            generations_ = g;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::filesystem::path file_;
    std::atomic<bool> stop_{false};
    std::atomic<int> generations_{0};
    std::thread thread_;
};

// A save whose settings file is the whole generation 0, marked as slot `name`.
inline void make_generation_zero_slot(const std::filesystem::path& folder,
                                      const std::string& name) {
    write_file(folder / "file0", "Frisk\n1\n");
    write_file(folder / "undertale.ini", SlowWriter::whole(0));
    write_new_marker(folder, name);
}

}  // namespace marrowick::test
