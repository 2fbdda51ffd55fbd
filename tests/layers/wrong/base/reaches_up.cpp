// A file that breaks the layers on purpose: the layer check must refuse it.
#include "base/trace.h"
#include "shell/startup.h"
