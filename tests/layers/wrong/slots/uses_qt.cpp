// A file that breaks the layers on purpose: the core uses no Qt.
#include <QString>

#include "online/settings.h"
