// A copy-back never commits a file the game was still writing: it copies a
// live folder that did not change while it was read, or nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "slots/swap.h"
#include "support/slow_writer.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"

using namespace std::chrono_literals;

namespace marrowick {
namespace {

TEST(StableCopyBack, NeverCommitsAFileThatWasBeingWritten) {
    test::TempHome h(false);
    const LauncherValues v = h.values();
    test::make_generation_zero_slot(h.saves() / "A", "A");
    test::make_generation_zero_slot(h.live(), "A");
    test::write_file(h.live() / "file0", "Frisk\n2\n");

    int saved = 0;
    int given_up = 0;
    {
        test::SlowWriter writer(h.live() / "undertale.ini");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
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
                EXPECT_NE(out.find("the live save folder changed while it was copied"),
                          std::string::npos)
                    << out;
                EXPECT_EQ(in_slot, test::SlowWriter::whole(0)) << "the slot changed all the same";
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

}  // namespace
}  // namespace marrowick
