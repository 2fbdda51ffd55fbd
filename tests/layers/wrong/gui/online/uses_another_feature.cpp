// A file that breaks the layers on purpose: one feature's windows use another
// feature's.
// refused as: a feature uses no other feature
#include "gui/kit/look.h"
#include "gui/slots/slots_ui.h"
