// No whole-member inflater on Windows yet (libdeflate is not among the Windows
// libraries built): every member streams through libzip's zlib, whose reads
// also see a stop or an abandon at once.
#include "platform/inflate.h"

namespace marrowick::platform {

void fault_in(std::span<char>) {}

bool whole_inflater_at_hand() {
    return false;
}

Inflated inflate_whole(std::string_view, std::span<char>, std::uint32_t) {
    return Inflated::unavailable;
}

}  // namespace marrowick::platform
