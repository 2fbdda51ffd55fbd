// A file that breaks the layers on purpose: the core uses no Qt.
// refused as: the core uses no Qt
#include <QString>

#include "launcher/settings.h"
