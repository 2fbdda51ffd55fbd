// A copy-back never commits a file the game was still writing, nor one file
// of a save beside the other of the save before: it copies a live folder that
// was still and stayed so while it was read, or nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "slots/swap.h"
#include "support/slow_writer.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace marrowick {
namespace {

bool refused_as_unfinished(const std::string& traces) {
    return traces.find("the game is still writing the live save folder") != std::string::npos ||
           traces.find("the live save folder changed while it was copied") != std::string::npos;
}

TEST(StableCopyBack, NeverCommitsAFileThatWasBeingWritten) {
    test::TempHome h(false);
    // No quiet time: what keeps the copy from a file under way is that the
    // writer holds it open, which no load on the machine changes.
    const LauncherValues v = h.values();
    test::make_generation_zero_slot(h.saves() / "A", "A");
    test::make_generation_zero_slot(h.live(), "A");
    test::write_file(h.live() / "file0", "Frisk\n2\n");

    int saved = 0;
    int given_up = 0;
    {
        test::SlowWriter writer(h.live() / "undertale.ini");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((writer.generations() < 4 || given_up < 5) &&
               std::chrono::steady_clock::now() < deadline) {
            test::TraceTap tap;
            const CopyBack result = copy_back(v);
            const std::string out = tap.out();
            ASSERT_EQ(result.slot, "A");
            const std::string in_slot = test::read_file(h.saves() / "A" / "undertale.ini");
            ASSERT_TRUE(test::SlowWriter::is_whole(in_slot))
                << "a half-written file was saved: " << in_slot;
            if (result.saved) {
                ++saved;
            } else {
                ++given_up;
                EXPECT_TRUE(refused_as_unfinished(out)) << out;
                if (saved == 0) {
                    EXPECT_EQ(in_slot, test::SlowWriter::whole(0))
                        << "the slot changed all the same";
                }
            }
        }
    }
    EXPECT_GE(given_up, 5) << "the copy-back never found the file being written";

    // Once the game has finished, the next try saves its last whole file.
    test::TraceTap quiet;
    const CopyBack result = copy_back(v);
    EXPECT_TRUE(result.saved);
    const std::string last = test::read_file(h.live() / "undertale.ini");
    EXPECT_TRUE(test::SlowWriter::is_whole(last)) << last;
    EXPECT_EQ(test::read_file(h.saves() / "A" / "undertale.ini"), last);
    EXPECT_EQ(test::read_file(h.saves() / "A" / "file0"), "Frisk\n2\n");
}

// One save of the game: its number in both files, each ending with it too,
// so that a half-written file or a mix of two saves shows.
std::string file0_of(int save) {
    return "Frisk\n" + std::to_string(save) + "\n" + std::string(2000, '.') + "\nend " +
           std::to_string(save) + "\n";
}
std::string ini_of(int save) {
    return "[General]\r\nName=\"Frisk\"\r\nSave=\"" + std::to_string(save) + "\"\r\n;" +
           std::string(2000, '.') + "\r\nEnd=\"" + std::to_string(save) + "\"\r\n";
}

void write_save(const fs::path& folder, int save) {
    test::write_file(folder / "file0", file0_of(save));
    test::write_file(folder / "undertale.ini", ini_of(save));
}

// Until the live folder is still under the launcher's own quiet time.
bool wait_until_still(const LauncherValues& v) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (live_still_in(v).count() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Midway {
    const char* name;
    // The quiet time the copy-back is tried with while the game is midway;
    // nothing when the game has finished by then.
    std::optional<std::chrono::milliseconds> quiet;
    // Leaves the live folder as the game has it midway through save 2; what
    // it returns finishes the save.
    std::function<std::function<void()>(const fs::path& live)> start;
};

// The game midway through a save: the copy-back takes nothing, and once the
// game has finished, it takes the whole save.
TEST(StableCopyBack, TakesASaveOnlyOnceTheGameHasFinishedIt) {
    const Midway cases[] = {
        // Held open half-written: even with no quiet time at all, and however
        // long the game pauses there, nothing is taken.
        {"file0 open and half-written", 0ms,
         [](const fs::path& live) -> std::function<void()> {
             auto out = std::make_shared<std::ofstream>(live / "file0",
                                                        std::ios::binary | std::ios::trunc);
             const std::string whole = file0_of(2);
             *out << whole.substr(0, whole.size() / 2) << std::flush;
             return [out, whole, live] {
                 *out << whole.substr(whole.size() / 2);
                 out->close();
                 test::write_file(live / "undertale.ini", ini_of(2));
             };
         }},
        // Between its two files, when no file is open: the quiet time (here
        // longer than any load could stretch the pause) keeps the new file0
        // from going with the old settings.
        {"file0 written, undertale.ini not yet", 1h,
         [](const fs::path& live) -> std::function<void()> {
             test::write_file(live / "file0", file0_of(2));
             return [live] { test::write_file(live / "undertale.ini", ini_of(2)); };
         }},
        // Both files written and closed: nothing to wait for but the quiet time.
        {"both files written and closed", std::nullopt,
         [](const fs::path& live) -> std::function<void()> {
             write_save(live, 2);
             return [] {};
         }},
    };
    for (const Midway& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome h(false);
        LauncherValues v = h.still_values();
        write_save(h.saves() / "A", 1);
        write_new_marker(h.saves() / "A", "A");
        fs::create_directories(h.live());
        write_save(h.live(), 1);
        write_new_marker(h.live(), "A");

        const std::function<void()> finish = c.start(h.live());
        if (c.quiet) {
            v.live_quiet_time = *c.quiet;
            {
                test::TraceTap tap;
                const CopyBack midway = copy_back(v);
                EXPECT_FALSE(midway.saved);
                EXPECT_TRUE(refused_as_unfinished(tap.out())) << tap.out();
            }
            EXPECT_EQ(test::read_file(h.saves() / "A" / "file0"), file0_of(1));
            EXPECT_EQ(test::read_file(h.saves() / "A" / "undertale.ini"), ini_of(1));
        }

        finish();
        v.live_quiet_time = h.still_values().live_quiet_time;
        ASSERT_TRUE(wait_until_still(v));
        test::TraceTap tap;
        EXPECT_TRUE(copy_back(v).saved) << tap.out();
        EXPECT_EQ(test::read_file(h.saves() / "A" / "file0"), file0_of(2));
        EXPECT_EQ(test::read_file(h.saves() / "A" / "undertale.ini"), ini_of(2));
    }
}

}  // namespace
}  // namespace marrowick
