#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace marrowick::test {

// Standard output, error or both sent to a file while it lives, readable at any
// moment (traces that come later from the UI loop, which a test waits for).
// Going out of scope puts the streams back even when an assertion left the
// test early; what was caught goes on to the real streams only if the test
// failed, so that a passing run stays quiet and a failing one shows its traces.
class TraceTap {
  public:
    enum class Streams { out, err, both };

    explicit TraceTap(Streams streams = Streams::out) {
        if (streams != Streams::err) out_.start(stdout);
        if (streams != Streams::out) err_.start(stderr);
    }
    ~TraceTap() {
        // Error first: it was taken last.
        const bool failed = testing::Test::HasFailure();
        err_.stop(failed);
        out_.stop(failed);
    }
    TraceTap(const TraceTap&) = delete;
    TraceTap& operator=(const TraceTap&) = delete;

    // What reached standard output (error) so far.
    std::string out() const { return out_.text(); }
    std::string err() const { return err_.text(); }
    bool has(const std::string& piece) const { return out().find(piece) != std::string::npos; }

  private:
    class Stream {
      public:
        Stream() = default;
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        ~Stream() { stop(false); }

        void start(std::FILE* stream) {
            // A name no other run can hold: runs in containers of their own
            // share the temporary folder and hand out the same process ids.
            static std::atomic<unsigned> taken{0};
            std::random_device random;
            int fd = -1;
            for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
                file_ = std::filesystem::temp_directory_path() /
                        ("marrowick-tap-" + std::to_string(process_id()) + "-" +
                         std::to_string(taken++) + "-" + std::to_string(random()));
                fd = open_(file_.string().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            }
            std::fflush(stream);
            if (fd < 0) {
                ADD_FAILURE() << "cannot open " << file_ << " to catch the output";
                return;
            }
            stream_ = stream;
            number_ = fileno_(stream);
            saved_ = dup_(number_);
            dup2_(fd, number_);
            close_(fd);
        }
        void stop(bool pass_on) {
            if (!stream_) return;
            std::fflush(stream_);
            dup2_(saved_, number_);
            close_(saved_);
            if (pass_on) {
                const std::string caught = text();
                std::fwrite(caught.data(), 1, caught.size(), stream_);
                std::fflush(stream_);
            }
            stream_ = nullptr;
            std::error_code ignored;
            std::filesystem::remove(file_, ignored);
        }
        std::string text() const {
            if (!stream_) return {};
            std::fflush(stream_);
            std::ifstream in(file_, std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }

      private:
#ifdef _WIN32
        static int process_id() {
            return _getpid();
        }
        static int open_(const char* path, int flags, int mode) {
            return _open(path, flags | _O_BINARY, mode);
        }
        static int fileno_(std::FILE* stream) {
            return _fileno(stream);
        }
        static int dup_(int fd) {
            return _dup(fd);
        }
        static int dup2_(int from, int to) {
            return _dup2(from, to);
        }
        static int close_(int fd) {
            return _close(fd);
        }
#else
        static int process_id() {
            return static_cast<int>(getpid());
        }
        static int open_(const char* path, int flags, int mode) {
            return ::open(path, flags, static_cast<mode_t>(mode));
        }
        static int fileno_(std::FILE* stream) {
            return ::fileno(stream);
        }
        static int dup_(int fd) {
            return ::dup(fd);
        }
        static int dup2_(int from, int to) {
            return ::dup2(from, to);
        }
        static int close_(int fd) {
            return ::close(fd);
        }
#endif
        std::FILE* stream_ = nullptr;
        std::filesystem::path file_;
        int number_ = -1;
        int saved_ = -1;
    };

    Stream out_;
    Stream err_;
};

}  // namespace marrowick::test
