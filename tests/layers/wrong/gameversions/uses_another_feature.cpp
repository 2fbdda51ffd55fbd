// A file that breaks the layers on purpose: one feature's core uses another's.
// refused as: a feature uses no other feature
#include "gameversions/install.h"
#include "slots/slot_store.h"
