// A file that breaks the layers on purpose: base stands on nothing of ours.
// refused as: a layer uses none above it
#include "base/trace.h"
#include "platform/files.h"
