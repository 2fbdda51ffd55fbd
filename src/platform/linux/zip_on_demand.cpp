// libzip, loaded the first time an archive is opened rather than when the
// launcher starts: it brings OpenSSL's libcrypto and libbz2 with it, whose
// loading every start-up would pay before the first window, while archives
// are only opened by an install.
//
// The launcher calls libzip through these functions of the same names, each
// passing its arguments on to the library's own.
#include <zip.h>

#include <mutex>

#include "platform/linux/on_demand.h"

namespace {

struct Zip {
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_file_strerror) file_strerror = nullptr;
    decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    bool loaded = false;
};

constexpr char not_loaded[] = "libzip cannot be loaded";

// Loaded once; when the library is missing no archive opens, and the reason
// goes to standard error.
const Zip& libzip() {
    static Zip z;
    static std::once_flag once;
    std::call_once(once, [] {
        z.loaded = marrowick::platform::load_on_demand(
            "libzip.so.4", "libzip", "zip_open", z.open, "zip_discard", z.discard,
            "zip_get_num_entries", z.get_num_entries, "zip_stat_index", z.stat_index,
            "zip_file_get_external_attributes", z.file_get_external_attributes, "zip_fopen_index",
            z.fopen_index, "zip_fread", z.fread, "zip_fclose", z.fclose, "zip_strerror", z.strerror,
            "zip_file_strerror", z.file_strerror, "zip_error_init_with_code",
            z.error_init_with_code, "zip_error_strerror", z.error_strerror, "zip_error_fini",
            z.error_fini);
    });
    return z;
}

}  // namespace

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) {
    if (libzip().loaded) return libzip().open(path, flags, error);
    if (error) *error = ZIP_ER_INTERNAL;
    return nullptr;
}

// Nothing is open unless the library is loaded.
void zip_discard(zip_t* archive) {
    libzip().discard(archive);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return libzip().get_num_entries(archive, flags);
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
    return libzip().stat_index(archive, index, flags, st);
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* opsys, zip_uint32_t* attributes) {
    return libzip().file_get_external_attributes(archive, index, flags, opsys, attributes);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return libzip().fopen_index(archive, index, flags);
}

zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    return libzip().fread(file, buffer, size);
}

int zip_fclose(zip_file_t* file) {
    return libzip().fclose(file);
}

const char* zip_strerror(zip_t* archive) {
    return libzip().strerror(archive);
}

const char* zip_file_strerror(zip_file_t* file) {
    return libzip().file_strerror(file);
}

// The error of a failed zip_open, which may be that the library is missing.
void zip_error_init_with_code(zip_error_t* error, int code) {
    if (libzip().loaded) return libzip().error_init_with_code(error, code);
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}

const char* zip_error_strerror(zip_error_t* error) {
    return libzip().loaded ? libzip().error_strerror(error) : not_loaded;
}

void zip_error_fini(zip_error_t* error) {
    if (libzip().loaded) libzip().error_fini(error);
}

}  // extern "C"
