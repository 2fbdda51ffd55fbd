// A file that breaks the layers on purpose: the kit serves every feature and
// knows none.
// refused as: the kit knows no feature
#include "gui/kit/look.h"
#include "slots/summary.h"
