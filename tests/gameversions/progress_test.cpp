#include "gameversions/progress.h"

#include <gtest/gtest.h>

namespace marrowick {
namespace {

TEST(ProgressView, RoundsHalvesToEvenOnTheBarAndInTheTitle) {
    struct Case {
        std::uint64_t downloaded;
        std::uint64_t max_length;
        int bar;
        const char* title;
    };
    const Case cases[] = {
        {101, 200, 50, "Chargement 50.5%"},
        {103, 200, 52, "Chargement 51.5%"},
        {0, 5, 0, "Chargement 0.0%"},
        {5, 5, 100, "Chargement 100.0%"},
        {1, 3, 33, "Chargement 33.3%"},
        {2, 3, 67, "Chargement 66.7%"},
        {1, 8, 12, "Chargement 12.5%"},
        {3, 8, 38, "Chargement 37.5%"},
        {1, 400, 0, "Chargement 0.2%"},  // 0.25 exactly: the even neighbour
        {3, 400, 1, "Chargement 0.8%"},  // 0.75 exactly
        {9995, 10000, 100, "Chargement 100.0%"},
        // Past 4 GiB the counts must not wrap.
        {5'000'000'000, 10'000'000'000, 50, "Chargement 50.0%"},
        {81920, 150'000'000, 0, "Chargement 0.1%"},
    };
    for (const Case& c : cases) {
        const ProgressView v = progress_view(c.downloaded, c.max_length);
        EXPECT_EQ(v.bar, c.bar) << c.downloaded << "/" << c.max_length;
        EXPECT_EQ(v.title, c.title) << c.downloaded << "/" << c.max_length;
    }
}

TEST(ProgressSlot, AsksForOnePostAtATimeAndHandsOverTheLatest) {
    ProgressSlot slot;
    // What the window shows at first needs no post.
    EXPECT_FALSE(slot.offer(ProgressView{}));

    const ProgressView a = progress_view(1, 4);
    const ProgressView b = progress_view(2, 4);
    const ProgressView c = progress_view(3, 4);
    EXPECT_TRUE(slot.offer(a));
    EXPECT_FALSE(slot.offer(a));  // unchanged
    EXPECT_FALSE(slot.offer(b));  // one post is already on its way
    EXPECT_FALSE(slot.offer(c));
    EXPECT_EQ(slot.take(), c);  // the waiting post shows the latest

    EXPECT_FALSE(slot.offer(c));  // already shown
    EXPECT_TRUE(slot.offer(progress_view(4, 4)));
    EXPECT_EQ(slot.take(), progress_view(4, 4));
}

}  // namespace
}  // namespace marrowick
