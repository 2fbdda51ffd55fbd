#pragma once

// Real zip archives made in the tests with libzip, and the few byte patches
// that turn one into a lying or broken archive.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "support/temp_home.h"

namespace marrowick::test {

struct ZipMember {
    enum class Kind { file, folder, link };
    std::string name;
    std::string content;  // a link's target for a link
    Kind kind = Kind::file;
    // A file's Unix mode (type and permission bits) as made on `opsys`;
    // 0 leaves libzip's default.
    std::uint32_t mode = 0;
    zip_uint8_t opsys = ZIP_OPSYS_UNIX;
    bool deflate = false;  // compressed instead of stored
};

inline ZipMember file_member(std::string name, std::string content, std::uint32_t mode,
                             zip_uint8_t opsys = ZIP_OPSYS_UNIX) {
    return {std::move(name), std::move(content), ZipMember::Kind::file, mode, opsys};
}

inline ZipMember folder_member(std::string name) {
    return {std::move(name), "", ZipMember::Kind::folder};
}
inline ZipMember link_member(std::string name, std::string target) {
    return {std::move(name), std::move(target), ZipMember::Kind::link};
}

// Members are stored uncompressed unless they ask otherwise, so that patches
// can find their headers.
inline void make_zip(const std::filesystem::path& file, const std::vector<ZipMember>& members) {
    int code = 0;
    // libzip takes names as UTF-8, on Windows too.
    zip_t* z = zip_open(platform::utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) throw std::runtime_error("zip_open failed for " + file.string());
    for (const ZipMember& m : members) {
        zip_int64_t index = -1;
        if (m.kind == ZipMember::Kind::folder) {
            index = zip_dir_add(z, m.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer when the archive is written: hand it a copy
            // to free. An empty member has no buffer, which libzip would not free.
            void* data = nullptr;
            if (!m.content.empty()) {
                data = std::malloc(m.content.size());
                std::memcpy(data, m.content.data(), m.content.size());
            }
            zip_source_t* src = zip_source_buffer(z, data, m.content.size(), data != nullptr);
            index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0) zip_source_free(src);
        }
        if (index < 0) throw std::runtime_error("cannot add " + m.name + ": " + zip_strerror(z));
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                 m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        if (m.kind == ZipMember::Kind::file && m.mode != 0)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, m.opsys,
                                             m.mode << 16);
        if (m.kind == ZipMember::Kind::link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             0120777u << 16);
    }
    if (zip_close(z) != 0) {
        const std::string reason = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("zip_close failed: " + reason);
    }
}

// Offsets of the records with signature "PK<a><b>" in the archive.
inline std::vector<std::size_t> records(const std::string& bytes, char a, char b) {
    std::vector<std::size_t> at;
    const std::string signature{'P', 'K', a, b};
    for (auto pos = bytes.find(signature); pos != std::string::npos;
         pos = bytes.find(signature, pos + 1))
        at.push_back(pos);
    return at;
}

inline void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Makes every member's entry in the central directory announce `size` bytes
// once unpacked.
inline void announce_size(const std::filesystem::path& file, std::uint32_t size) {
    std::string bytes = read_file(file);
    for (std::size_t at : records(bytes, 1, 2)) put_u32(bytes, at + 24, size);
    write_file(file, bytes);
}

// An archive of empty stored members, each claiming in its zip64 fields the
// size given beside its name once unpacked: what a hostile archive can say.
inline void make_zip_claiming(const std::filesystem::path& file,
                              const std::vector<std::pair<std::string, std::uint64_t>>& claims) {
    std::string out, central;
    const auto put = [](std::string& to, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) to += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    for (const auto& [name, size] : claims) {
        std::string extra;
        put(extra, 1, 2);  // zip64: the unpacked then the packed size
        put(extra, 16, 2);
        put(extra, size, 8);
        put(extra, 0, 8);
        // Version 4.5, UTF-8 names, stored; time 0, date 1980-01-01, CRC 0,
        // both sizes in the zip64 fields.
        std::string common;
        put(common, 0x800, 2);
        put(common, 0, 2);
        put(common, 0, 2);
        put(common, 0x21, 2);
        put(common, 0, 4);
        put(common, 0xffffffffu, 4);
        put(common, 0xffffffffu, 4);
        put(common, name.size(), 2);
        put(common, extra.size(), 2);
        const std::size_t offset = out.size();
        put(out, 0x04034b50, 4);
        put(out, 45, 2);
        out += common + name + extra;
        put(central, 0x02014b50, 4);
        put(central, (3u << 8) | 45, 2);
        put(central, 45, 2);
        central += common;
        central += std::string(2 + 2 + 2 + 4, '\0');  // comment, disk, attributes
        put(central, offset, 4);
        central += name + extra;
    }
    const std::size_t central_at = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, claims.size(), 2);
    put(out, claims.size(), 2);
    put(out, central.size(), 4);
    put(out, central_at, 4);
    put(out, 0, 2);
    write_file(file, out);
}

// Gives every member a wrong checksum, in both of its headers.
inline void break_checksums(const std::filesystem::path& file) {
    std::string bytes = read_file(file);
    for (std::size_t at : records(bytes, 3, 4)) put_u32(bytes, at + 14, 0x12345678);
    for (std::size_t at : records(bytes, 1, 2)) put_u32(bytes, at + 16, 0x12345678);
    write_file(file, bytes);
}

}  // namespace marrowick::test

namespace marrowick::test {

// The bytes of an archive holding `members`.
inline std::string zip_bytes(const std::vector<ZipMember>& members) {
    const TempDir dir;
    make_zip(dir.path() / "a.zip", members);
    return read_file(dir.path() / "a.zip");
}

}  // namespace marrowick::test
