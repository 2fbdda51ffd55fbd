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

// Each pointer takes its type from the declaration in zip.h, so a call through it is checked
// against the same signature as a direct call. A function added here also needs its name and
// pointer in the load_on_demand call and a forwarding function below.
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
    decltype(&::zip_file_extra_field_get_by_id) file_extra_field_get_by_id = nullptr;
    // Writing, for the saves a player exports.
    decltype(&::zip_dir_add) dir_add = nullptr;
    decltype(&::zip_source_buffer) source_buffer = nullptr;
    decltype(&::zip_source_free) source_free = nullptr;
    decltype(&::zip_file_add) file_add = nullptr;
    decltype(&::zip_file_set_mtime) file_set_mtime = nullptr;
    decltype(&::zip_file_extra_field_set) file_extra_field_set = nullptr;
    decltype(&::zip_close) close = nullptr;
    // True only when every pointer above was found. The search stops at the first missing name, so
    // after a failure some pointers may be set and the rest null: test this flag, not a single
    // pointer.
    bool loaded = false;
};

// Stands in for libzip's own error text, which cannot be asked for without the library.
constexpr char not_loaded[] = "libzip cannot be loaded";

// Loaded once; when the library is missing no archive opens, and the reason
// goes to standard error.
const Zip& libzip() {
    // The library's handle is never closed, so these pointers stay valid until the process ends.
    static Zip z;
    static std::once_flag once;
    // Threads arriving during the first load wait here until the record is filled. A failed load
    // also counts as done: it is not tried again, and the reason is printed once.
    std::call_once(once, [] {
        // Each name must stand directly before its own pointer. The symbol is cast to whatever
        // type the pointer has, so a swapped pair would compile and call the wrong function.
        z.loaded = marrowick::platform::load_on_demand(
            "libzip.so.4", "libzip", "zip_open", z.open, "zip_discard", z.discard,
            "zip_get_num_entries", z.get_num_entries, "zip_stat_index", z.stat_index,
            "zip_file_get_external_attributes", z.file_get_external_attributes, "zip_fopen_index",
            z.fopen_index, "zip_fread", z.fread, "zip_fclose", z.fclose, "zip_strerror", z.strerror,
            "zip_file_strerror", z.file_strerror, "zip_error_init_with_code",
            z.error_init_with_code, "zip_error_strerror", z.error_strerror, "zip_error_fini",
            z.error_fini, "zip_file_extra_field_get_by_id", z.file_extra_field_get_by_id,
            "zip_dir_add", z.dir_add, "zip_source_buffer", z.source_buffer, "zip_source_free",
            z.source_free, "zip_file_add", z.file_add, "zip_file_set_mtime", z.file_set_mtime,
            "zip_file_extra_field_set", z.file_extra_field_set, "zip_close", z.close);
    });
    return z;
}

}  // namespace

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) {
    if (libzip().loaded) return libzip().open(path, flags, error);
    // Callers may pass null for `error`. The code set here can go through zip_error_init_with_code
    // to zip_error_strerror, which then gives the text of not_loaded.
    if (error) *error = ZIP_ER_INTERNAL;
    return nullptr;
}

// Nothing is open unless the library is loaded.
void zip_discard(zip_t* archive) {
    libzip().discard(archive);
}

// Like the other functions that forward without testing `loaded`, this needs an archive from a
// successful zip_open; without the library it would call a null pointer.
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
    // Fills the record by hand so that a caller can report a failed zip_open in the same way with
    // or without the library. For ZIP_ER_INTERNAL from above, zip_err holds that code and no
    // system error is given.
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}

const char* zip_error_strerror(zip_error_t* error) {
    // Without the library the text is the same whatever code `error` holds.
    return libzip().loaded ? libzip().error_strerror(error) : not_loaded;
}

void zip_error_fini(zip_error_t* error) {
    // Without the library, `str` was set to null above and there is nothing to release.
    if (libzip().loaded) libzip().error_fini(error);
}

const zip_uint8_t* zip_file_extra_field_get_by_id(zip_t* archive, zip_uint64_t index,
                                                  zip_uint16_t id, zip_uint16_t id_index,
                                                  zip_uint16_t* length, zip_flags_t flags) {
    return libzip().file_extra_field_get_by_id(archive, index, id, id_index, length, flags);
}

zip_int64_t zip_dir_add(zip_t* archive, const char* name, zip_flags_t flags) {
    return libzip().dir_add(archive, name, flags);
}

// With `freep` 0 libzip does not take over `data`, which must then stay valid until the archive is
// closed or discarded, since the bytes are read when the archive is written.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int freep) {
    return libzip().source_buffer(archive, data, length, freep);
}

void zip_source_free(zip_source_t* source) {
    // Only for a source that no archive has taken: after a successful zip_file_add it belongs to
    // the archive. There is no null test on this side.
    libzip().source_free(source);
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source,
                         zip_flags_t flags) {
    return libzip().file_add(archive, name, source, flags);
}

int zip_file_set_mtime(zip_t* archive, zip_uint64_t index, time_t mtime, zip_flags_t flags) {
    return libzip().file_set_mtime(archive, index, mtime, flags);
}

int zip_file_extra_field_set(zip_t* archive, zip_uint64_t index, zip_uint16_t id,
                             zip_uint16_t id_index, const zip_uint8_t* data, zip_uint16_t length,
                             zip_flags_t flags) {
    return libzip().file_extra_field_set(archive, index, id, id_index, data, length, flags);
}

// The added entries are written out here. On failure the archive stays open and still has to be
// given to zip_discard.
int zip_close(zip_t* archive) {
    return libzip().close(archive);
}

}  // extern "C"
