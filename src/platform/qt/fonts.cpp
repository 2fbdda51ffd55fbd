#include "platform/qt/fonts.h"

#include <QFontDatabase>
#include <QStringList>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace marrowick::platform {

void read_font_configuration() {
#ifndef _WIN32
    // Qt asks fontconfig for the same configuration and gets this one.
    FcInit();
#endif
}

void list_fonts() {
    QFontDatabase::families();
}

}  // namespace marrowick::platform
