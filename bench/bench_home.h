#pragma once

// A throw-away launcher home for benchmarks: the data files, a system drive,
// outside addresses on a closed local port, and the working folder moved in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <streambuf>

#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qt/dialogs.h"

namespace marrowick::bench {

// No one answers message boxes during a benchmark: every question gets no.
class NoDialogs final : public platform::Dialogs {
  public:
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&, platform::Answer) override {
        return false;
    }
    Retext open_question(QWidget*, const QString&, const QString&, platform::Answer,
                         std::function<void(bool)> answered) override {
        answered(false);
        return [](const QString&) {};
    }
};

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

// An output stream onto a descriptor it does not own.
class FdStream : public std::ostream {
  public:
    explicit FdStream(int fd) : std::ostream(&buf_), buf_(fd) {}

  private:
    class Buf : public std::streambuf {
      public:
        explicit Buf(int fd) : fd_(fd) {}

      protected:
        int overflow(int c) override {
            if (c == traits_type::eof()) return traits_type::not_eof(c);
            const char ch = static_cast<char>(c);
            return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            std::streamsize done = 0;
            while (done < n) {
                const ssize_t w = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += w;
            }
            return done;
        }

      private:
        int fd_;
    };
    Buf buf_;
};

// Runs the registered benchmarks (after benchmark::Initialize) with the
// launcher's trace lines sent away, so the figures stay readable on standard
// output; standard output is back as it was afterwards.
inline void run_benchmarks_quietly() {
    std::fflush(stdout);
    const int report_fd = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    {
        // Written through the descriptor itself: reopening it by name would
        // truncate a log that standard output appends to.
        FdStream report(report_fd);
        // Plain columns: the report often ends up in a file.
        benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
        reporter.SetOutputStream(&report);
        reporter.SetErrorStream(&report);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    std::fflush(stdout);
    dup2(report_fd, 1);
    close(report_fd);
    close(null_fd);
}

}  // namespace marrowick::bench
