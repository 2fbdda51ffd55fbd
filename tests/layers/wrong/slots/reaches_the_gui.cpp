// A file that breaks the layers on purpose: the core knows nothing of windows.
// refused as: the core uses no GUI
#include "gui/kit/look.h"
#include "slots/slot_store.h"
