// A file that breaks the layers on purpose: only platform/ calls the system.
// refused as: only platform/ uses the operating system
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
