// A copy-back never commits a file the game was still writing: it copies a
// live folder that did not change while it was read, or nothing, and the next
// refresh tries again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "shell/refresh.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/launcher_fixture.h"
#include "support/sound_ear.h"
#include "ui/launcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace marrowick {
namespace {

// Stands in for a game that writes its settings slowly: rewrites the file over
// and over, each time in small pieces with a pause after each, until stopped
// (the generation under way is finished first).
class SlowWriter {
  public:
    static constexpr int pieces = 40;

    explicit SlowWriter(fs::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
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
    void run() {
        for (int g = 1; !stop_; ++g) {
            const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return;
            const std::string piece = whole(g).substr(0, whole(g).size() / pieces);
            for (int k = 0; k < pieces; ++k) {
                if (::write(fd, piece.data(), piece.size()) < 0) break;
                std::this_thread::sleep_for(1ms);
            }
            ::close(fd);
            generations_ = g;
            std::this_thread::sleep_for(1ms);
        }
    }

    fs::path file_;
    std::atomic<bool> stop_{false};
    std::atomic<int> generations_{0};
    std::thread thread_;
};

void make_slot(const fs::path& folder, const std::string& name) {
    test::write_file(folder / "file0", "Frisk\n1\n");
    test::write_file(folder / "undertale.ini", SlowWriter::whole(0));
    write_new_marker(folder, name);
}

TEST(StableCopyBack, NeverCommitsAFileThatWasBeingWritten) {
    test::TempHome h(false);
    const LauncherValues v = h.values();
    make_slot(h.saves() / "A", "A");
    make_slot(h.live(), "A");
    test::write_file(h.live() / "file0", "Frisk\n2\n");

    int saved = 0;
    int given_up = 0;
    {
        SlowWriter writer(h.live() / "undertale.ini");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while ((writer.generations() < 4 || given_up < 5) &&
               std::chrono::steady_clock::now() < deadline) {
            testing::internal::CaptureStdout();
            const CopyBack result = copy_back(v);
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_EQ(result.slot, "A");
            const std::string in_slot = test::read_file(h.saves() / "A" / "undertale.ini");
            ASSERT_TRUE(SlowWriter::is_whole(in_slot))
                << "a half-written file was saved: " << in_slot;
            if (result.saved) {
                ++saved;
            } else {
                ++given_up;
                EXPECT_NE(out.find("the live save folder changed while it was copied"),
                          std::string::npos)
                    << out;
                EXPECT_EQ(in_slot, SlowWriter::whole(0)) << "the slot changed all the same";
            }
        }
    }
    EXPECT_GE(given_up, 5) << "the copy-back never found the file being written";

    // Once the game has finished, the next try saves its last whole file.
    testing::internal::CaptureStdout();
    const CopyBack result = copy_back(v);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.saved);
    const std::string last = test::read_file(h.live() / "undertale.ini");
    EXPECT_TRUE(SlowWriter::is_whole(last)) << last;
    EXPECT_EQ(test::read_file(h.saves() / "A" / "undertale.ini"), last);
    EXPECT_EQ(test::read_file(h.saves() / "A" / "file0"), "Frisk\n2\n");
}

class StableAutoSave : public test::LauncherTest {
  protected:
};

// Through the refresh as the game runs: the save seen while the game was
// still writing is copied at the next refresh run, not lost.
TEST_F(StableAutoSave, ASaveCaughtMidWriteIsCopiedAtTheNextRefresh) {
    build_main_window();
    make_slot(home.saves() / "A", "A");
    make_slot(home.live(), "A");
    launcher.values.last_time_save = fs::last_write_time(home.live() / "file0");
    const auto previous = launcher.values.last_time_save;
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    const auto new_save = fs::last_write_time(home.live() / "file0");

    {
        SlowWriter writer(home.live() / "undertale.ini");
        test::process_until([&] { return writer.generations() >= 1; });
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(refresh(launcher));
        // The Save button tries a few times, then says so.
        launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(launcher.values.last_time_save, previous) << "the save would not be tried again";
        EXPECT_EQ(ear.count("save.wav"), 0);
        EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n1\n");
        EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"), SlowWriter::whole(0));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_NE(dialogs.boxes[0].text.find("kept changing while it was copied"),
                  std::string::npos)
            << dialogs.boxes[0].text;
    }

    testing::internal::CaptureStdout();
    EXPECT_TRUE(refresh(launcher));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(launcher.values.last_time_save, new_save);
    EXPECT_EQ(ear.count("save.wav"), 1);
    EXPECT_EQ(test::read_file(home.saves() / "A" / "file0"), "Frisk\n2\n");
    EXPECT_EQ(test::read_file(home.saves() / "A" / "undertale.ini"),
              test::read_file(home.live() / "undertale.ini"));
}

// Without a marker there is nothing to save into: Save traces so and copies
// nothing, and says nothing changed under it.
TEST_F(StableAutoSave, SaveWithoutAMarkerCopiesNothingAndReportsNoFailure) {
    build_main_window();
    test::write_file(home.live() / "file0", "Frisk\n2\n");
    launcher.values.last_time_save = file0_time(home.live());
    testing::internal::CaptureStdout();
    launcher.win_menu->findChild<QPushButton*>("button_winmenu_save")->click();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Fichier .ini pas ouvert :"), std::string::npos) << out;
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(fs::is_empty(home.saves()));
}

}  // namespace
}  // namespace marrowick
