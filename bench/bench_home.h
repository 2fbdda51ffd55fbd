#pragma once

// A throw-away launcher home for benchmarks: the data files, a system drive,
// outside addresses on a closed local port, and the working folder moved in.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace marrowick::bench {

class BenchHome {
  public:
    BenchHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "marrowick-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        home_ = root_ / "home";
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(root_ / "drive");
        for (const auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(MARROWICK_SOURCE_DIR) / "data"))
            std::filesystem::copy_file(e.path(), home_ / e.path().filename());
        std::ofstream(home_ / "settings.json")
            << R"({"api_base_url": "https://127.0.0.1:9", "web_base_url": "https://127.0.0.1:9"})";
        setenv("SystemDrive", (root_ / "drive").c_str(), 1);
        std::filesystem::current_path(home_);
    }
    ~BenchHome() {
        std::filesystem::current_path(root_.parent_path());
        std::filesystem::remove_all(root_);
    }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path drive() const { return root_ / "drive"; }

  private:
    std::filesystem::path root_;
    std::filesystem::path home_;
};

}  // namespace marrowick::bench
