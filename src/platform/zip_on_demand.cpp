// libzip, loaded the first time an archive is opened rather than when the
// launcher starts: it brings OpenSSL's libcrypto and libbz2 with it, whose
// loading every start-up would pay before the first window, while archives
// are only opened by an install.
//
// The launcher calls libzip through these functions of the same names, each
// passing its arguments on to the library's own.
#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <mutex>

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

template <class F>
bool find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

constexpr char not_loaded[] = "libzip cannot be loaded";

// Loaded once; when the library is missing no archive opens, and the reason
// goes to standard error.
const Zip& libzip() {
    static Zip z;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
        const bool all =
            library && find(library, "zip_open", z.open) &&
            find(library, "zip_discard", z.discard) &&
            find(library, "zip_get_num_entries", z.get_num_entries) &&
            find(library, "zip_stat_index", z.stat_index) &&
            find(library, "zip_file_get_external_attributes", z.file_get_external_attributes) &&
            find(library, "zip_fopen_index", z.fopen_index) &&
            find(library, "zip_fread", z.fread) && find(library, "zip_fclose", z.fclose) &&
            find(library, "zip_strerror", z.strerror) &&
            find(library, "zip_file_strerror", z.file_strerror) &&
            find(library, "zip_error_init_with_code", z.error_init_with_code) &&
            find(library, "zip_error_strerror", z.error_strerror) &&
            find(library, "zip_error_fini", z.error_fini);
        if (all) {
            z.loaded = true;
        } else {
            std::fprintf(stderr, "cannot load libzip: %s\n",
                         library ? "a function is missing" : dlerror());
            std::fflush(stderr);
        }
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
