// Two launcher homes on one system drive share one live save folder (one Wine
// prefix): each copies back only what it swapped in itself.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/paths.h"
#include "platform/system.h"
#include "slots/history.h"
#include "slots/home_id.h"
#include "slots/live_recovery.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "slots/sync_record.h"
#include "support/marked_save.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

const auto noon = std::chrono::system_clock::from_time_t(1767268800);

// Homes A and B, each started once, with a slot "Frisk" of their own.
struct TwoHomes {
    TempDir root;
    LauncherValues a = home("a");
    LauncherValues b = home("b");

    TwoHomes() {
        make_marked_save(slot(a), "Frisk", "a\n");
        make_marked_save(slot(b), "Frisk", "b\n");
    }
    LauncherValues home(const char* name) const {
        LauncherValues v = without_quiet_time(make_launcher_values(
            (root.path() / "drive").string(), root.path() / name, platform::login_name()));
        TraceTap quiet;
        verification(v);
        keep_home_id(v);
        return v;
    }
    static fs::path slot(const LauncherValues& v, const char* name = "Frisk") {
        return slot_folder(v, name);
    }
    const fs::path& live() const { return a.save_appdata_local; }
};

CopyBack quiet_copy_back(const LauncherValues& v, std::string* out = nullptr) {
    TraceTap tap;
    CopyBack result = copy_back(v, noon);
    if (out) *out = tap.out();
    return result;
}

TEST(HomeSharing, AHomeCopiesNothingFromALiveFolderAnotherHomeSwappedIn) {
    TwoHomes h;
    ASSERT_EQ(h.live(), h.b.save_appdata_local);
    // B ran Frisk before and left it so: start-up would copy newer live progress into it.
    {
        TraceTap quiet;
        swap_slot_into_live(h.b, "Frisk");
    }
    record_sync(h.b, "Frisk");
    {
        TraceTap quiet;
        swap_slot_into_live(h.a, "Frisk");
    }
    write_file(h.live() / "file0", "a, later\n");
    fs::remove_all(TwoHomes::slot(h.b));  // and a slot B lacks is not made either

    for (const bool b_has_the_slot : {false, true}) {
        SCOPED_TRACE(b_has_the_slot);
        if (b_has_the_slot) make_marked_save(TwoHomes::slot(h.b), "Frisk", "b\n");
        if (b_has_the_slot) record_sync(h.b, "Frisk");
        std::string out;
        const CopyBack refused = quiet_copy_back(h.b, &out);
        ASSERT_TRUE(refused.elsewhere);
        EXPECT_EQ(refused.elsewhere->id, read_home_id(h.a.var_launcher_path));
        EXPECT_EQ(refused.elsewhere->folder, platform::utf8(h.a.var_launcher_path));
        EXPECT_FALSE(refused.slot);
        EXPECT_FALSE(refused.saved);
        EXPECT_NE(out.find("the live save folder belongs to Marrowick in " +
                           platform::utf8(h.a.var_launcher_path)),
                  std::string::npos)
            << out;
        EXPECT_EQ(live_home_elsewhere(h.b), refused.elsewhere);
        {
            TraceTap quiet;
            EXPECT_FALSE(recover_live_progress(h.b, noon));
        }
        if (b_has_the_slot) {
            EXPECT_EQ(read_file(TwoHomes::slot(h.b) / "file0"), "b\n");
            EXPECT_TRUE(list_snapshots(h.b, "Frisk").empty());
        } else {
            EXPECT_FALSE(fs::exists(TwoHomes::slot(h.b)));
        }
    }

    // A's own copy-back goes on as ever.
    EXPECT_FALSE(live_home_elsewhere(h.a));
    EXPECT_TRUE(quiet_copy_back(h.a).saved);
    EXPECT_EQ(read_file(TwoHomes::slot(h.a) / "file0"), "a, later\n");
}

TEST(HomeSharing, RunInTheOtherHomeKeepsWhatItFindsAndTakesTheLiveFolderOver) {
    TwoHomes h;
    {
        TraceTap quiet;
        swap_slot_into_live(h.a, "Frisk");
    }
    write_file(h.live() / "file0", "a, later\n");

    // B's Run: what no slot of B holds is kept in B, then B's Frisk goes in.
    std::optional<std::string> kept;
    {
        TraceTap quiet;
        EXPECT_FALSE(recover_live_progress(h.b, noon));
        kept = keep_unsaved_live(h.b, noon);
        swap_slot_into_live(h.b, "Frisk");
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_file(slot_folder(h.b, *kept) / "file0"), "a, later\n");
    EXPECT_EQ(read_marker(slot_folder(h.b, *kept)), *kept);
    EXPECT_FALSE(read_marker_home(slot_folder(h.b, *kept)));

    write_file(h.live() / "file0", "b, later\n");
    EXPECT_TRUE(quiet_copy_back(h.a).elsewhere);
    EXPECT_EQ(read_file(TwoHomes::slot(h.a) / "file0"), "a\n");
    EXPECT_TRUE(quiet_copy_back(h.b).saved);
    EXPECT_EQ(read_file(TwoHomes::slot(h.b) / "file0"), "b, later\n");
}

TEST(HomeSharing, AMarkerWithoutAHomeIsCopiedBackByEitherHome) {
    TwoHomes h;
    // As earlier builds and hand-made slots leave it.
    make_marked_save(h.live(), "Frisk", "live\n");
    EXPECT_FALSE(live_home_elsewhere(h.a));
    EXPECT_FALSE(live_home_elsewhere(h.b));
    EXPECT_TRUE(quiet_copy_back(h.b).saved);
    EXPECT_EQ(read_file(TwoHomes::slot(h.b) / "file0"), "live\n");
    EXPECT_TRUE(quiet_copy_back(h.a).saved);
    EXPECT_EQ(read_file(TwoHomes::slot(h.a) / "file0"), "live\n");
}

TEST(HomeSharing, ASlotCopiedFromAnotherHomeIsThisHomesOnceRunHere) {
    TwoHomes h;
    {
        TraceTap quiet;
        swap_slot_into_live(h.a, "Frisk");
    }
    write_file(h.live() / "file0", "a, later\n");
    ASSERT_TRUE(quiet_copy_back(h.a).saved);
    ASSERT_EQ(read_marker_home(TwoHomes::slot(h.a))->id, read_home_id(h.a.var_launcher_path));

    // The player copies A's slot into B, beside B's own.
    fs::copy(TwoHomes::slot(h.a), TwoHomes::slot(h.b, "From A"), fs::copy_options::recursive);
    {
        TraceTap quiet;
        swap_slot_into_live(h.b, "From A");
    }
    const MarkerHome b = this_home(h.b);
    EXPECT_EQ(read_marker(h.live()), "From A");
    EXPECT_EQ(read_marker_home(h.live()), b);
    EXPECT_EQ(read_marker_home(TwoHomes::slot(h.b, "From A")), b);

    // Right after the Run the first copy-back finds nothing new: no snapshot.
    const CopyBack first = quiet_copy_back(h.b);
    EXPECT_TRUE(first.saved);
    EXPECT_FALSE(first.snapshot);
    write_file(h.live() / "file0", "b, later\n");
    EXPECT_TRUE(quiet_copy_back(h.b).saved);
    EXPECT_EQ(read_file(TwoHomes::slot(h.b, "From A") / "file0"), "b, later\n");
    EXPECT_TRUE(quiet_copy_back(h.a).elsewhere);
    EXPECT_EQ(read_file(TwoHomes::slot(h.a) / "file0"), "a, later\n");
}

TEST(HomeSharing, WhichRecordedHomeIsAnotherOne) {
    TempDir root;
    const fs::path here = root.path() / "here";
    const fs::path copy = root.path() / "copy";
    const LauncherValues v =
        make_launcher_values((root.path() / "drive").string(), here, platform::login_name());
    fs::create_directories(here);
    keep_home_id(v);
    const std::string id = *read_home_id(here);
    fs::create_directories(copy);
    fs::copy_file(here / home_id_file_name, copy / home_id_file_name);
    const std::string other_id(32, 'e');
    const std::string here_text = platform::utf8(here);
    struct Case {
        const char* what;
        MarkerHome recorded;
        bool other;
    };
    const Case cases[] = {
        {"this home", {id, here_text}, false},
        {"this home, its folder unknown", {id, ""}, false},
        {"another home", {other_id, platform::utf8(root.path() / "there")}, true},
        {"another home, its folder unknown", {other_id, ""}, true},
        // The id moves with the home folder.
        {"this home before it was moved here", {id, platform::utf8(root.path() / "gone")}, false},
        {"a copy of this home that still holds the id", {id, platform::utf8(copy)}, true},
        // The id file was lost and made anew: the folder still says it.
        {"this home before its id was made anew", {other_id, here_text}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_other_home(v, c.recorded), c.other) << c.what;

    // A home that has no id yet swapped nothing in with one.
    const LauncherValues fresh = make_launcher_values(
        (root.path() / "drive").string(), root.path() / "fresh", platform::login_name());
    EXPECT_TRUE(is_other_home(fresh, {id, here_text}));
    EXPECT_EQ(this_home(fresh).id, "");
}

TEST(HomeSharing, AHomeIdIsMadeOnceAndKept) {
    TempDir root;
    const LauncherValues v =
        make_launcher_values((root.path() / "drive").string(), root.path(), platform::login_name());
    EXPECT_FALSE(read_home_id(root.path()));
    keep_home_id(v);
    const std::optional<std::string> id = read_home_id(root.path());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
    keep_home_id(v);
    EXPECT_EQ(read_home_id(root.path()), id);
    // A file that holds no id is replaced by a new one.
    write_file(root.path() / home_id_file_name, "not an id\n");
    EXPECT_FALSE(read_home_id(root.path()));
    keep_home_id(v);
    ASSERT_TRUE(read_home_id(root.path()));
    EXPECT_NE(read_home_id(root.path()), id);
}

}  // namespace
