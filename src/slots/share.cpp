/*
 * Packs saves into one zip archive, and brings saves in from a zip, a folder or another home in
 * two steps. Planning lists the source as Member records, groups them into entries and judges
 * contents and names without creating a slot. import_saves then judges the names again, reads the
 * source anew and creates a slot for each entry that still passes. Zip and folder sources yield
 * the same Member list, so one set of content rules serves both. Zip unpacking, history copies and
 * exports are built under temporary names that RemoveAfter clears when their scope ends.
 */
#include "slots/share.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "base/names.h"
#include "base/refusal.h"
#include "base/trace.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/zip_error.h"
#include "slots/history.h"
#include "slots/slot_commands.h"
#include "slots/slot_store.h"
#include "slots/tree_copy.h"

namespace fs = std::filesystem;
using marrowick::platform::path_from_utf8;

namespace marrowick {

namespace {

// Folds A to Z and leaves other bytes alone, whatever the locale, so UTF-8 names stay valid.
// "Save" and "SAVE" become one key, while "É" and "é" remain two.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Rounds up, so that a size just over a limit never reads as the limit: 1 byte gives "1 MB",
// 1048577 bytes give "2 MB", and 0 stays "0 MB".
std::string mb(std::uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// ---- What a source holds ------------------------------------------------

// One entry of a zip or a folder, by its path relative to the source's top.
struct Member {
    // Links and other kinds are listed rather than dropped, so that describe can refuse an entry
    // that holds one.
    enum class Kind { file, folder, link, other };
    std::string path;  // "/" between parts, none at either end
    Kind kind = Kind::file;
    std::uint64_t size = 0;
    // Nanoseconds since 1970 in UTC. Stays 0 when a zip member records no time at all.
    std::int64_t modified_ns = 0;
    // Holds for the zip_t it was read from; import_from_zip therefore lists and unpacks through
    // one open archive. Folder sources leave it 0.
    zip_uint64_t index = 0;  // in the zip
};

// Closes an archive without writing any change. That suits archives opened for reading, and an
// export abandoned halfway.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;
// Ends the reading of one member. Its zip_t must still be open then, so the archive's owner has to
// outlive this one.
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Builds the refusal for a source that cannot be used as a whole. It returns the refusal and
// leaves the throw to the caller, so the compiler sees where a path ends.
Refusal unreadable(const fs::path& source, const std::string& why) {
    return Refusal("Cannot import", "cannot import saves from " + source.string() + ": " + why,
                   "Choose a zip file or a folder of saves.");
}

// Builds the refusal that blames a single member of an archive. The member's name comes from the
// archive, so it goes through printable_name before it is shown.
Refusal hostile(const fs::path& source, const std::string& member, const std::string& why) {
    return Refusal("Archive refused",
                   "cannot import saves from " + source.string() + ": its member \"" +
                       printable_name(member) + "\" " + why,
                   "Ask for the saves again, exported by the launcher.");
}

// Opens for reading and hands over ownership. On failure there is no zip_t to ask for a message,
// so the reason comes from the code that zip_open fills in.
Zip open_zip(const fs::path& archive) {
    int code = 0;
    zip_t* z = zip_open(platform::utf8(archive).c_str(), ZIP_RDONLY, &code);
    if (!z) {
        const std::string reason = platform::zip_error_text(code);
        throw unreadable(archive, "it is no zip archive that can be read (" + reason + ")");
    }
    return Zip(z);
}

// Windows keeps file times as 100 ns steps from 1601 in the "NTFS" extra
// field: the exact time, where the DOS time of every member is to 2 seconds
// and in local time.
constexpr zip_uint16_t ntfs_field = 0x000a;
// Seconds from 1601-01-01 to 1970-01-01. A Unix time of 0 is thus the file time
// 116444736000000000.
constexpr std::int64_t filetime_from_unix_s = 11644473600;

// Drops what is finer than 100 ns: 1970 plus 250 ns becomes two steps past the epoch's file time,
// and unix_ns_of turns that back into 200 ns.
std::int64_t filetime_of(std::int64_t unix_ns) {
    return unix_ns / 100 + filetime_from_unix_s * 10'000'000;
}
// Inverse of filetime_of for times on a 100 ns step.
std::int64_t unix_ns_of(std::int64_t filetime) {
    return (filetime - filetime_from_unix_s * 10'000'000) * 100;
}

// Reads from the highest byte down, so the bytes 34 12 (hex) give 0x1234. The caller makes sure
// that `bytes` bytes are there, at most 8.
std::uint64_t read_le(const zip_uint8_t* at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// Looks through the member's NTFS field for the attribute with tag 1, whose first 8 bytes are the
// modification time. Returns nothing when the field is absent, cut short or without that
// attribute, and zip_members then falls back on the DOS time.
std::optional<std::int64_t> ntfs_modified_ns(zip_t* z, zip_uint64_t index) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(z, index, ntfs_field, 0, &length, ZIP_FL_CENTRAL);
    if (!data) return std::nullopt;
    // Four reserved bytes, then attributes as tag, size, value.
    for (std::size_t at = 4; at + 4 <= length;) {
        // For the 32-byte field that set_times writes, `at` is 4, the tag 1 and the size 24. 4 + 4
        // + 24 is exactly 32, so the bounds test below lets it through.
        const auto tag = read_le(data + at, 2);
        const auto size = read_le(data + at + 2, 2);
        // The size is read from the archive: without this test a size too large for the field
        // would have the next read run past its end.
        if (at + 4 + size > length) break;
        if (tag == 1 && size >= 8)
            return unix_ns_of(static_cast<std::int64_t>(read_le(data + at + 4, 8)));
        at += 4 + size;
    }
    return std::nullopt;
}

// A Unix archive keeps the file mode in the upper 16 bits of the external attributes, and the type
// bits of that mode tell a symbolic link. Archives marked as made on another system are not looked
// at this way, since those bits need not be a mode there.
bool is_zip_link(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    constexpr zip_uint32_t type_mask = 0170000;
    constexpr zip_uint32_t type_link = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_mask) == type_link;
}

// A member's name as a path inside the source: refused outright when it
// would reach outside (an absolute path, a drive, a ".." part), which no
// archive made to share saves does.
std::string confined(const fs::path& source, const std::string& name) {
    // Works on a copy with "/" for "\", so that a name written with Windows separators meets the
    // same tests; the refusals still quote the name as it came.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.starts_with('/')) throw hostile(source, name, "is an absolute path");
    if (path.size() >= 2 && path[1] == ':') throw hostile(source, name, "names a drive");
    std::string out;
    std::size_t pos = 0;
    // Rebuilds the path from its parts, dropping empty ones and ".": "a\.\b//c/" becomes "a/b/c".
    // A name such as "./" leaves nothing, and zip_members skips such a member.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") throw hostile(source, name, "climbs out of the folder it unpacks into");
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A source with more members than this is no save folder, and is not read on.
constexpr std::size_t max_members = 20000;

// Lists the archive from its directory, without unpacking anything. The sizes are therefore what
// the archive announces, and unpack_member holds the data to them later.
std::vector<Member> zip_members(zip_t* z, const fs::path& archive) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count < 0) throw unreadable(archive, zip_strerror(z));
    // Tested before the loop, so an archive with too many members costs no further reading.
    if (static_cast<std::uint64_t>(count) > max_members)
        throw unreadable(archive, "it holds " + std::to_string(count) +
                                      " members, more than saves are ever made of");
    std::vector<Member> out;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw unreadable(archive, "its member " + std::to_string(i) + " cannot be read");
        const std::string name = st.name;
        Member m;
        m.index = index;
        m.path = confined(archive, name);
        // Also guards name.back() below, which needs a name that is not empty.
        if (m.path.empty()) continue;
        // The folder test looks at the name as stored, because confined has already taken the
        // trailing separator off m.path. The link test comes first, so a link is never taken for a
        // plain file.
        m.kind = is_zip_link(z, index)                         ? Member::Kind::link
                 : (name.back() == '/' || name.back() == '\\') ? Member::Kind::folder
                                                               : Member::Kind::file;
        if (m.kind == Member::Kind::file && !(st.valid & ZIP_STAT_SIZE))
            throw hostile(archive, name, "does not say its size");
        m.size = m.kind == Member::Kind::file ? st.size : 0;
        // The exact UTC time wins over the DOS time, which libzip has converted to whole seconds.
        if (const auto ns = ntfs_modified_ns(z, index))
            m.modified_ns = *ns;
        else if (st.valid & ZIP_STAT_MTIME)
            m.modified_ns = static_cast<std::int64_t>(st.mtime) * 1'000'000'000;
        out.push_back(std::move(m));
    }
    return out;
}

// Every entry under `root`, never through a link; the launcher's temporary
// entries are left out, as every copy leaves them.
void walk(const platform::Folder& folder, const std::string& prefix, const fs::path& source,
          std::vector<Member>& out) {
    // `prefix` is the path of `folder` below the source's top, empty at the top itself. `out` is
    // shared by the whole recursion, so the member limit counts the tree and not one folder.
    std::error_code ec;
    std::vector<std::string> names = folder.names(ec);
    if (ec) throw unreadable(source, folder.path().string() + " cannot be listed: " + ec.message());
    // Gives the same tree the same order each time it is listed. members_now compares file lists
    // in order, so an unsorted listing could make an unchanged folder look changed.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (platform::is_temporary_name(name)) continue;
        if (out.size() >= max_members)
            throw unreadable(source, "it holds more entries than saves are ever made of");
        const platform::EntryInfo info = folder.entry(name, ec);
        if (ec) continue;  // gone meanwhile
        Member m;
        // "/" joins the parts on every platform, as in zip paths; under and first_part split on
        // it.
        m.path = prefix.empty() ? name : prefix + "/" + name;
        m.size = info.size;
        m.modified_ns = info.modified_ns;
        switch (info.kind) {
            case platform::EntryKind::file:
                m.kind = Member::Kind::file;
                break;
            case platform::EntryKind::folder:
                m.kind = Member::Kind::folder;
                break;
            case platform::EntryKind::link:
                m.kind = Member::Kind::link;
                break;
            default:
                m.kind = Member::Kind::other;
                break;
        }
        out.push_back(m);
        // Only real folders are entered. A link has a kind of its own, so the walk does not leave
        // the source through one.
        if (m.kind == Member::Kind::folder) {
            const platform::Folder sub = folder.open_folder(name, ec);
            if (ec)
                throw unreadable(source, (folder.path() / path_from_utf8(name)).string() +
                                             " cannot be opened: " + ec.message());
            walk(sub, m.path, source, out);
        }
    }
}

// Opens the top and walks it with an empty prefix, so that paths start right below `root`:
// "file0", not "root/file0".
std::vector<Member> folder_members(const fs::path& root) {
    std::error_code ec;
    const platform::Folder top = platform::Folder::open(root, ec);
    if (ec) throw unreadable(root, "it is no folder that can be opened (" + ec.message() + ")");
    std::vector<Member> out;
    walk(top, "", root, out);
    return out;
}

// ---- The plan ----------------------------------------------------------

std::string first_part(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// The members under `from` ("" for all), by their paths below it.
std::vector<Member> under(const std::vector<Member>& members, const std::string& from) {
    // The test for "/" right after the prefix keeps neighbours apart: for "save1", "save1/file0"
    // becomes "file0" while "save10/file0" is left out. The member "save1" itself is left out too,
    // having no path below itself.
    std::vector<Member> out;
    for (const Member& m : members) {
        if (from.empty()) {
            out.push_back(m);
        } else if (m.path.size() > from.size() && m.path.starts_with(from) &&
                   m.path[from.size()] == '/') {
            Member inner = m;
            inner.path = m.path.substr(from.size() + 1);
            out.push_back(std::move(inner));
        }
    }
    return out;
}

// The marker counts as such right below the save's top, so the path must already be relative to
// it. A file of the same name deeper down is an ordinary file.
bool is_marker(const Member& m) {
    return m.path.find('/') == std::string::npos &&
           ascii_lower(m.path) == ascii_lower(marker_file_name);
}

// Fills the entry's files and bytes from its members, or says why they
// cannot make a slot. Paths are compared without letter case, as Windows
// and most shared disks compare them.
void describe(ImportEntry& entry, const std::vector<Member>& members, bool needs_save_files) {
    // Needs a fresh entry, as files and bytes are added to what it holds. At the first member
    // refused it stops, leaving both partly filled; content_problem is then what counts. Paths
    // must be relative to the save's top.
    std::map<std::string, Member::Kind> seen;
    bool has_save_file = false;
    for (const Member& m : members) {
        if (m.kind == Member::Kind::link) {
            entry.content_problem =
                "it holds a link, \"" + printable_name(m.path) + "\", and a save holds none";
            return;
        }
        if (m.kind == Member::Kind::other) {
            entry.content_problem =
                "it holds \"" + printable_name(m.path) + "\", which is neither file nor folder";
            return;
        }
        // Each part of the path is checked by itself, since a folder's name has to be acceptable
        // here as much as a file's.
        std::size_t pos = 0;
        while (pos <= m.path.size()) {
            std::size_t end = m.path.find('/', pos);
            if (end == std::string::npos) end = m.path.size();
            const std::string part = m.path.substr(pos, end - pos);
            if (const std::string why = plain_name_problem(part, "its folder"); !why.empty()) {
                entry.content_problem = "it holds \"" + printable_name(m.path) +
                                        "\", a name no file may have here: " + why;
                return;
            }
            pos = end + 1;
        }
        const std::string key = ascii_lower(m.path);
        const auto [at, fresh] = seen.emplace(key, m.kind);
        // A folder may be listed twice, but a file may share its path with nothing: "a" and "A"
        // pass as two folders and are refused when either is a file.
        if (!fresh && (m.kind == Member::Kind::file || at->second == Member::Kind::file)) {
            entry.content_problem = "it holds \"" + printable_name(m.path) + "\" twice";
            return;
        }
        if (m.kind == Member::Kind::file && !is_marker(m)) {
            entry.files.push_back(m.path);
            // Caps each size at one byte over the limit. A member that announces an enormous size
            // still pushes the total past the limit, without making the sum wrap round to a small
            // number.
            entry.bytes += std::min(m.size, max_shared_save_bytes + 1);
            if (m.path.find('/') == std::string::npos && is_save_file_name(m.path))
                has_save_file = true;
        }
    }
    // A file standing where another member needs a folder.
    for (const auto& [key, kind] : seen) {
        for (std::size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            const auto parent = seen.find(key.substr(0, slash));
            if (parent != seen.end() && parent->second == Member::Kind::file) {
                entry.content_problem = "it holds \"" + printable_name(parent->first) +
                                        "\" both as a file and as a folder";
                return;
            }
        }
    }
    // The limits are judged once all members are counted. They leave the marker out, which was not
    // added to files or bytes.
    if (entry.bytes > max_shared_save_bytes)
        entry.content_problem = "it would unpack to more than " + mb(max_shared_save_bytes) +
                                ", the most a save may take";
    else if (entry.files.size() > max_shared_save_files)
        entry.content_problem = "it holds " + std::to_string(entry.files.size()) +
                                " files, more than the " + std::to_string(max_shared_save_files) +
                                " a save may hold";
    else if (needs_save_files && !has_save_file)
        entry.content_problem = "it holds none of the game's save files (file0, undertale.ini...)";
}

// True when `name` is taken in this home: by a slot, or by the history of one.
bool taken_here(const LauncherValues& v, const std::string& name) {
    // The history is looked at as well, because a history can be there under a name that no slot
    // has; a new slot of that name would meet it.
    return platform::name_taken(v.Launcher_save_dir / path_from_utf8(name)) ||
           platform::name_taken(history_root(v) / path_from_utf8(name));
}

// Judges all names afresh and overwrites each name_problem. With two entries named "A" both are
// marked; renaming one to "B" and calling this again clears both.
void check_names(const LauncherValues& v, ImportPlan& plan) {
    std::map<std::string, int> uses;
    for (ImportEntry& e : plan.entries) {
        e.name_problem = plain_name_problem(e.name, "the saves folder");
        if (!e.name_problem.empty()) {
            e.name_problem =
                "the name \"" + printable_name(e.name) + "\" cannot name a save: " + e.name_problem;
        } else if (taken_here(v, e.name)) {
            e.name_problem = "a save named \"" + e.name + "\" is already there";
        } else if (e.content_problem.empty()) {
            // Entries that cannot be imported are not counted, so they do not block their name for
            // another entry.
            ++uses[ascii_lower(e.name)];
        }
    }
    // Two entries under one name: neither is the one to keep it.
    for (ImportEntry& e : plan.entries)
        if (e.importable() && uses[ascii_lower(e.name)] > 1)
            e.name_problem = "another save of this import is named \"" + e.name + "\"";
}

// Proposes for each entry its name or, when taken, "<name> (2)", "(3)"...
void propose_names(const LauncherValues& v, ImportPlan& plan) {
    // Names given so far in this plan, lower-cased, so that entries of one import do not get the
    // same proposal. Entries with a bad name or bad contents keep their name and reserve nothing.
    std::set<std::string> used;
    for (ImportEntry& e : plan.entries) {
        if (!is_plain_name(e.name) || !e.content_problem.empty()) continue;
        // The number is always put on the original name: with "Run" and "Run (2)" taken, the next
        // try is "Run (3)" and not "Run (2) (3)". After 999 the last try stays, and check_names
        // reports it if it is taken.
        const std::string base = e.name;
        for (int n = 2; n < 1000 && (taken_here(v, e.name) || used.count(ascii_lower(e.name))); ++n)
            e.name = base + " (" + std::to_string(n) + ")";
        used.insert(ascii_lower(e.name));
    }
    check_names(v, plan);
}

// A path with a trailing separator has no file name, so its parent is used: "/x/Run/" gives "Run".
// "Run.ZIP" gives "Run" as well, while a bare ".zip" is kept whole, since cutting it would leave
// no name.
std::string name_of_source(const fs::path& source) {
    fs::path p = source;
    if (!p.has_filename()) p = p.parent_path();
    std::string name = platform::utf8(p.filename());
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".zip")
        name.resize(name.size() - 4);
    return name;
}

// The archive is open just for this call; the members own copies of their strings, so they outlive
// it. Another home does not come through here: plan_home_import lists each slot's folder itself.
std::vector<Member> members_of(const ImportPlan& plan) {
    if (plan.source == ImportPlan::Source::zip)
        return zip_members(open_zip(plan.path).get(), plan.path);
    return folder_members(plan.path);
}

// ---- Carrying it out --------------------------------------------------------

// However it ends, the unpacked files go; a kill leaves them under a
// temporary name of the saves folder, which start-up removes.
struct RemoveAfter {
    fs::path path;
    ~RemoveAfter() {
        // A destructor that throws while an exception is already on its way ends the program, so a
        // failed clean-up is traced instead. The import's own result stands.
        try {
            platform::remove_tree(path);
        } catch (const std::exception& e) {
            trace(std::string("cannot clean what an import left: ") + e.what());
        }
    }
};

// Takes Unix nanoseconds and converts them to the file clock, whose epoch differs between
// platforms. Throws when the time cannot be set.
void set_modified(const fs::path& file, std::int64_t ns) {
    using namespace std::chrono;
    const sys_time<nanoseconds> t{nanoseconds{ns}};
    fs::last_write_time(file, file_clock::from_sys(t));
}

// Writes one member to `target`, whose parent folder must exist. A fault of the archive is thrown
// as a refusal, a failure to write as a runtime_error. What is already written goes with the
// staging folder.
void unpack_member(zip_t* z, const Member& m, const fs::path& target, const fs::path& archive) {
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, m.index, 0));
    if (!in) throw hostile(archive, m.path, std::string("cannot be read: ") + zip_strerror(z));
    std::error_code ec;
    platform::NewFile out = platform::NewFile::create(target, 0666, ec);
    if (!out) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw hostile(archive, m.path,
                          std::string("cannot be unpacked: ") + zip_file_strerror(in.get()));
        if (got == 0) break;
        written += static_cast<std::uint64_t>(got);
        // The sizes were checked as the archive announces them: hold it to them.
        if (written > m.size) throw hostile(archive, m.path, "is larger than it announces");
        ec = out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (ec) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    }
    if (written != m.size) throw hostile(archive, m.path, "is smaller than it announces");
    ec = out.close();
    if (ec) throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    // Comes after the close, because a later write would set the time to now.
    set_modified(target, m.modified_ns);
}

// The entry's members as the source holds them now, refused when they are
// no longer what the player was shown.
std::vector<Member> members_now(const ImportPlan& plan, const ImportEntry& entry,
                                const std::vector<Member>& all) {
    // The entry's paths are relative to its `from`, so the members are cut down the same way
    // before they are compared.
    std::vector<Member> members = under(all, entry.from);
    ImportEntry now;
    // Runs the planning rules again on the new listing, then compares the list of files and the
    // total size. The need for save files is waived: it was judged at planning, and an equal list
    // gives the same answer.
    describe(now, members, false);
    if (!now.content_problem.empty() || now.files != entry.files || now.bytes != entry.bytes)
        throw Refusal("Saves changed",
                      "cannot import \"" + entry.name + "\": " + plan.path.string() +
                          " changed since it was read" +
                          (now.content_problem.empty() ? "" : "; now " + now.content_problem),
                      "Import again to see what it holds now.");
    return members;
}

void require_room(const LauncherValues& v, const ImportEntry& entry) {
    // Made first, since the free space is asked of this folder and a new home may not have it yet.
    fs::create_directories(v.Launcher_save_dir);
    // Unpacked once beside, then copied into the slot; the history keeps its reserve.
    const std::uint64_t needed = 2 * entry.bytes + history_reserve_bytes;
    // For an entry of 10 MB, `needed` is 20 MB plus the reserve.
    const std::uint64_t free = platform::free_space(v.Launcher_save_dir);
    if (free < needed)
        throw Refusal("Not enough room",
                      "cannot import \"" + entry.name + "\": it needs " + mb(needed) + " and " +
                          v.Launcher_save_dir.string() + " has only " + mb(free) + " free",
                      "Make room on the disk, then import again.");
}

// Checks the archive again, unpacks the entry beside the slots and has create_slot make the slot
// from there. A failure while unpacking thus leaves no half-filled slot, just the staging folder
// that RemoveAfter clears.
void import_from_zip(const LauncherValues& v, const ImportPlan& plan, const ImportEntry& entry) {
    const Zip z = open_zip(plan.path);
    const std::vector<Member> members = members_now(plan, entry, zip_members(z.get(), plan.path));
    require_room(v, entry);
    // Placed in the saves folder, whose free space was just measured. It is guarded before it is
    // created, so a failure at any later step is covered.
    const RemoveAfter staging{platform::temporary_path(v.Launcher_save_dir, "unpacking")};
    fs::create_directory(staging.path);
    for (const Member& m : members) {
        if (m.kind == Member::Kind::folder)
            fs::create_directories(staging.path / path_from_utf8(m.path));
        // The sender's marker is not unpacked, as with the files and bytes counted by describe.
        if (m.kind != Member::Kind::file || is_marker(m)) continue;
        const fs::path target = staging.path / path_from_utf8(m.path);
        // An archive need not list its folders: "a/b" may come without "a/", so the parent is made
        // for each file.
        fs::create_directories(target.parent_path());
        unpack_member(z.get(), m, target, plan.path);
    }
    // Folders last, once their files are in, so that their times hold; as
    // for every copy, a folder's time that cannot be set is no failure.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->kind != Member::Kind::folder) continue;
        try {
            set_modified(staging.path / path_from_utf8(it->path), it->modified_ns);
        } catch (const fs::filesystem_error&) {
        }
    }
    create_slot(v.Launcher_save_dir, entry.name, staging.path);
}

// The other home's history of the slot, copied in under the new name: built
// beside, published whole in one rename. Its record of the last sync speaks of
// the other home's live folder, not of this one's, and stays behind.
std::string import_history(const LauncherValues& v, const fs::path& from, const std::string& name) {
    // Returns an empty text when the history is in place, or the reason it was not brought. The
    // slot already exists by then, so a taken name is reported and not thrown.
    const fs::path root = history_root(v);
    fs::create_directories(root);
    // A temporary name inside `root` itself keeps the final rename within one folder.
    const RemoveAfter built{platform::temporary_path(root, "new")};
    tree_copy(from, built.path, {.flush = true});
    std::error_code ec;
    // Not having this record is no failure, so the error code is not looked at.
    fs::remove(built.path / "synced", ec);
    if (!platform::publish_new_folder(built.path, root / path_from_utf8(name)))
        return "its history was not brought: a history named \"" + name + "\" is already there";
    return {};
}

void import_from_folder(const LauncherValues& v, const ImportPlan& plan, const ImportEntry& entry,
                        const fs::path& folder) {
    // Called for its refusal; the list is not needed, as create_slot takes the folder itself.
    // Nothing is staged, because the source already is a folder.
    members_now(plan, entry, folder_members(plan.path));
    require_room(v, entry);
    create_slot(v.Launcher_save_dir, entry.name, folder);
}

}  // namespace

// The comparison ignores ASCII letter case, so the names in the set must be written in lower case:
// "FILE0" matches "file0".
bool is_save_file_name(std::string_view name) {
    static const std::set<std::string> names = {"file0",
                                                "file8",
                                                "file9",
                                                "undertale.ini",
                                                "system_information_962",
                                                "system_information_963"};
    return names.count(ascii_lower(name)) > 0;
}

// ---- Export ------------------------------------------------------------------

namespace {

struct ExportFile {
    // Starts with the save's name, as in "Run/file0"; a folder's name ends with "/".
    std::string name;  // in the zip
    // The whole content, kept in memory until the archive has been written.
    std::string bytes;
    std::int64_t modified_ns = 0;
    bool folder = false;
};

// The files of one save, with what they add up to so far.
struct Gathered {
    std::uint64_t bytes = 0;
    std::size_t files = 0;
};

// Adds everything below `folder` to `out`, each folder ahead of its contents. `so_far` runs
// through the recursion, so the limits hold for the whole save, the same limits that describe
// applies on import.
void gather(const platform::Folder& folder, const std::string& prefix, bool top,
            std::vector<ExportFile>& out, Gathered& so_far, const std::string& save) {
    std::error_code ec;
    std::vector<std::string> names = folder.names(ec);
    if (ec) throw std::runtime_error("cannot list " + folder.path().string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // `top` is true for the save's own folder alone, so the marker is left out there while a
        // file of that name deeper down is exported.
        if (platform::is_temporary_name(name) || (top && name == marker_file_name)) continue;
        const platform::EntryInfo info = folder.entry(name, ec);
        if (ec) continue;
        const std::string path = prefix + "/" + name;
        if (info.kind == platform::EntryKind::folder) {
            const platform::Folder sub = folder.open_folder(name, ec);
            if (ec) throw std::runtime_error("cannot open " + path + ": " + ec.message());
            out.push_back({path + "/", "", info.modified_ns, true});
            gather(sub, path, false, out, so_far, save);
        } else if (info.kind == platform::EntryKind::file) {
            // Counted from the listed size before the file is opened, so a save over the limit is
            // refused without loading the file that crosses it.
            so_far.bytes += info.size;
            if (so_far.bytes > max_shared_save_bytes || ++so_far.files > max_shared_save_files)
                throw Refusal("Save too large",
                              "cannot export the save \"" + save + "\": it holds more than " +
                                  mb(max_shared_save_bytes) + " or " +
                                  std::to_string(max_shared_save_files) +
                                  " files, more than a save may hold",
                              "Remove what is no save data from its folder.");
            platform::File file = folder.open_file(name, ec);
            if (ec) throw std::runtime_error("cannot read " + path + ": " + ec.message());
            std::string content = file.read_rest(ec);
            if (ec) throw std::runtime_error("cannot read " + path + ": " + ec.message());
            out.push_back({path, std::move(content), info.modified_ns, false});
        } else {
            trace("non exporté (ni fichier ni dossier): " +
                  (folder.path() / path_from_utf8(name)).string());
        }
    }
}

// Lowest byte first, the order read_le expects: 0x1234 in 2 bytes is written as 34 12 (hex).
void put_le(zip_uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<zip_uint8_t>((value >> (8 * i)) & 0xff);
}

// Stores the time twice: as the member's ordinary time for any zip tool, and exactly in the NTFS
// field that ntfs_modified_ns reads back.
void set_times(zip_t* z, zip_uint64_t index, std::int64_t modified_ns) {
    zip_file_set_mtime(z, index, static_cast<time_t>(modified_ns / 1'000'000'000), 0);
    zip_uint8_t field[32] = {};
    // 4 reserved bytes stay zero, then come tag 1 and size 24 for three times of 8 bytes: 4 + 2 +
    // 2 + 24 fills the 32 bytes. The same time goes into all three. Times before 1601 are held at
    // 0, as the field is unsigned.
    put_le(field + 4, 1, 2);
    put_le(field + 6, 24, 2);
    const auto filetime =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, filetime_of(modified_ns)));
    for (int i = 0; i < 3; ++i) put_le(field + 8 + 8 * i, filetime, 8);
    zip_file_extra_field_set(z, index, ntfs_field, ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                             ZIP_FL_CENTRAL | ZIP_FL_LOCAL);
}

// Builds the message while the archive is still open, since libzip owns that text; the caller's
// Zip discards the archive as the exception passes.
[[noreturn]] void zip_failure(zip_t* z, const std::string& what) {
    throw std::runtime_error(what + ": " + zip_strerror(z));
}

}  // namespace

void export_saves(const std::vector<ExportItem>& items, const fs::path& zip_file,
                  const fs::path& work_dir) {
    // Declared before the archive so that it outlives it: libzip is given pointers into these
    // bytes and does not copy them. The list must not change once the first member is added.
    std::vector<ExportFile> files;
    std::set<std::string> names;
    for (const ExportItem& item : items) {
        require_plain_name(item.name, "a shared save", "the archive");
        // Names are compared in lower case, as "Run" and "run" would unpack into one folder on a
        // disk that ignores letter case, and describe would refuse them on import.
        if (!names.insert(ascii_lower(item.name)).second)
            throw Refusal("Name given twice",
                          "cannot export two saves named \"" + item.name + "\" into one archive",
                          "Export them into two archives.");
        std::error_code ec;
        const platform::Folder folder = platform::Folder::open(item.folder, ec);
        if (ec)
            throw Refusal("Cannot export",
                          "cannot export the save \"" + item.name + "\": " + item.folder.string() +
                              " is no folder (" + ec.message() + ")",
                          "Choose an existing save.");
        const platform::EntryInfo info = folder.info(ec);
        // Each save gets a folder member of its own, so an empty one still shows up in the
        // archive. A time that cannot be read is written as 0 and does not stop the export.
        files.push_back({item.name + "/", "", ec ? 0 : info.modified_ns, true});
        Gathered so_far;
        gather(folder, item.name, true, files, so_far, item.name);
    }

    // libzip writes the archive whole where a kill leaves nothing for good;
    // it is then written beside the target, flushed and renamed into place.
    fs::create_directories(work_dir);
    const RemoveAfter made{platform::temporary_path(work_dir, "export")};
    int code = 0;
    zip_t* z = zip_open(platform::utf8(made.path).c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!z) {
        const std::string reason = platform::zip_error_text(code);
        throw std::runtime_error("cannot write " + zip_file.string() + ": " + reason);
    }
    // Owns the archive from here on, so that each throw in the loop discards it.
    Zip open(z);
    for (const ExportFile& f : files) {
        zip_int64_t index = -1;
        if (f.folder) {
            index = zip_dir_add(z, f.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The bytes outlive zip_close, which is when libzip reads them.
            zip_source_t* source = zip_source_buffer(z, f.bytes.data(), f.bytes.size(), 0);
            if (!source) zip_failure(z, "cannot add " + f.name);
            index = zip_file_add(z, f.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // Once added, the source belongs to the archive; when adding fails it is still ours to
            // free.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) zip_failure(z, "cannot add " + f.name + " to " + zip_file.string());
        set_times(z, static_cast<zip_uint64_t>(index), f.modified_ns);
    }
    if (zip_close(z) != 0) zip_failure(z, "cannot write " + zip_file.string());
    // A successful zip_close has freed the archive, so ownership is dropped to keep it from being
    // discarded a second time. After a failed close the archive still exists, and the error text
    // and the discard rely on that.
    open.release();
    platform::crash_point("export archive written");
    platform::write_file_beside(zip_file, platform::read_regular_file(made.path, false));
}

void export_slots(const LauncherValues& v, const std::vector<std::string>& slots,
                  const fs::path& zip_file) {
    // All slots are checked before anything is read, so one missing name stops the export with no
    // archive begun.
    std::vector<ExportItem> items;
    for (const std::string& slot : slots) {
        if (!slot_exists(v.Launcher_save_dir, slot))
            throw Refusal("No such save", "cannot export the save \"" + slot + "\": there is none",
                          "Choose an existing save.");
        items.push_back({slot_folder(v, slot), slot});
    }
    export_saves(items, zip_file, v.Launcher_save_dir);
}

// ---- Import ------------------------------------------------------------------

ImportPlan plan_import(const LauncherValues& v, const fs::path& source) {
    // Accepts two layouts. With a save file at the top, the whole source is one save named after
    // it; otherwise each folder at the top is a save of its own. "Run.zip" holding "file0" gives
    // one entry "Run", while "A/file0" and "B/file0" give "A" and "B".
    ImportPlan plan;
    plan.path = source;
    std::error_code ec;
    const platform::EntryInfo info = platform::entry_info(source, true);
    if (info.kind == platform::EntryKind::file) {
        plan.source = ImportPlan::Source::zip;
    } else if (info.kind == platform::EntryKind::folder) {
        plan.source = ImportPlan::Source::folder;
    } else {
        throw unreadable(source, "there is no such file or folder");
    }
    const std::vector<Member> members = members_of(plan);
    const bool saves_at_top = std::any_of(members.begin(), members.end(), [](const Member& m) {
        return m.kind == Member::Kind::file && m.path.find('/') == std::string::npos &&
               is_save_file_name(m.path);
    });
    if (saves_at_top) {
        // `from` stays empty, which under and import_saves read as the whole source. Folders
        // beside the save files become part of this one save.
        ImportEntry e;
        e.name = name_of_source(source);
        describe(e, members, true);
        plan.entries.push_back(std::move(e));
    } else {
        std::vector<std::string> tops;
        for (const Member& m : members) {
            const std::string top = first_part(m.path);
            // A folder may be implied: "A/file0" alone makes "A" a save, since its first part
            // differs from its path. Loose files at the top are passed over.
            const bool folder = m.kind == Member::Kind::folder || top != m.path;
            if (folder && std::find(tops.begin(), tops.end(), top) == tops.end())
                tops.push_back(top);
        }
        for (const std::string& top : tops) {
            ImportEntry e;
            e.from = top;
            e.name = top;
            // under leaves out the member that is named exactly like the folder, so describe
            // cannot see a clash there. The loop below looks for it, and keeps an earlier problem
            // if there is one.
            describe(e, under(members, top), true);
            // A link or a file standing where the folder is.
            for (const Member& m : members)
                if (m.path == top && m.kind != Member::Kind::folder && e.content_problem.empty())
                    e.content_problem = "it is both a file and a folder in " + source.string();
            plan.entries.push_back(std::move(e));
        }
    }
    if (plan.entries.empty())
        throw unreadable(source,
                         "it holds none of the game's save files (file0, undertale.ini...)");
    propose_names(v, plan);
    return plan;
}

ImportPlan plan_home_import(const LauncherValues& v, const fs::path& other_home,
                            bool with_history) {
    // Makes one entry for each slot of the other home. Names already used here get a numbered
    // proposal, as in any import; `from` keeps the original name, by which the slot and its
    // history are found later.
    ImportPlan plan;
    plan.source = ImportPlan::Source::home;
    plan.path = other_home;
    const fs::path saves = other_home / "saves";
    std::vector<std::string> slots;
    try {
        slots = list_slots(saves);
    } catch (const std::exception& e) {
        throw unreadable(other_home,
                         std::string("it has no saves folder that can be read (") + e.what() + ")");
    }
    for (const std::string& slot : slots) {
        ImportEntry e;
        e.from = slot;
        e.name = slot;
        // Files are listed relative to the slot's own folder, which is how import_saves compares
        // them again. Save files are not demanded: what the other home keeps as a slot is taken as
        // one.
        describe(e, folder_members(saves / path_from_utf8(slot)), false);
        // Stays false for a slot that has no history folder, so import_saves does not report a
        // missing history as a failure.
        e.with_history = with_history && kind_at(other_home / history_folder_name /
                                                 path_from_utf8(slot)) == Kind::folder;
        plan.entries.push_back(std::move(e));
    }
    if (plan.entries.empty()) throw unreadable(other_home, "its saves folder holds no save");
    propose_names(v, plan);
    return plan;
}

void rename_import_entry(const LauncherValues& v, ImportPlan& plan, std::size_t index,
                         std::string name) {
    // An index out of range throws. All names are then judged again, since a rename can settle or
    // cause a clash with another entry.
    plan.entries.at(index).name = std::move(name);
    check_names(v, plan);
}

std::vector<ImportOutcome> import_saves(const LauncherValues& v, const ImportPlan& plan) {
    // Names are judged again: a slot may have been made since the plan.
    ImportPlan now = plan;
    check_names(v, now);
    std::vector<ImportOutcome> outcomes;
    for (const ImportEntry& entry : now.entries) {
        // Starts from the entry's own problem, so an entry that is skipped still reports why.
        // There is one outcome per entry, in the plan's order.
        ImportOutcome out{entry.name, false, entry.problem()};
        if (entry.importable()) {
            try {
                if (now.source == ImportPlan::Source::zip) {
                    import_from_zip(v, now, entry);
                } else if (now.source == ImportPlan::Source::folder) {
                    import_from_folder(
                        v, now, entry,
                        entry.from.empty() ? now.path : now.path / path_from_utf8(entry.from));
                } else {
                    const fs::path saves = now.path / "saves";
                    // Points a copy of the plan at the slot's folder and clears `from`, so that
                    // the listing matches the paths noted at planning. Slot "A" of home "/h" is
                    // read as the whole of "/h/saves/A".
                    ImportPlan slot_plan = now;
                    slot_plan.path = saves / path_from_utf8(entry.from);
                    ImportEntry inner = entry;
                    inner.from.clear();
                    import_from_folder(v, slot_plan, inner, slot_plan.path);
                }
                // Set before the history is tried: a problem with the history is then reported
                // beside a slot that was created.
                out.created = true;
                trace("save importée: " + entry.name);
                if (entry.with_history) {
                    try {
                        out.problem = import_history(
                            v, now.path / history_folder_name / path_from_utf8(entry.from),
                            entry.name);
                    } catch (const std::exception& e) {
                        // The slot stands on its own; what it lacks is said.
                        out.problem = std::string("its history was not brought: ") + e.what();
                    }
                }
            } catch (const Refusal& r) {
                // A refusal concerns this entry alone; it becomes the outcome's text, and the loop
                // goes on with the next.
                out.problem = r.what();
            }
        }
        outcomes.push_back(std::move(out));
    }
    return outcomes;
}

}  // namespace marrowick
