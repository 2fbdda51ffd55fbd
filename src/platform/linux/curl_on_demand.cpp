// libcurl, loaded the first time it is used rather than when the launcher
// starts: with OpenSSL, GnuTLS, Kerberos and LDAP behind it, linking it would
// cost every start-up tens of libraries before the first window, while the
// first request is only made once the main window is up.
//
// The launcher calls libcurl through these functions of the same names, each
// passing its arguments on to the library's own.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "platform/linux/on_demand.h"

namespace {

struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;
    bool loaded = false;
};

// Loaded once; when the library is missing every call fails as libcurl's own
// would when it cannot start, and the reason goes to standard error.
const Curl& curl() {
    static Curl c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.loaded = marrowick::platform::load_on_demand(
            "libcurl.so.4", "libcurl", "curl_global_init", c.global_init, "curl_easy_init",
            c.easy_init, "curl_easy_cleanup", c.easy_cleanup, "curl_easy_setopt", c.easy_setopt,
            "curl_easy_perform", c.easy_perform, "curl_easy_getinfo", c.easy_getinfo,
            "curl_easy_strerror", c.easy_strerror, "curl_slist_append", c.slist_append,
            "curl_slist_free_all", c.slist_free_all, "curl_url", c.url, "curl_url_cleanup",
            c.url_cleanup, "curl_url_set", c.url_set, "curl_url_get", c.url_get, "curl_free",
            c.free);
    });
    return c;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return curl().loaded ? curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (handle && curl().loaded) curl().easy_cleanup(handle);
}

// One argument follows the option; its kind is told by the option's number.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = curl().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB) {
        // Data, text and callback pointers alike.
        code = curl().easy_setopt(handle, option, va_arg(args, void*));
    } else {
        code = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
    }
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every kind of information is answered through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* where = va_arg(args, void*);
    va_end(args);
    return curl().easy_getinfo(handle, info, where);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : "libcurl cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list && curl().loaded) curl().slist_free_all(list);
}

CURLU* curl_url() {
    return curl().loaded ? curl().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (handle && curl().loaded) curl().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* text, unsigned int flags) {
    return curl().loaded ? curl().url_set(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** text, unsigned int flags) {
    return curl().loaded ? curl().url_get(handle, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (p && curl().loaded) curl().free(p);
}

}  // extern "C"
