#include "platform/call_chain.h"

namespace marrowick::platform {

// The chain of calls comes from GCC's libbacktrace, which reads DWARF from an
// ELF program; a report from Windows goes without it.
std::vector<std::string> call_chain(int) {
    return {};
}

}  // namespace marrowick::platform
