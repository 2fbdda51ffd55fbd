#include "slots/swap.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <set>

#include "platform/files.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"
#include "support/zone_guard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// A save as the game leaves it, with the marker naming `slot`.
void make_save(const fs::path& folder, const std::string& slot) {
    // Every save starts with the same bytes whatever the slot, so a test that needs to tell two
    // slots apart must rewrite a file afterwards.
    make_tree(folder, {dir("", 0755), file("file0", "Frisk\n7\n"), file("file9", "Frisk\n7\n"),
                       file("undertale.ini", "[General]\nRoom=\"236.000000\"\n")});
    // The marker's name is passed separately from the folder, which lets a test build folder "B"
    // with a marker that says "A".
    write_new_marker(folder, slot);
}

// A marker as anyone could write it by hand, whatever the name.
void write_raw_marker(const fs::path& folder, const std::string& name) {
    write_file(folder / marker_file_name, "[Info]\r\nname = " + name + "\r\n\r\n");
}

// Works on its own copy, so the caller's snapshot stays whole. Erasing a marker that is not there
// changes nothing, which lets folders without one go through the same comparison.
TreeSnapshot without_marker(TreeSnapshot snap) {
    snap.erase(marker_file_name);
    return snap;
}

// ---- swap ----

TEST(Swap, LiveTakesExactlyTheSlotContent) {
    TempHome h(false);
    const LauncherValues v = h.values();
    // One file that the slot also has, one that it lacks and one in a subfolder: a swap that
    // merely merged would leave the last two behind.
    make_tree(h.live(), {file("file0", "old"), file("only_live", "x"), file("sub/y", "y")});
    make_save(h.saves() / "A", "A");
    // Adds to the save already made, so that the swap also has to create a subfolder that the live
    // folder lacks.
    make_tree(h.saves() / "A", {file("deep/file8", "late")});

    test::TraceTap tap;
    swap_slot_into_live(v, "A");
    const std::string out = tap.out();

    // Equality of the whole trees proves both directions: deep/file8 has arrived, and only_live
    // and sub/y are gone.
    EXPECT_EQ(snapshot(h.live()), snapshot(h.saves() / "A"));
    EXPECT_EQ(read_marker(h.live()), "A");
    // The trace is compared to the letter, spelling included, so any change to the wording in the
    // launcher has to be made here too.
    EXPECT_EQ(out, h.live().string() + "\ncopie de la save selectioner dans le LOCAL UNDERTALE\n");
}

TEST(Swap, TheLiveMarkerNamesTheSlotSwappedInWhateverItsOwnMarkerSays) {
    // "B" kept the marker of its old name, "A", after a rename cut short; a
    // new "A" holds other progress.
    TempHome h(false);
    const LauncherValues v = h.values();
    // An empty live folder is enough, but it has to exist: a swap throws when it is missing.
    fs::create_directories(h.live());
    make_save(h.saves() / "B", "A");
    make_save(h.saves() / "A", "A");
    // Makes the two slots differ although both markers say "A"; otherwise progress written to the
    // wrong slot could go unnoticed.
    write_file(h.saves() / "A" / "file0", "Frisk\nA's own\n");
    const TreeSnapshot a_before = snapshot(h.saves() / "A");

    test::TraceTap quiet;
    swap_slot_into_live(v, "B");
    // The marker copied from the slot says "A", so the swap must set the live marker from the name
    // it was given, not from the slot's content.
    EXPECT_EQ(read_marker(h.live()), "B");
    write_file(h.live() / "file0", "Frisk\nplayed B\n");
    // Here the marker matters: had it stayed "A", this copy-back would have written B's progress
    // over file0 of slot "A".
    EXPECT_EQ(copy_back(v).slot, "B");
    EXPECT_EQ(read_file(h.saves() / "B" / "file0"), "Frisk\nplayed B\n");
    EXPECT_EQ(snapshot(h.saves() / "A"), a_before);
}

TEST(Swap, VanishedLiveFolderThrowsAndCreatesNothing) {
    TempHome h(false);
    const LauncherValues v = h.values();
    make_save(h.saves() / "A", "A");
    // Taken with no live folder in place, so that even an empty folder created by the failed swap
    // would show as a difference.
    const TreeSnapshot drive_before = snapshot(h.drive());

    test::TraceTap tap;
    EXPECT_THROW(swap_slot_into_live(v, "A"), std::runtime_error);
    const std::string out = tap.out();

    EXPECT_FALSE(fs::exists(h.live()));
    EXPECT_EQ(snapshot(h.drive()), drive_before);
    // The failure comes before the first trace line, so the output never announces a swap that did
    // not happen.
    EXPECT_EQ(out, "");
}

// ---- copy-back ----

std::string copy_back_head(const TempHome& h) {
    // The lines traced before the marker's content decides anything. Both the successful copy and
    // the one without a marker begin with them, and each test appends its own ending.
    return "saving..\nDossier LOCAL UNDERTALE: " + h.live().string() +
           "\nles Save du Launcher se trouve a " + h.saves().string() +
           "\nrecherche du nom de la save dans le fichier Marrowick.ini\n";
}

TEST(CopyBack, CopiesIntoTheSlotTheMarkerNamesCreatingIt) {
    TempHome h(false);
    const LauncherValues v = h.values();
    // The live folder came from folder "A", but its marker names "B".
    make_save(h.saves() / "A", "B");
    // No folder "B" exists at this point, so the copy-back has to create it from the marker's name
    // alone.
    make_save(h.live(), "B");
    write_file(h.live() / "file0", "Frisk\n8\n");
    const TreeSnapshot a_before = snapshot(h.saves() / "A");

    test::TraceTap tap;
    const CopyBack result = copy_back(v);
    const std::string out = tap.out();

    EXPECT_EQ(result.slot, "B");
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(out, copy_back_head(h) +
                       "sauvegarde la save de LOCAL UNDERTALE au Laucher\ncopie\n"
                       "sauvegarde dans LOCAL UNDERTALE (B)\n");
    // Full equality holds because the slot is new. In a slot that already existed, files missing
    // from the live folder would remain.
    EXPECT_EQ(snapshot(h.saves() / "B"), snapshot(h.live()));
    EXPECT_EQ(snapshot(h.saves() / "A"), a_before);
}

// Copying back merges, unlike a swap: file8, which the live folder lacks, stays in the slot, while
// file0 takes the live content. A live folder that has lost a file therefore does not delete it
// from the slot.
TEST(CopyBack, FilesOnlyInTheSlotSurvive) {
    TempHome h(false);
    const LauncherValues v = h.values();
    make_save(h.saves() / "A", "A");
    write_file(h.saves() / "A" / "file8", "late");
    make_save(h.live(), "A");
    write_file(h.live() / "file0", "Frisk\n9\n");

    test::TraceTap quiet;
    const CopyBack result = copy_back(v);

    EXPECT_EQ(result.slot, "A");
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(read_file(h.saves() / "A" / "file8"), "late");
    EXPECT_EQ(read_file(h.saves() / "A" / "file0"), "Frisk\n9\n");
}

TEST(CopyBack, WithoutMarkerTracesAndCopiesNothing) {
    TempHome h(false);
    const LauncherValues v = h.values();
    // Without a marker nothing says which slot the progress belongs to. Slot "A" is the only one
    // there, and still must not be guessed.
    make_tree(h.live(), {file("file0", "Frisk\n1\n")});
    make_save(h.saves() / "A", "A");
    const TreeSnapshot saves_before = snapshot(h.saves());

    test::TraceTap tap;
    const CopyBack result = copy_back(v);
    const std::string out = tap.out();

    // A missing marker is an ordinary result, with no slot and nothing saved; a marker with an
    // unusable name throws instead.
    EXPECT_EQ(result.slot, std::nullopt);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(out, copy_back_head(h) +
                       "Fichier .ini pas ouvert :" + (h.live() / marker_file_name).string() + "\n");
    EXPECT_EQ(snapshot(h.saves()), saves_before);
}

class CopyBackUnsafeName : public testing::TestWithParam<std::string> {};

TEST_P(CopyBackUnsafeName, ThrowsAndWritesNothing) {
    TempHome h(false);
    const LauncherValues v = h.values();
    // Gives names that lead back to "A" something to damage: "A/." is the slot folder itself, and
    // Windows drops the final dot of "A.".
    make_save(h.saves() / "A", "A");
    make_save(h.live(), "A");
    // Replaces the marker that make_save wrote, so the bad name reaches copy_back through the
    // file, as it would in real use.
    write_raw_marker(h.live(), GetParam());
    // Everything the test owns: home (with the saves) and the drive.
    const fs::path all = h.home().parent_path();
    // The snapshot reaches above the saves folder because a name such as ".." would send the files
    // outside it, where a snapshot of the saves alone would miss them.
    const TreeSnapshot before = snapshot(all);

    {
        test::TraceTap quiet;
        EXPECT_THROW(copy_back(v), std::runtime_error);
    }

    EXPECT_EQ(snapshot(all), before);
}

// ".." followed by a NUL would reach the launcher home if the path were cut at
// the NUL; " A" would read back as "A" and overwrite that slot.
std::vector<std::string> unsafe_marker_names() {
    std::vector<std::string> names = {"..",
                                      "a/b",
                                      "",
                                      ".",
                                      "A/.",
                                      "a\\b",
                                      "A\x7f",
                                      "\xff\xfe",
                                      std::string("..\0", 3),
                                      std::string("A\0x", 3)};
#ifdef _WIN32
    // Windows would reach "A" for "A.", and a stream of "x" for "x:y".
    names.insert(names.end(), {"A.", "x:y"});
#endif
    return names;
}
INSTANTIATE_TEST_SUITE_P(Names, CopyBackUnsafeName, testing::ValuesIn(unsafe_marker_names()));

#ifndef _WIN32  // Windows itself reaches other folders for these names.
// Slots made by hand or by an earlier build under names the rule no longer
// allows: swapped in and saved back whole, into themselves.
TEST(CopyBackExistingName, AFolderOfANameNoLongerAllowedSwapsAndSavesIntoItself) {
    for (const std::string name : {"Genocide?", "CON", "name.", "x:y"}) {
        SCOPED_TRACE(name);
        TempHome h(false);
        const LauncherValues v = h.values();
        make_save(h.saves() / "A", "A");
        fs::create_directories(h.live());
        make_tree(h.saves() / name, {file("file0", "Chara\n1\n")});
        write_raw_marker(h.saves() / name, name);
        const TreeSnapshot a_before = snapshot(h.saves() / "A");
        test::TraceTap quiet;

        swap_slot_into_live(v, name);
        EXPECT_EQ(read_marker(h.live()), name);
        write_file(h.live() / "file0", "Chara\n2\n");
        const CopyBack result = copy_back(v);

        EXPECT_EQ(result.slot, name);
        EXPECT_TRUE(result.saved);
        EXPECT_EQ(read_file(h.saves() / name / "file0"), "Chara\n2\n");
        EXPECT_EQ(read_marker(h.saves() / name), name);
        EXPECT_EQ(snapshot(h.saves() / "A"), a_before);
    }
}
#endif

// " A" reads back from a marker as "A": a live marker naming its save with
// blanks around it names no slot, and its save is kept as one of its own.
TEST(CopyBackExistingName, AMarkerWithBlanksAroundItsNameNeverWritesIntoTheTrimmedSlot) {
    for (const std::string raw : {"name =  A", "name = A ", "name=\tA"}) {
        SCOPED_TRACE(raw);
        TempHome h(false);
        const LauncherValues v = h.values();
        make_save(h.saves() / "A", "A");
        make_tree(h.live(), {file("file0", "Chara\n9\n")});
        write_file(h.live() / marker_file_name, "[Info]\r\n" + raw + "\r\n");
        const TreeSnapshot a_before = snapshot(h.saves() / "A");
        const std::string live_file0 = read_file(h.live() / "file0");

        std::optional<CopyBack> result;
        {
            test::TraceTap quiet;
            result = copy_back(v);
        }

        EXPECT_EQ(snapshot(h.saves() / "A"), a_before);
        ASSERT_TRUE(result->slot.has_value());
        EXPECT_NE(*result->slot, "A");
        EXPECT_EQ(read_file(h.saves() / *result->slot / "file0"), live_file0);
        EXPECT_EQ(read_marker(h.saves() / *result->slot), *result->slot);
        // The next save goes into that slot, still not into "A".
        EXPECT_EQ(read_marker(h.live()), *result->slot);
        write_file(h.live() / "file0", "Chara\n10\n");
        {
            test::TraceTap quiet;
            EXPECT_EQ(copy_back(v).slot, result->slot);
        }
        EXPECT_EQ(read_file(h.saves() / *result->slot / "file0"), "Chara\n10\n");
        EXPECT_EQ(snapshot(h.saves() / "A"), a_before);
    }
}

// ---- start-up after a crash ----

std::set<std::string> names_in(const fs::path& dir) {
    // A set, since the order in which a directory is listed is not specified. Subfolders are named
    // but not entered.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// What a crash leaves, under the names the launcher gives its own entries on
// this system: the live folder moved aside with the record of the move (where
// two names cannot be exchanged in one step), half-built folders beside the
// live folder and in the saves and versions folders, and a marker being
// rewritten in a slot.
TEST(CleanLeftovers, PutsBackWhatACrashMovedAsideAndRemovesTheRest) {
    TempHome h(false);
    const LauncherValues v = h.values();
    const fs::path local = h.live().parent_path();
    const std::string aside = platform::temporary_name("old");
    // The live folder itself is absent here; its content exists solely under the temporary name,
    // so deleting that entry as rubbish would lose the save.
    make_save(local / aside, "A");
    // The record holds two bare names, one to a line: first the live folder's, then the one it was
    // moved to. Both are relative to the folder that holds the record.
    write_file(local / platform::temporary_name("undo"),
               h.live().filename().string() + "\n" + aside + "\n");
    write_file(local / platform::temporary_name("new") / "file0", "half");
    make_save(h.saves() / "A", "A");
    const TreeSnapshot live_before = snapshot(local / aside);
    // Both snapshots precede the half-written marker added to slot "A" below, so they describe
    // what the clean-up has to restore.
    const TreeSnapshot slot_before = snapshot(h.saves() / "A");
    write_file(h.saves() / platform::temporary_name("new") / "file0", "half");
    write_file(h.saves() / "A" / platform::temporary_name("file"), "[Info]\r\nna");
    write_file(h.versions() / platform::temporary_name("old") / "UNDERTALE.exe", "x");

    test::TraceTap tap;
    const std::vector<fs::path> done = clean_leftovers(v);

    // Six temporary entries were laid out: the folder moved aside, the record and the half-built
    // folder beside the live one, one folder each in saves and versions, and the marker file
    // inside slot "A".
    EXPECT_EQ(done.size(), 6u) << tap.out();
    // Just the live folder may remain: the save must have been moved back rather than copied, and
    // its record removed.
    EXPECT_EQ(names_in(local), std::set<std::string>{h.live().filename().string()});
    EXPECT_EQ(snapshot(h.live()), live_before);
    EXPECT_EQ(names_in(h.saves()), std::set<std::string>{"A"});
    EXPECT_EQ(snapshot(h.saves() / "A"), slot_before);
    EXPECT_TRUE(fs::is_empty(h.versions()));
}

#ifndef _WIN32  // Wine cannot make symbolic links.
TEST(CleanLeftovers, CleansAVersionsFolderThatIsALinkToAnotherPlace) {
    TempHome h(false);
    const LauncherValues v = h.values();
    TempDir other_disk;
    // The path has to be free, because creating a link fails where something already exists.
    fs::remove_all(h.versions());
    fs::create_directory_symlink(other_disk.path(), h.versions());
    write_file(other_disk.path() / "v1.08" / "UNDERTALE.exe", "installed");
    // The leftover sits next to an installed version behind the link, so the clean-up must follow
    // the link to the folder and still pick by name what it removes.
    write_file(other_disk.path() / platform::temporary_name("unpacking") / "v1.09" / "data.win",
               "half extracted");

    test::TraceTap quiet;
    clean_leftovers(v);
    EXPECT_EQ(names_in(other_disk.path()), std::set<std::string>{"v1.08"});
}
#endif

// ---- never lose a save ----

struct KeepCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Changes the live folder or the saves folder; both start as slot "A"
    // with the live folder holding exactly what the slot holds.
    std::function<void(const fs::path& live, const fs::path& saves)> change;
    // True when a new slot is expected. False also demands that the saves folder stays as it was
    // and that nothing is traced.
    bool kept;
};

// The rule behind the table: a new slot is made when the live folder holds file content that no
// slot holds. Differences in times or markers, and entries without content, do not count.
std::vector<KeepCase> keep_cases() {
    return {
        {"Identical", [](const fs::path&, const fs::path&) {}, false},
        {"SlotHoldsMore",
         [](const fs::path&, const fs::path& saves) { write_file(saves / "A" / "file8", "late"); },
         false},
        {"OnlyTheMarkersDiffer",
         [](const fs::path&, const fs::path& saves) {
             // The name is still "A" and only the bytes differ, so comparing markers like save
             // files would wrongly count this as progress.
             write_file(saves / "A" / marker_file_name, "[Info]\nname=A\nnote=older\n");
         },
         false},
        {"OnlyTimesDiffer",
         [](const fs::path& live, const fs::path&) {
             fs::last_write_time(live / "file0", fs::file_time_type::clock::now() + 1h);
         },
         false},
        {"EmptyLiveWithoutMarker",
         [](const fs::path& live, const fs::path&) {
             // Removing and recreating the folder takes the marker with it, leaving a live folder
             // with nothing to lose.
             fs::remove_all(live);
             fs::create_directory(live);
         },
         false},
        {"LiveMissing", [](const fs::path& live, const fs::path&) { fs::remove_all(live); }, false},
#ifndef _WIN32  // Wine cannot make symbolic links.
        // Holds no data, and could not be copied anyway.
        {"DanglingLinkOnlyInLive",
         [](const fs::path& live, const fs::path&) {
             fs::create_symlink("nowhere", live / "gone");
         },
         false},
#endif
        // The slot holds it all the same: nothing would be lost.
        {"NoMarker",
         [](const fs::path& live, const fs::path&) { fs::remove(live / marker_file_name); }, false},
        {"NoMarkerNewProgress",
         [](const fs::path& live, const fs::path&) {
             fs::remove(live / marker_file_name);
             // "Chara" is as long as "Frisk", so file0 stays at 8 bytes: comparing sizes is not
             // enough, the content has to be read.
             write_file(live / "file0", "Chara\n7\n");
         },
         true},
        {"UnreadableMarkerNewProgress",
         [](const fs::path& live, const fs::path&) {
             // The file exists, but its name stands outside the [Info] section, so it identifies
             // no slot. The progress must be kept all the same.
             write_file(live / marker_file_name, "[Other]\nname=A\n");
             write_file(live / "file0", "Chara\n7\n");
         },
         true},
        // "A/." leads to the slot itself: only the name check keeps it from counting.
        {"MarkerNamesNonPlainNameNewProgress",
         [](const fs::path& live, const fs::path&) {
             write_raw_marker(live, "A/.");
             write_file(live / "file0", "Chara\n7\n");
         },
         true},
        // A Run cut short between keeping and swapping left the kept slot.
        {"HeldByAnotherSlot",
         [](const fs::path& live, const fs::path& saves) {
             write_file(live / "file0", "Chara\n7\n");
             // The copied marker still says "A" inside "kept earlier". The slot counts by its
             // files, so neither its folder name nor its marker has to match.
             fs::copy(live, saves / "kept earlier");
         },
         false},
#ifndef _WIN32  // Windows has no FIFOs; Wine cannot make symbolic links.
        {"FifoOnlyInLive",
         [](const fs::path& live, const fs::path&) {
             // A failed ASSERT leaves only this lambda, not the test that called it.
             ASSERT_EQ(::mkfifo((live / "pipe").c_str(), 0644), 0);
         },
         false},
        // Through the link the slot would seem to hold the live file.
        {"SlotHasLinkWhereLiveHasFile",
         [](const fs::path& live, const fs::path& saves) {
             write_file(live / "file9", "Chara\n9\n");
             fs::remove(saves / "A" / "file9");
             fs::create_symlink(live / "file9", saves / "A" / "file9");
         },
         true},
#endif
        {"File0ChangedSameSize",
         [](const fs::path& live, const fs::path&) { write_file(live / "file0", "Chara\n7\n"); },
         true},
        {"File0ChangedSize",
         [](const fs::path& live, const fs::path&) { write_file(live / "file0", "Frisk\n20\n"); },
         true},
        {"ExtraFileInLive",
         [](const fs::path& live, const fs::path&) { write_file(live / "file8", "late"); }, true},
        {"ExtraFileInLiveSubfolder",
         [](const fs::path& live, const fs::path&) { write_file(live / "sub" / "x", "x"); }, true},
        {"SlotHasFolderWhereLiveHasFile",
         [](const fs::path&, const fs::path& saves) {
             // Finding an entry of the right name in the slot is not enough; it must also be a
             // file.
             fs::remove(saves / "A" / "file9");
             fs::create_directory(saves / "A" / "file9");
         },
         true},
        {"SlotDeleted", [](const fs::path&, const fs::path& saves) { fs::remove_all(saves / "A"); },
         true},
    };
}

// googletest finds this function through the type's namespace and prints the case by name instead
// of dumping its bytes.
void PrintTo(const KeepCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepUnsavedLive : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepUnsavedLive, KeepsOnlyWhatTheSlotLacks) {
    const KeepCase& c = GetParam();
    TempHome h(false);
    const LauncherValues v = h.values();
    make_save(h.live(), "A");
    make_save(h.saves() / "A", "A");
    // The change comes before the snapshots, so they record what keep_unsaved_live finds.
    c.change(h.live(), h.saves());
    const TreeSnapshot live_before = snapshot(h.live());
    const TreeSnapshot slot_before = snapshot(h.saves() / "A");
    const TreeSnapshot saves_before = snapshot(h.saves());

    test::TraceTap tap;
    const auto name = keep_unsaved_live(v, std::chrono::system_clock::now());
    const std::string out = tap.out();

    // Keeping is a copy: the live folder and slot "A" must be unchanged whether or not a new slot
    // appears.
    EXPECT_EQ(snapshot(h.live()), live_before);
    EXPECT_EQ(snapshot(h.saves() / "A"), slot_before);
    if (!c.kept) {
        EXPECT_EQ(name, std::nullopt);
        EXPECT_EQ(snapshot(h.saves()), saves_before);
        EXPECT_EQ(out, "");
        return;
    }
    // Must stop the test on failure, since the name is dereferenced from here on.
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(is_plain_name(*name)) << *name;
    const fs::path kept = h.saves() / *name;
    EXPECT_EQ(read_marker(kept), *name);
    // The markers are left out because they differ by design: the kept slot's names the new slot,
    // the live one still says what it said before.
    EXPECT_EQ(without_marker(snapshot(kept)), without_marker(live_before));
    EXPECT_EQ(out, "live save kept in the slot (" + *name + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepUnsavedLive, testing::ValuesIn(keep_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(KeepUnsavedLiveName, DateAndTimeThenNumberedWhenTaken) {
    // Fixes the local time zone, so that 05:19:06 UTC gives "05h19m06" in the name on any machine.
    ZoneGuard zone("UTC0");
    TempHome h(false);
    const LauncherValues v = h.values();
    make_save(h.live(), "A");
    make_save(h.saves() / "A", "A");
    write_file(h.live() / "file0", "Chara\n7\n");
    const auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 5h + 19min + 6s;

    // New progress each time: a live folder some slot already holds is not kept again.
    test::TraceTap quiet;
    const auto first = keep_unsaved_live(v, now);
    write_file(h.live() / "file0", "Chara\n8\n");
    // Still within the same second: the name drops the 300 ms, finds the first slot in its way and
    // takes "(2)".
    const auto second = keep_unsaved_live(v, now + 300ms);
    write_file(h.live() / "file0", "Chara\n9\n");
    const auto third = keep_unsaved_live(v, now);
    // Nothing was written since the third call, whose slot already holds this content, so no "(4)"
    // is made.
    const auto again = keep_unsaved_live(v, now);

    EXPECT_EQ(first, "kept 2026-12-15 05h19m06");
    EXPECT_EQ(second, "kept 2026-12-15 05h19m06 (2)");
    EXPECT_EQ(third, "kept 2026-12-15 05h19m06 (3)");
    EXPECT_EQ(again, std::nullopt);
    for (const auto& name : {first, second, third})
        EXPECT_EQ(read_marker(h.saves() / *name), *name);
}

}  // namespace
