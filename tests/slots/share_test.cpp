// Saves shared as zips, folders and other homes: what an export holds, what
// an import plans and creates, and the archives it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "base/refusal.h"
#include "gameversions/zip_maker.h"
#include "platform/file_tree.h"
#include "slots/history.h"
#include "slots/share.h"
#include "slots/slot_store.h"
#include "slots/sync_record.h"
#include "support/marked_save.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;
using namespace marrowick;
using namespace marrowick::test;

namespace {

// Whole seconds plus a part in the 100 ns steps zips keep.
constexpr std::int64_t some_time_ns = 1'767'268'800'123'456'700;

void set_time(const fs::path& p, std::int64_t ns) {
    using namespace std::chrono;
    // The file clock may count from another epoch than the system clock, so the nanoseconds since
    // 1970 are converted and not used as they are.
    fs::last_write_time(p, file_clock::from_sys(sys_time<nanoseconds>{nanoseconds{ns}}));
}
std::int64_t time_of(const fs::path& p) {
    return platform::entry_info(p).modified_ns;
}

// Each file under `root` (the marker aside) with its content and time.
std::map<std::string, std::pair<std::string, std::int64_t>> files_with_times(const fs::path& root) {
    // A sorted map makes two folders compare equal whatever order the disk lists them in.
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        // `rel` is the path from the root, so only the marker at the top is skipped; a file of
        // that name in a subfolder would still be compared.
        if (rel == marker_file_name || !e.is_regular_file()) continue;
        out[rel] = {read_file(e.path()), time_of(e.path())};
    }
    return out;
}

// A save of the game with a folder in it and times of its own.
void make_save(const fs::path& folder, const std::string& name, std::int64_t ns) {
    make_marked_save(folder, name, "save of " + name + "\n");
    write_file(folder / "file9", "copy of " + name);
    write_file(folder / "extra" / "notes", "n");
    // Times are set after all the writing, since a write would replace them. Each file gets
    // another one, so swapped or shared times show up, and the last ends in 100 ns, the finest
    // step that is kept.
    set_time(folder / "file0", ns);
    set_time(folder / "undertale.ini", ns + 1'000'000'000);
    set_time(folder / "file9", ns + 2'000'000'000);
    set_time(folder / "extra" / "notes", ns + 3'000'000'100);
}

std::vector<std::string> member_names(const fs::path& archive) {
    zip_t* z = zip_open(platform::utf8(archive).c_str(), ZIP_RDONLY, nullptr);
    if (!z) throw std::runtime_error("cannot open " + archive.string());
    std::vector<std::string> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out.push_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    // Closes the archive without writing to it. The names belong to the handle, which is why they
    // were copied into strings first.
    zip_discard(z);
    std::sort(out.begin(), out.end());
    return out;
}

// The pointer leads into the plan's own vector, so it holds only as long as the plan lives and its
// entries are not moved. Null means there is no entry of that name.
const ImportEntry* entry_named(const ImportPlan& plan, const std::string& name) {
    for (const ImportEntry& e : plan.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// The names of the slots created, sorted.
std::vector<std::string> created(const std::vector<ImportOutcome>& outcomes) {
    std::vector<std::string> out;
    for (const ImportOutcome& o : outcomes)
        if (o.created) out.push_back(o.name);
    std::sort(out.begin(), out.end());
    return out;
}

// The order of the members matters: `v` is made from `here` and `zip` from `there_dir`, so both
// must be declared after what they use.
struct Homes {
    TempHome here;
    TempDir there_dir;
    LauncherValues v = here.values();
    fs::path zip = there_dir.path() / "shared.zip";
};

}  // namespace

TEST(ExportSaves, ZipHoldsEachSlotUnderItsNameWithoutMarkerOrHistory) {
    Homes h;
    make_save(slot_folder(h.v, "Frisk"), "Frisk", some_time_ns);
    make_save(slot_folder(h.v, "Chara"), "Chara", some_time_ns);
    // This snapshot is here only to be missed: nothing of it may appear among the members below.
    write_file(history_root(h.v) / "Frisk" / "2026-01-01T00-00-00.000000000Z" / "file0", "old");
    export_slots(h.v, {"Frisk", "Chara"}, h.zip);
    EXPECT_EQ(member_names(h.zip),
              (std::vector<std::string>{"Chara/", "Chara/extra/", "Chara/extra/notes",
                                        "Chara/file0", "Chara/file9", "Chara/undertale.ini",
                                        "Frisk/", "Frisk/extra/", "Frisk/extra/notes",
                                        "Frisk/file0", "Frisk/file9", "Frisk/undertale.ini"}));
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.there_dir.path()), fs::directory_iterator()),
              1);
}

TEST(ExportSaves, ThenImportGivesTheSameFilesAndTimes) {
    Homes h;
    make_save(slot_folder(h.v, "Frisk"), "Frisk", some_time_ns);
    // Frisk's times span 0 to 3 seconds after the base and Chara's 7 to 10, so no file of one slot
    // shares a time with a file of the other.
    make_save(slot_folder(h.v, "Chara"), "Chara", some_time_ns + 7'000'000'000);
    export_slots(h.v, {"Frisk", "Chara"}, h.zip);

    const TempHome other;
    const LauncherValues w = other.values();
    const ImportPlan plan = plan_import(w, h.zip);
    ASSERT_EQ(plan.entries.size(), 2u);
    const std::vector<ImportOutcome> outcomes = import_saves(w, plan);
    EXPECT_EQ(created(outcomes), (std::vector<std::string>{"Chara", "Frisk"}));
    for (const char* name : {"Frisk", "Chara"}) {
        EXPECT_EQ(files_with_times(slot_folder(w, name)), files_with_times(slot_folder(h.v, name)))
            << name;
        // The zip carries no marker, so the import must have written this one from the entry's
        // name.
        EXPECT_EQ(read_marker(slot_folder(w, name)), name);
    }
}

TEST(ExportSaves, TimesOfAClockSetWrongComeBackAsTheyWere) {
    Homes h;
    const fs::path slot = slot_folder(h.v, "Frisk");
    make_marked_save(slot, "Frisk", "f");
    // Before the DOS times of zips begin, and far past where they end.
    set_time(slot / "file0", -150'000'000'000'000'000);
    set_time(slot / "undertale.ini", 5'000'000'000'000'000'000);
    export_slots(h.v, {"Frisk"}, h.zip);
    const TempHome other;
    const LauncherValues w = other.values();
    import_saves(w, plan_import(w, h.zip));
    EXPECT_EQ(files_with_times(slot_folder(w, "Frisk")), files_with_times(slot));
}

TEST(ExportSaves, ASnapshotUnderAGivenName) {
    Homes h;
    const fs::path snapshot = history_root(h.v) / "Frisk" / "2026-01-01T00-00-00.000000000Z";
    make_save(snapshot, "Frisk", some_time_ns);
    // export_saves takes pairs of a folder and a name, so it can share a folder that is no slot,
    // under a name that is not the folder's.
    export_saves({{snapshot, "Frisk before Toriel"}}, h.zip, h.v.Launcher_save_dir);
    const ImportPlan plan = plan_import(h.v, h.zip);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].name, "Frisk before Toriel");
    import_saves(h.v, plan);
    EXPECT_EQ(files_with_times(slot_folder(h.v, "Frisk before Toriel")),
              files_with_times(snapshot));
}

TEST(ExportSaves, RefusedBeforeAnythingIsWritten) {
    Homes h;
    make_save(slot_folder(h.v, "Frisk"), "Frisk", some_time_ns);
    write_file(h.zip, "the old archive");
    const fs::path folder = slot_folder(h.v, "Frisk");
    // A slash in the name would make two folder levels in the zip in place of one slot.
    EXPECT_THROW(export_saves({{folder, "a/b"}}, h.zip, h.v.Launcher_save_dir), Refusal);
    // Names that differ only in case count as the same one, as they would on a Windows disk.
    EXPECT_THROW(export_saves({{folder, "Frisk"}, {folder, "frisk"}}, h.zip, h.v.Launcher_save_dir),
                 Refusal);
    EXPECT_THROW(export_slots(h.v, {"Nobody"}, h.zip), Refusal);
    // One byte over the limit is enough. This step comes last because the slot stays too big for
    // any export after it.
    write_file(folder / "big", std::string(max_shared_save_bytes + 1, 'x'));
    EXPECT_THROW(export_slots(h.v, {"Frisk"}, h.zip), Refusal);
    // All four refusals ran against an archive that already existed, so its content shows that
    // none of them got as far as replacing it.
    EXPECT_EQ(read_file(h.zip), "the old archive");
    EXPECT_EQ(std::distance(fs::directory_iterator(h.there_dir.path()), fs::directory_iterator()),
              1);
}

TEST(ExportSaves, TheLimitsHoldForEachSaveNotForTheWholeZip) {
    Homes h;
    for (const char* name : {"Frisk", "Chara"}) {
        make_marked_save(slot_folder(h.v, name), name, "f");
        // Each save stays under the limit but both together exceed it: a limit of 900 would give
        // 600 files each and 1200 in the zip. A count kept across slots would refuse the second.
        for (std::size_t i = 0; i < max_shared_save_files * 2 / 3; ++i)
            write_file(slot_folder(h.v, name) / "many" / std::to_string(i), "");
    }
    export_slots(h.v, {"Frisk", "Chara"}, h.zip);
    const ImportPlan plan = plan_import(h.v, h.zip);
    ASSERT_EQ(plan.entries.size(), 2u);
    for (const ImportEntry& e : plan.entries) EXPECT_EQ(e.content_problem, "") << e.name;
}

TEST(PlanImport, SaveFilesAtTheTopMakeOneSlotNamedAfterTheSource) {
    Homes h;
    // With save files at the top there is no folder to take a name from, so the slot is called
    // after the archive without its extension.
    make_zip(h.there_dir.path() / "Sans run.zip",
             {file_member("file0", "f", 0), file_member("undertale.ini", "[General]\r\n", 0),
              file_member("Marrowick.ini", "[Info]\r\nname = Elsewhere\r\n", 0),
              file_member("sub/x", "x", 0)});
    const ImportPlan zip_plan = plan_import(h.v, h.there_dir.path() / "Sans run.zip");
    ASSERT_EQ(zip_plan.entries.size(), 1u);
    EXPECT_EQ(zip_plan.entries[0].name, "Sans run");
    // The foreign marker is dropped from the list, and the rest stands in the order of the
    // archive, not sorted.
    EXPECT_EQ(zip_plan.entries[0].files,
              (std::vector<std::string>{"file0", "undertale.ini", "sub/x"}));
    import_saves(h.v, zip_plan);
    // The marker in the zip said "Elsewhere"; the new slot must carry its own name instead.
    EXPECT_EQ(read_marker(slot_folder(h.v, "Sans run")), "Sans run");
    EXPECT_EQ(read_file(slot_folder(h.v, "Sans run") / "sub" / "x"), "x");

    const fs::path folder = h.there_dir.path() / "Papyrus";
    // The capitals are on purpose: the game's save files are recognised whatever their case.
    make_tree(folder, {file("FILE0", "f")});
    const ImportPlan folder_plan = plan_import(h.v, folder);
    ASSERT_EQ(folder_plan.entries.size(), 1u);
    EXPECT_EQ(folder_plan.entries[0].name, "Papyrus");
    EXPECT_TRUE(folder_plan.entries[0].importable());
}

TEST(PlanImport, TopFoldersWithSavesEachMakeASlotAndOthersSayWhyNot) {
    Homes h;
    make_tree(h.there_dir.path() / "many",
              {file("Frisk/file0", "a"), file("Chara/undertale.ini", "b"),
               file("Pictures/cat.png", "c"), file("README.txt", "d")});
    const ImportPlan plan = plan_import(h.v, h.there_dir.path() / "many");
    // Three, not four: a folder without saves gets an entry that says why, while a loose file such
    // as README.txt gets none.
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_TRUE(entry_named(plan, "Frisk")->importable());
    EXPECT_TRUE(entry_named(plan, "Chara")->importable());
    EXPECT_NE(entry_named(plan, "Pictures")->problem().find("none of the game's save files"),
              std::string::npos);
    // The whole plan is passed on, Pictures included. An entry that cannot be imported is left out
    // and does not stop the others.
    const std::vector<ImportOutcome> outcomes = import_saves(h.v, plan);
    EXPECT_EQ(list_slots(h.v.Launcher_save_dir).size(), 2u);
    EXPECT_EQ(created(outcomes).size(), 2u);
}

TEST(PlanImport, TakenNamesGetANumberAndTheCallerMayRename) {
    Homes h;
    make_marked_save(slot_folder(h.v, "Frisk"), "Frisk", "mine");
    make_marked_save(slot_folder(h.v, "Frisk (2)"), "Frisk (2)", "mine too");
    // A history whose slot is gone keeps its name: an import must not inherit it.
    write_file(history_root(h.v) / "Chara" / "2026-01-01T00-00-00.000000000Z" / "file0", "old");
    // A zip can hold a folder no Windows disk can.
    make_zip(h.zip, {file_member("Frisk/file0", "theirs", 0), file_member("Chara/file0", "c", 0),
                     file_member("CON/file0", "d", 0)});
    ImportPlan plan = plan_import(h.v, h.zip);
    ASSERT_EQ(plan.entries.size(), 3u);
    // Kept as an index, not a name: renaming takes the position, and the name looked up here stops
    // being valid with the first rename. It is "(3)" because "Frisk" and "Frisk (2)" are both
    // taken.
    const std::size_t frisk = entry_named(plan, "Frisk (3)") - plan.entries.data();
    ASSERT_NE(entry_named(plan, "Chara (2)"), nullptr);
    const std::size_t con = entry_named(plan, "CON") - plan.entries.data();
    EXPECT_NE(plan.entries[con].name_problem.find("device"), std::string::npos);

    // A bad new name does not throw. It is taken into the plan and noted as the entry's problem,
    // so the caller can show it and try again.
    rename_import_entry(h.v, plan, frisk, "Frisk");
    EXPECT_NE(plan.entries[frisk].name_problem.find("already there"), std::string::npos);
    rename_import_entry(h.v, plan, con, "Chara (2)");
    // Both entries of that name, not only the one renamed.
    EXPECT_EQ(std::count_if(plan.entries.begin(), plan.entries.end(),
                            [](const ImportEntry& e) {
                                return e.name_problem.find("another save of this import") !=
                                       std::string::npos;
                            }),
              2);
    // Moving one of the two away must clear the complaint on the other as well: "Chara (2)" was
    // not touched itself, yet has to be importable again.
    rename_import_entry(h.v, plan, con, "Monster kid");
    rename_import_entry(h.v, plan, frisk, "Their Frisk");
    for (const ImportEntry& e : plan.entries) EXPECT_TRUE(e.importable()) << e.name;

    // A slot made meanwhile takes its name first.
    make_marked_save(slot_folder(h.v, "Monster kid"), "Monster kid", "new");
    // The name was free when planned and is taken now. Only that entry fails; the other two are
    // still created, and the slot made meanwhile keeps its content.
    const std::vector<ImportOutcome> outcomes = import_saves(h.v, plan);
    EXPECT_EQ(created(outcomes), (std::vector<std::string>{"Chara (2)", "Their Frisk"}));
    EXPECT_EQ(read_file(slot_folder(h.v, "Their Frisk") / "file0"), "theirs");
    EXPECT_EQ(read_file(slot_folder(h.v, "Frisk") / "file0"), "mine");
    EXPECT_EQ(read_file(slot_folder(h.v, "Monster kid") / "file0"), "new");
}

TEST(PlanImport, ASourceChangedSinceThePlanCreatesNothing) {
    Homes h;
    const fs::path folder = h.there_dir.path() / "Frisk";
    make_tree(folder, {file("file0", "a")});
    const ImportPlan plan = plan_import(h.v, folder);
    // The plan lists file0 alone. Importing now would bring in a save the user was never shown, so
    // nothing is created, not even the part that was planned.
    write_file(folder / "file9", "written since");
    const std::vector<ImportOutcome> outcomes = import_saves(h.v, plan);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].created);
    EXPECT_NE(outcomes[0].problem.find("changed since"), std::string::npos);
    EXPECT_FALSE(fs::exists(slot_folder(h.v, "Frisk")));
}

namespace {

// An archive a save import must refuse: as a whole (thrown from the plan),
// in its plan (the entry's problem), or when it is unpacked.
struct HostileZip {
    const char* name;
    std::function<void(const fs::path&)> make;
    // Tells at which stage the test expects the refusal, and so which branch of it runs.
    enum class Refused { whole, in_plan, unpacking } refused;
    const char* says;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const HostileZip& c, std::ostream* os) {
    *os << c.name;
}

std::vector<HostileZip> hostile_zips() {
    using R = HostileZip::Refused;
    // The members are captured by copy because the archive is made much later, in the test body,
    // when this call's argument is long gone.
    const auto zip_of = [](std::vector<ZipMember> members) {
        return [members](const fs::path& p) { make_zip(p, members); };
    };
    return {
        {"ClimbsOut", zip_of({file_member("Frisk/../../evil/file0", "x", 0)}), R::whole, "climbs"},
        {"ClimbsOutWithBackslashes", zip_of({file_member("..\\evil\\file0", "x", 0)}), R::whole,
         "climbs"},
        {"AbsolutePath", zip_of({file_member("/tmp/Frisk/file0", "x", 0)}), R::whole, "absolute"},
        {"DriveLetter", zip_of({file_member("C:/Frisk/file0", "x", 0)}), R::whole, "drive"},
        {"Link",
         zip_of({file_member("Frisk/file0", "x", 0), link_member("Frisk/file9", "/etc/passwd")}),
         R::in_plan, "link"},
        {"ClaimsToBeHuge",
         [](const fs::path& p) {
             // The limit is held against the sizes the archive announces, so the entry is refused
             // before anything is unpacked.
             make_zip_claiming(p, {{"Frisk/file0", 1}, {"Frisk/file9", 40u << 20}});
         },
         R::in_plan, "more than 8 MB"},
        {"ClaimsPast64Bits",
         [](const fs::path& p) {
             // Read as signed 64-bit numbers, each size would be -1 and the sum -2, which is below
             // any limit. The check has to survive such values.
             make_zip_claiming(p, {{"Frisk/file0", UINT64_MAX}, {"Frisk/file9", UINT64_MAX}});
         },
         R::in_plan, "more than 8 MB"},
        {"LargerThanItSays",
         [](const fs::path& p) {
             // The member holds 5000 bytes but the archive is changed to say 10. The plan can only
             // believe that, so the surplus comes to light while unpacking.
             make_zip(p, {file_member("Frisk/file0", std::string(5000, 'x'), 0)});
             announce_size(p, 10);
         },
         R::unpacking, "larger than it announces"},
        {"ZipBombOfOneDeflatedMember",
         [](const fs::path& p) {
             // Nine megabytes of zeros deflate to about a thousandth of that, so the size of the
             // archive tells nothing; what counts is the size once unpacked.
             ZipMember m = file_member("Frisk/file0", std::string(9u << 20, '\0'), 0);
             m.deflate = true;
             make_zip(p, {m});
         },
         R::in_plan, "more than 8 MB"},
        {"SameNameTwice",
         [](const fs::path& p) {
             // Both members are empty, so the repeated name is the only thing to object to.
             make_zip_claiming(p, {{"Frisk/file0", 0}, {"Frisk/file0", 0}});
         },
         R::in_plan, "twice"},
        {"SameNameInOtherCase",
         zip_of({file_member("Frisk/file0", "a", 0), file_member("Frisk/FILE0", "b", 0)}),
         R::in_plan, "twice"},
        {"FileWhereAFolderGoes",
         zip_of({file_member("Frisk/file0", "a", 0), file_member("Frisk/extra", "b", 0),
                 file_member("Frisk/extra/inner", "c", 0)}),
         R::in_plan, "both as a file and as a folder"},
        {"FileNamedAsNoFileMayBe",
         zip_of({file_member("Frisk/file0", "a", 0), file_member("Frisk/aux", "b", 0)}), R::in_plan,
         "device"},
        {"SlotNamedAsNoSaveMayBe", zip_of({file_member("Frisk./file0", "a", 0)}), R::in_plan,
         "ends with a dot"},
        {"TooManyFiles",
         [](const fs::path& p) {
             // file0 plus as many numbered files as the limit allows makes one too many. They are
             // almost all empty, so the size limit cannot be what refuses them.
             std::vector<ZipMember> members = {file_member("Frisk/file0", "a", 0)};
             for (std::size_t i = 0; i < max_shared_save_files; ++i)
                 members.push_back(file_member("Frisk/f" + std::to_string(i), "", 0));
             make_zip(p, members);
         },
         R::in_plan, "files, more than"},
        {"NoZipAtAll", [](const fs::path& p) { write_file(p, "not a zip"); }, R::whole, "no zip"},
        {"EmptyZip",
         [](const fs::path& p) {
             // An end-of-archive record alone, 4 bytes of signature and 18 of zeros, is a valid
             // zip with no members. It must be refused for holding no save, not for being broken.
             write_file(p, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
         },
         R::whole, "none of the game's save files"},
        {"NoSaveAnywhere", zip_of({file_member("notes.txt", "n", 0)}), R::whole,
         "none of the game's save files"},
    };
}

class HostileArchive : public testing::TestWithParam<HostileZip> {};

}  // namespace

TEST_P(HostileArchive, IsRefusedAndWritesNothing) {
    const HostileZip& c = GetParam();
    Homes h;
    c.make(h.zip);
    // Made beforehand because is_empty throws on a missing folder, and so that whatever is in it
    // at the end came from the import.
    fs::create_directories(h.v.Launcher_save_dir);
    const TraceTap quiet;
    if (c.refused == HostileZip::Refused::whole) {
        try {
            plan_import(h.v, h.zip);
            ADD_FAILURE() << "not refused";
        } catch (const Refusal& r) {
            // Only a Refusal is caught. Any other exception leaves the test body and fails the
            // case, so a crash in the zip reader does not pass as a refusal.
            EXPECT_NE(std::string(r.what()).find(c.says), std::string::npos) << r.what();
        }
    } else {
        const ImportPlan plan = plan_import(h.v, h.zip);
        ASSERT_EQ(plan.entries.size(), 1u);
        const ImportEntry& e = plan.entries[0];
        if (c.refused == HostileZip::Refused::in_plan) {
            EXPECT_NE(e.problem().find(c.says), std::string::npos) << e.problem();
        } else {
            // Here the plan must find nothing wrong, or the case would no longer reach the check
            // made while unpacking.
            EXPECT_TRUE(e.importable()) << e.problem();
        }
        // Entries already refused in the plan are imported too: the import must skip them by
        // itself and repeat the reason in the outcome.
        const std::vector<ImportOutcome> outcomes = import_saves(h.v, plan);
        EXPECT_FALSE(outcomes.at(0).created);
        EXPECT_NE(outcomes[0].problem.find(c.says), std::string::npos) << outcomes[0].problem;
    }
    EXPECT_TRUE(fs::is_empty(h.v.Launcher_save_dir));
    // Places where a member that climbs out of its folder could land: beside the archive or in the
    // home.
    EXPECT_FALSE(fs::exists(h.there_dir.path() / "evil"));
    EXPECT_FALSE(fs::exists(h.here.home() / "evil"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, testing::ValuesIn(hostile_zips()),
                         [](const auto& p) { return std::string(p.param.name); });

#ifndef _WIN32
// Symbolic links: Wine cannot make them.
TEST(PlanImport, AFolderHoldingALinkOrAFifoIsNoSave) {
    Homes h;
    const fs::path in = h.there_dir.path() / "in";
    // The link's target exists inside the source, so following it would work and the entry must be
    // refused for being a link. Reading the pipe as a file could block for ever, as nothing writes
    // to it.
    make_tree(in, {file("secret", "s"), file("Frisk/file0", "a"),
                   symlink_to("Frisk/file9", (in / "secret").string()), file("Chara/file0", "c"),
                   fifo("Chara/pipe"), file("Sans/file0", "s")});
    // A link in place of the whole save is not followed either.
    fs::create_directory_symlink(in / "Sans", in / "Sans link");
    const ImportPlan plan = plan_import(h.v, in);
    EXPECT_NE(entry_named(plan, "Frisk")->problem().find("link"), std::string::npos);
    EXPECT_NE(entry_named(plan, "Chara")->problem().find("neither file nor folder"),
              std::string::npos);
    // The link gets no entry at all, whereas a link inside a save makes that save's entry
    // unimportable.
    EXPECT_EQ(entry_named(plan, "Sans link"), nullptr);
    EXPECT_EQ(created(import_saves(h.v, plan)), std::vector<std::string>{"Sans"});
}
#endif

namespace {

// Another launcher home with slots "Frisk" (with a history) and "Chara".
struct OtherHome {
    TempHome home;
    LauncherValues v = home.values();
    std::string snapshot_id = "2026-01-01T00-00-00.000000000Z";

    OtherHome() {
        make_save(slot_folder(v, "Frisk"), "Frisk", some_time_ns);
        make_save(slot_folder(v, "Chara"), "Chara", some_time_ns);
        // One second older than the live slot, so a snapshot mixed up with the slot would show in
        // the times.
        make_save(history_root(v) / "Frisk" / snapshot_id, "Frisk", some_time_ns - 1'000'000'000);
        // Leaves a sync record in the other home, which the import must not carry over.
        record_sync(v, "Frisk");
    }
};

}  // namespace

TEST(HomeImport, EverySlotWithItsHistoryWhenAsked) {
    Homes h;
    const OtherHome other;
    // Takes the name, so the incoming Chara has to become "Chara (2)".
    make_marked_save(slot_folder(h.v, "Chara"), "Chara", "mine");
    const ImportPlan plan = plan_home_import(h.v, other.home.home(), true);
    ASSERT_EQ(plan.entries.size(), 2u);
    const ImportEntry* frisk = entry_named(plan, "Frisk");
    ASSERT_NE(frisk, nullptr);
    EXPECT_TRUE(frisk->with_history);
    // History was asked for, but Chara has none in the other home, so the flag stays off for it.
    EXPECT_FALSE(entry_named(plan, "Chara (2)")->with_history);

    const std::vector<ImportOutcome> outcomes = import_saves(h.v, plan);
    for (const ImportOutcome& o : outcomes)
        EXPECT_TRUE(o.created && o.problem.empty()) << o.problem;
    EXPECT_EQ(files_with_times(slot_folder(h.v, "Frisk")),
              files_with_times(slot_folder(other.v, "Frisk")));
    EXPECT_EQ(files_with_times(slot_folder(h.v, "Chara (2)")),
              files_with_times(slot_folder(other.v, "Chara")));
    // The marker follows the name given here, not the one the slot had in its old home.
    EXPECT_EQ(read_marker(slot_folder(h.v, "Chara (2)")), "Chara (2)");
    const std::vector<Snapshot> snapshots = list_snapshots(h.v, "Frisk");
    ASSERT_EQ(snapshots.size(), 1u);
    // Snapshots keep their id when they move, so they are found under the same one as before.
    EXPECT_EQ(snapshots[0].id, other.snapshot_id);
    EXPECT_EQ(files_with_times(snapshot_folder(h.v, "Frisk", other.snapshot_id)),
              files_with_times(history_root(other.v) / "Frisk" / other.snapshot_id));
    // The other home's last sync says nothing of this one's live folder.
    EXPECT_FALSE(unchanged_since_sync(h.v, "Frisk"));
    EXPECT_TRUE(list_snapshots(h.v, "Chara (2)").empty());
    EXPECT_EQ(read_file(slot_folder(h.v, "Chara") / "file0"), "mine");
}

TEST(HomeImport, WithoutHistoryBringsTheSlotsAlone) {
    Homes h;
    const OtherHome other;
    const ImportPlan plan = plan_home_import(h.v, other.home.home(), false);
    EXPECT_EQ(created(import_saves(h.v, plan)), (std::vector<std::string>{"Chara", "Frisk"}));
    // Not even an empty folder may appear, as a history left under a name makes that name count as
    // taken.
    EXPECT_FALSE(fs::exists(history_root(h.v) / "Frisk"));
    EXPECT_EQ(read_marker(slot_folder(h.v, "Frisk")), "Frisk");
}

TEST(HomeImport, AHomeWithoutSavesFolderIsRefused) {
    Homes h;
    // The folder exists but is empty, so the refusal is about the missing saves folder and not
    // about a wrong path.
    EXPECT_THROW(plan_home_import(h.v, h.there_dir.path(), true), Refusal);
}
