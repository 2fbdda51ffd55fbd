// Links and special files where the launcher expects plain folders and files:
// nothing outside is read, written or deleted, and no layout leads to
// deleting the only copy of a save.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>

#include "platform/system.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/marked_save.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

void run(const LauncherValues& v, const std::string& slot) {
    keep_unsaved_live(v, std::chrono::system_clock::now());
    swap_slot_into_live(v, slot);
}

#ifndef _WIN32
TreeSnapshot without_marker(TreeSnapshot s) {
    s.erase(marker_file_name);
    return s;
}
#endif

struct Layout {
    const char* name;
    // Builds the layout under the home's parent folder, where "outside" holds
    // what belongs to nobody, and may move the launcher's folders.
    std::function<void(const TempHome&, LauncherValues&)> make;
    std::function<void(const LauncherValues&)> act;
    // A part of the refusal's message, or nothing when the operation succeeds.
    const char* refusal;
    // For an operation that succeeds: what it must leave.
    std::function<void(const TempHome&, const LauncherValues&)> check = {};
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

fs::path outside(const TempHome& h) {
    return h.home().parent_path() / "outside";
}

#ifndef _WIN32
void live_is_link_to(const TempHome& h, const fs::path& target) {
    fs::remove_all(h.live());
    fs::create_directories(h.live().parent_path());
    fs::create_directory_symlink(target, h.live());
}
#endif

std::vector<Layout> layouts() {
    return {
#ifndef _WIN32  // Wine cannot make symbolic links.
        {"LiveIsALinkToAFolderOutside",
         [](const TempHome& h, LauncherValues&) { live_is_link_to(h, outside(h)); },
         [](const LauncherValues& v) { run(v, "B"); }, "is a symbolic link"},
        {"LiveIsALinkToASlotRun",
         [](const TempHome& h, LauncherValues&) { live_is_link_to(h, h.saves() / "A"); },
         [](const LauncherValues& v) { run(v, "B"); }, "is a symbolic link"},
        {"LiveIsALinkToASlotCopyBack",
         [](const TempHome& h, LauncherValues&) { live_is_link_to(h, h.saves() / "A"); },
         [](const LauncherValues& v) { copy_back(v); }, "is a symbolic link"},
        {"SlotIsALinkToTheLiveFolder",
         [](const TempHome& h, LauncherValues&) {
             fs::remove_all(h.saves() / "B");
             fs::create_directory_symlink(h.live(), h.saves() / "B");
         },
         [](const LauncherValues& v) { swap_slot_into_live(v, "B"); }, "is not a folder"},
        {"MarkerNamesASlotThatIsALinkToTheLiveFolder",
         [](const TempHome& h, LauncherValues&) {
             fs::remove_all(h.saves() / "B");
             fs::create_directory_symlink(h.live(), h.saves() / "B");
             write_new_marker(h.live(), "B");
         },
         [](const LauncherValues& v) { copy_back(v); }, "is not a folder"},
        {"MarkerNamesASlotThatIsALinkOutside",
         [](const TempHome& h, LauncherValues&) {
             fs::remove_all(h.saves() / "B");
             fs::create_directory_symlink(outside(h), h.saves() / "B");
             write_new_marker(h.live(), "B");
         },
         [](const LauncherValues& v) { copy_back(v); }, "is not a folder"},
#endif
        {"LiveFolderInsideASlot",
         [](const TempHome& h, LauncherValues& v) {
             v = make_launcher_values((h.saves() / "A" / "drive").string(), h.home(),
                                      platform::login_name());
             make_marked_save(v.save_appdata_local, "A", "nested\n");
         },
         [](const LauncherValues& v) { run(v, "A"); }, "lie inside one another"},
        {"SavesFolderInsideTheLiveFolder",
         [](const TempHome& h, LauncherValues& v) {
             v = make_launcher_values(h.drive().string(), h.live() / "home",
                                      platform::login_name());
             make_marked_save(v.Launcher_save_dir / "A", "A", "nested\n");
         },
         [](const LauncherValues& v) { copy_back(v); }, "lie inside one another"},
#ifndef _WIN32  // Wine cannot make symbolic links, Windows has no FIFOs.
        // Links and a FIFO in a slot are no save data: the live folder gets
        // neither them nor what they name.
        {"SlotHoldsLinksAndAFifo",
         [](const TempHome& h, LauncherValues&) {
             make_tree(h.saves() / "B",
                       {symlink_to("doc", "/usr/share/doc"),
                        symlink_to("file9", (outside(h) / "secret").string()), fifo("pipe")});
         },
         [](const LauncherValues& v) { swap_slot_into_live(v, "B"); }, nullptr,
         [](const TempHome& h, const LauncherValues& v) {
             for (const char* name : {"doc", "file9", "pipe"})
                 EXPECT_FALSE(fs::exists(fs::symlink_status(v.save_appdata_local / name))) << name;
             EXPECT_EQ(read_file(v.save_appdata_local / "file0"), "b\n");
             EXPECT_TRUE(fs::is_symlink(h.saves() / "B" / "doc"));
         }},
        // Emptying the live folder removes its links, not what they name.
        {"LiveHoldsLinksOutside",
         [](const TempHome& h, LauncherValues&) {
             make_tree(h.live(), {symlink_to("out", outside(h).string()),
                                  symlink_to("f", (outside(h) / "secret").string())});
         },
         [](const LauncherValues& v) { run(v, "B"); }, nullptr,
         [](const TempHome& h, const LauncherValues& v) {
             EXPECT_EQ(without_marker(snapshot(v.save_appdata_local)),
                       without_marker(snapshot(h.saves() / "B")));
         }},
        // A link in the live folder to another slot copies nothing of it.
        {"LiveHoldsALinkToAnotherSlot",
         [](const TempHome& h, LauncherValues&) {
             fs::create_directory_symlink(h.saves() / "B", h.live() / "sub");
             write_file(h.live() / "file0", "a, further on\n");
         },
         [](const LauncherValues& v) { copy_back(v); }, nullptr,
         [](const TempHome& h, const LauncherValues&) {
             EXPECT_FALSE(fs::exists(fs::symlink_status(h.saves() / "A" / "sub")));
             EXPECT_EQ(read_file(h.saves() / "A" / "file0"), "a, further on\n");
         }},
#endif
    };
}

class LinkLayouts : public testing::TestWithParam<Layout> {};

TEST_P(LinkLayouts, NothingOutsideIsTouchedAndNoSaveIsLost) {
    const Layout& c = GetParam();
    TempHome h(false);
    LauncherValues v = h.values();
    make_tree(outside(h), {file("secret", "not a save"), dir("deep"), file("deep/x", "x")});
    make_marked_save(h.saves() / "A", "A", "a\n");
    make_marked_save(h.saves() / "B", "B", "b\n");
    make_marked_save(h.live(), "A", "a, played on\n");
    c.make(h, v);
    const fs::path everything = h.home().parent_path();
    const TreeSnapshot outside_before = snapshot(outside(h));
    const TreeSnapshot before = snapshot(everything);

    test::TraceTap quiet;
    std::string failure;
    try {
        c.act(v);
    } catch (const std::exception& e) {
        failure = e.what();
    }

    EXPECT_EQ(snapshot(outside(h)), outside_before);
    if (c.refusal) {
        EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
        EXPECT_NE(failure.find("nothing"), std::string::npos) << failure;
        EXPECT_EQ(snapshot(everything), before);
        return;
    }
    EXPECT_EQ(failure, "");
    c.check(h, v);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LinkLayouts, testing::ValuesIn(layouts()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

#ifndef _WIN32  // Windows has no FIFOs.
// A FIFO where the marker is expected is refused at once, not waited on.
TEST(SpecialFiles, AFifoMarkerIsRefusedWithoutBlocking) {
    TempHome h(false);
    const LauncherValues v = h.values();
    make_marked_save(h.saves() / "A", "A", "a\n");
    fs::create_directories(h.live());
    ASSERT_EQ(::mkfifo((h.live() / marker_file_name).c_str(), 0644), 0);
    const TreeSnapshot before = snapshot(h.home().parent_path());
    test::TraceTap quiet;
    try {
        copy_back(v);
        ADD_FAILURE() << "a FIFO was read as a marker";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("a FIFO, not a regular file"), std::string::npos)
            << e.what();
    }
    // Nothing to keep either: a FIFO holds no save.
    const auto kept = keep_unsaved_live(v, std::chrono::system_clock::now());
    EXPECT_FALSE(kept.has_value());
    EXPECT_EQ(snapshot(h.home().parent_path()), before);
}
#endif

}  // namespace
