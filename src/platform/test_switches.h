#pragma once

// What only tests set in the file layer: the launcher itself never calls these.

namespace marrowick::platform {

// A hook sees each crash_point (platform/files.h) as it passes; tests install
// one to kill an operation at each instant in turn.
using CrashPointHook = void (*)(const char* instant);
void set_crash_point_hook(CrashPointHook hook);

// Take the path of file systems whose rename can neither exchange two names
// nor refuse to replace one.
void set_rename_exchange_allowed(bool allowed);

}  // namespace marrowick::platform
