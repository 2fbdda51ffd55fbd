// libdeflate, loaded the first time a member is inflated, as libzip is: no
// start-up pays for it. Where it cannot be loaded the extraction streams
// through libzip's zlib instead, slower but the same result.
#include "platform/inflate.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "platform/linux/on_demand.h"

namespace marrowick::platform {

namespace {

struct Libdeflate {
    decltype(&::libdeflate_alloc_decompressor) alloc_decompressor = nullptr;
    decltype(&::libdeflate_free_decompressor) free_decompressor = nullptr;
    decltype(&::libdeflate_deflate_decompress) deflate_decompress = nullptr;
    decltype(&::libdeflate_crc32) crc32 = nullptr;
    bool loaded = false;
};

const Libdeflate& libdeflate() {
    static Libdeflate d;
    static std::once_flag once;
    std::call_once(once, [] {
        d.loaded = load_on_demand("libdeflate.so.0", "libdeflate", "libdeflate_alloc_decompressor",
                                  d.alloc_decompressor, "libdeflate_free_decompressor",
                                  d.free_decompressor, "libdeflate_deflate_decompress",
                                  d.deflate_decompress, "libdeflate_crc32", d.crc32);
    });
    return d;
}

}  // namespace

void fault_in(std::span<char> buffer) {
    // madvise takes whole pages: those inside the buffer.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) / page * page;
    const auto end =
        (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.size()) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

bool whole_inflater_at_hand() {
    return libdeflate().loaded;
}

Inflated inflate_whole(std::string_view deflated, std::span<char> out, std::uint32_t crc) {
    const Libdeflate& d = libdeflate();
    if (!d.loaded) return Inflated::unavailable;
    // A decompressor is a few kilobytes: one per call keeps the threads apart.
    libdeflate_decompressor* decompressor = d.alloc_decompressor();
    if (!decompressor) return Inflated::unavailable;
    // Without a place for the actual size, libdeflate holds the stream to
    // exactly the room given.
    const libdeflate_result result = d.deflate_decompress(
        decompressor, deflated.data(), deflated.size(), out.data(), out.size(), nullptr);
    d.free_decompressor(decompressor);
    switch (result) {
        case LIBDEFLATE_SUCCESS:
            return d.crc32(0, out.data(), out.size()) == crc ? Inflated::whole
                                                             : Inflated::crc_error;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return Inflated::larger;
        case LIBDEFLATE_SHORT_OUTPUT:
            return Inflated::smaller;
        case LIBDEFLATE_BAD_DATA:
            break;
    }
    return Inflated::broken;
}

}  // namespace marrowick::platform
