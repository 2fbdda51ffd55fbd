#include "gameversions/unpack.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/trace.h"

namespace fs = std::filesystem;

namespace marrowick {

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

Zip open_zip(const fs::path& archive) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    if (ec) throw fs::filesystem_error("cannot read the archive", archive, ec);
    // libzip takes an empty file for an empty archive; a download of nothing is not one.
    if (size == 0)
        throw std::runtime_error("cannot read the archive " + archive.string() +
                                 ": the file is empty");
    int code = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot read the archive " + archive.string() + ": " + reason);
    }
    return Zip(z);
}

// Unix file types as zip archives record them, in the high half of the
// external attributes.
bool is_link(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    constexpr zip_uint32_t type_mask = 0170000;
    constexpr zip_uint32_t type_link = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_mask) == type_link;
}

struct Member {
    zip_uint64_t index;
    std::string name;
    fs::path relative;
    bool folder;
    std::uint64_t size;
};

std::vector<Member> members_to_extract(zip_t* z, const fs::path& archive) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    std::vector<Member> members;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw std::runtime_error("cannot read member " + std::to_string(i) + " of " +
                                     archive.string() + ": " + zip_strerror(z));
        const std::string name = st.name;
        if (is_link(z, index)) {
            trace("lien ignoré: " + name);
            continue;
        }
        fs::path relative = confined_member_path(name);
        if (relative.empty()) continue;
        const bool folder = name.back() == '/' || name.back() == '\\';
        members.push_back(
            {index, name, std::move(relative), folder, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
    }
    return members;
}

fs::path part_file_beside(const fs::path& target) {
    fs::path part;
    std::error_code ec;
    for (int n = 0;; ++n) {
        part = target.parent_path() /
               ("." + target.filename().string() + ".part" + (n ? std::to_string(n) : ""));
        if (!fs::exists(fs::symlink_status(part, ec))) return part;
    }
}

// Removes the partly written file unless it was renamed into place.
struct PartFile {
    fs::path path;
    bool placed = false;
    ~PartFile() {
        std::error_code ec;
        if (!placed) fs::remove(path, ec);
    }
};

void extract_file(zip_t* z, const Member& m, const fs::path& target,
                  const std::atomic<bool>* abandon) {
    std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(z, m.index, 0));
    if (!in)
        throw std::runtime_error("cannot read " + m.name + " in the archive: " + zip_strerror(z));

    PartFile part{part_file_beside(target)};
    std::ofstream out(part.path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + part.path.string());
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    for (;;) {
        if (abandon && abandon->load()) throw std::runtime_error("extraction abandoned");
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw std::runtime_error("cannot read " + m.name +
                                     " in the archive: " + zip_file_strerror(in.get()));
        if (got == 0) break;
        written += static_cast<std::uint64_t>(got);
        // The free space was checked against the announced sizes: hold the archive to them.
        if (written > m.size)
            throw std::runtime_error(m.name + " in the archive is larger than it announces");
        out.write(buffer.data(), got);
        if (!out) throw std::runtime_error("cannot write " + part.path.string());
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + part.path.string());
    fs::rename(part.path, target);
    part.placed = true;
}

}  // namespace

fs::path confined_member_path(std::string_view member_name) {
    std::string name(member_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string_view rest = name;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
        rest.remove_prefix(2);
    fs::path out;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "." || part == "..") continue;
        out /= fs::path(part);
    }
    return out;
}

void extract_archive(const fs::path& archive, const fs::path& dest,
                     const std::atomic<bool>* abandon) {
    const Zip z = open_zip(archive);
    const std::vector<Member> members = members_to_extract(z.get(), archive);

    fs::create_directories(dest);
    std::uint64_t total = 0;
    for (const Member& m : members) total += m.size;
    const std::uint64_t available = fs::space(dest).available;
    if (total > available)
        throw std::runtime_error("cannot extract " + archive.string() + ": it needs " +
                                 std::to_string(total) + " bytes and " + dest.string() +
                                 " has only " + std::to_string(available) + " bytes free");

    for (const Member& m : members) {
        if (abandon && abandon->load()) throw std::runtime_error("extraction abandoned");
        const fs::path target = dest / m.relative;
        if (m.folder) {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        extract_file(z.get(), m, target, abandon);
    }
}

}  // namespace marrowick
