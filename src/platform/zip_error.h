#pragma once

// How libzip words the failure behind a code that zip_open gave back.

#include <zip.h>

#include <string>

namespace marrowick::platform {

inline std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace marrowick::platform
