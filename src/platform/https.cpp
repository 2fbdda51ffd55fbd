/*
 * Makes HTTPS requests with libcurl, either collecting the answer in memory or streaming it to
 * callbacks. make_request sets up a Request with the common options, the public functions add
 * their own and run it, and C callbacks receive the data through a Collected or a Stream.
 * Exceptions must not pass through libcurl's C code, so callbacks catch them and return a failing
 * count. Errors are built by Request::failure, which names the host and replaces the known secret
 * parts of the address with dots.
 */
#include "platform/https.h"

#include "base/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace marrowick::platform {

namespace {

// In bytes: both the buffer asked of libcurl and the most that on_piece gets in one call.
constexpr std::size_t piece_size = 81920;

void global_init() {
    // call_once lets requests start on several threads at once while the global set-up runs a
    // single time.
    static std::once_flag once;
    std::call_once(once, [] {
#ifndef _WIN32
        // CURLOPT_NOSIGNAL leaves SIGPIPE to us; a peer that hangs up must
        // not end the launcher. Windows has no such signal.
        struct sigaction current {};
        // A handler that the program has already installed is left in place; only the default
        // action, which ends the process, is replaced.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
#endif
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct UrlParts {
    std::string where;                 // host[:port], safe to show
    std::vector<std::string> secrets;  // what must never be shown
};

std::string url_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    // Without flags the part comes back as written in the address, not decoded, so hide_secrets
    // can find it in a message. A part that is absent gives an empty text. libcurl allocates the
    // text, so curl_free must release it.
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string result = text;
    curl_free(text);
    return result;
}

// The host is all an error message may name: the path and query of a
// webhook address carry its token.
UrlParts url_parts(const std::string& url) {
    UrlParts parts;
    parts.secrets.push_back(url);
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        parts.where = "an unreadable address";
        return parts;
    }
    parts.where = url_part(u.get(), CURLUPART_HOST);
    if (parts.where.empty()) parts.where = "an address without a host";
    const std::string port = url_part(u.get(), CURLUPART_PORT);
    if (!port.empty()) parts.where += ":" + port;
    for (CURLUPart secret : {CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT, CURLUPART_USER,
                             CURLUPART_PASSWORD}) {
        std::string text = url_part(u.get(), secret);
        // A path of just "/" is no secret, and hiding it would put dots in place of each slash in
        // the message.
        if (text.size() > 1) parts.secrets.push_back(std::move(text));
    }
    // Longest first, so a path is hidden whole before any part of it.
    std::sort(parts.secrets.begin(), parts.secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return parts;
}

std::string hide_secrets(std::string text, const UrlParts& parts) {
    for (const std::string& secret : parts.secrets) {
        // The search goes on 3 characters later, past the dots just put in. With the secret
        // "/hook/abc", "GET /hook/abc failed" becomes "GET ... failed".
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "...");
    }
    return text;
}

// Kept on the heap by make_request and never moved, because libcurl holds the address of
// error_buffer for the whole transfer.
struct Request {
    std::unique_ptr<CURL, void (*)(CURL*)> curl{nullptr, curl_easy_cleanup};
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers{nullptr, curl_slist_free_all};
    char error_buffer[CURL_ERROR_SIZE] = {};
    UrlParts parts;

    HttpsError failure(const std::string& reason) const {
        // After a redirect, the address that failed is the last one followed;
        // its path and query are as secret as the first one's.
        UrlParts at = parts;
        const char* last = nullptr;
        // curl is null when the handle could not be made, and there is then no address to ask for.
        // The longest secret comes first after the sort, which is the whole request address, so a
        // difference from front() means another address was reached.
        if (curl && curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK &&
            last && last != parts.secrets.front()) {
            UrlParts followed = url_parts(last);
            at.where = followed.where;
            // Both sets are hidden, since the reason text may quote either address; they are
            // sorted again to keep the longest first.
            at.secrets.insert(at.secrets.end(), followed.secrets.begin(), followed.secrets.end());
            std::sort(
                at.secrets.begin(), at.secrets.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        }
        return HttpsError(hide_secrets("HTTPS request to " + at.where + " failed: " + reason, at));
    }

    HttpsError failure(CURLcode code) const {
        std::string reason = curl_easy_strerror(code);
        // libcurl's buffer often says more than the general text for the code; it is added only
        // when filled and different.
        if (error_buffer[0] && reason != error_buffer)
            reason += " (" + std::string(error_buffer) + ")";
        return failure(reason);
    }

    template <class T>
    void set(CURLoption option, T value) {
        // curl_easy_setopt is variadic, so the argument is not converted to the type the option
        // expects. Callers must pass exactly that type: 1L, not 1, for a long option.
        const CURLcode code = curl_easy_setopt(curl.get(), option, value);
        if (code != CURLE_OK) throw failure(code);
    }

    void add_header(const char* line) {
        // On failure the old list is untouched and still owned. On success the returned list
        // includes the old one, so ownership is released before reset; otherwise reset would free
        // entries still in use.
        curl_slist* list = curl_slist_append(headers.get(), line);
        if (!list) throw failure("out of memory");
        headers.release();
        headers.reset(list);
    }
};

// A request with what every request needs: trusted roots, certificate and
// host checks, HTTPS only (redirects too), time limit to connect, no signals.
std::unique_ptr<Request> make_request(const std::string& url, const HttpsOptions& options) {
    global_init();
    auto r = std::make_unique<Request>();
    // Filled before anything can fail, because failure needs the host and the secrets for its
    // message.
    r->parts = url_parts(url);
    r->curl.reset(curl_easy_init());
    if (!r->curl) throw r->failure("libcurl could not start a transfer");
    r->set(CURLOPT_ERRORBUFFER, r->error_buffer);
    r->set(CURLOPT_URL, url.c_str());
    r->set(CURLOPT_USERAGENT, options.user_agent.c_str());
    r->set(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate's name match the host.
    r->set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) r->set(CURLOPT_CAINFO, options.ca_file.c_str());
    r->set(CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    r->set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    r->set(CURLOPT_PROTOCOLS_STR, "https");
    r->set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
#else
    r->set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    r->set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#endif
    return r;
}

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t write_failed = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t write_failed = 0;
#endif

struct Collected {
    std::string body;
    std::uint64_t cap = 0;  // 0: none
    bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const std::size_t n = size * count;
    // An answer without end must not grow the launcher without end.
    if (c->cap && c->body.size() + n > c->cap) {
        c->too_large = true;
        return write_failed;
    }
    try {
        c->body.append(data, n);
    } catch (...) {
        return write_failed;
    }
    return n;
}

HttpsResponse perform(Request& r, const HttpsOptions& options) {
    Collected collected;
    collected.cap = options.max_body_bytes;
    r.set(CURLOPT_TIMEOUT, options.timeout_seconds);
    r.set(CURLOPT_WRITEFUNCTION, collect);
    r.set(CURLOPT_WRITEDATA, &collected);
    // Refused at once when the server announces more than the cap.
    if (collected.cap) r.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(collected.cap));
    const CURLcode code = curl_easy_perform(r.curl.get());
    // Two ways to be too large: the server announced it, or the bytes received ran over the cap.
    // The second reaches libcurl as a plain write error, so this test must come before the general
    // one.
    if (collected.too_large || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpsTooLarge(
            r.failure("the answer is larger than " + std::to_string(collected.cap) + " bytes")
                .what());
    // Only a failed transfer throws. An answer such as 404 is returned with its status for the
    // caller to judge.
    if (code != CURLE_OK) throw r.failure(code);
    HttpsResponse response;
    response.body = std::move(collected.body);
    curl_easy_getinfo(r.curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

// State shared by the callbacks of one streamed download. It lives on the stack of
// https_stream_get, which reads the flags after the transfer to tell why it ended. The pointers
// are borrowed from the caller's arguments.
struct Stream {
    const std::function<bool(long, const std::map<std::string, std::string>&)>* on_headers;
    const std::function<void(std::string_view)>* on_piece;
    const std::atomic<bool>* abandon = nullptr;

    long status = 0;
    std::map<std::string, std::string> headers;
    bool headers_given = false;
    bool stopped = false;    // on_headers wanted no body
    bool abandoned = false;  // the abandon flag was seen
    std::exception_ptr failure;

    bool should_abandon() {
        // Once seen, the request to abandon stays in force even if the flag is cleared later. A
        // null pointer means the download cannot be abandoned.
        if (abandon && abandon->load()) abandoned = true;
        return abandoned;
    }

    // Returns false when the transfer must stop.
    bool give_headers() {
        headers_given = true;
        if (!(*on_headers)(status, headers)) stopped = true;
        return !stopped;
    }
};

std::size_t stream_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Stream*>(user);
    const std::string_view line(data, size * count);
    try {
        if (line.starts_with("HTTP/")) {
            // A new answer (after a redirect or an interim one): only the
            // last one's headers count.
            s->headers.clear();
            const auto blank = line.find(' ');
            // In "HTTP/1.1 200 OK" the blank is at 8, so the three characters from 9 give 200. A
            // line without a blank gives 0, and https_stream_get then asks libcurl.
            s->status =
                blank == std::string_view::npos
                    ? 0
                    : std::strtol(std::string(line.substr(blank + 1, 3)).c_str(), nullptr, 10);
            return size * count;
        }
        const auto colon = line.find(':');
        // The empty line that ends the headers has no colon and is passed over.
        if (colon == std::string_view::npos) return size * count;
        const std::string name = ascii_lower(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        auto [it, inserted] = s->headers.try_emplace(name, value);
        // A repeated header is joined into one value: "a" and then "b" become "a, b". Names are
        // stored in lower case, so on_headers must look them up that way.
        if (!inserted) it->second += ", " + value;
    } catch (...) {
        s->failure = std::current_exception();
        // A count other than the one received makes libcurl stop; the kept exception is thrown
        // again once it has returned.
        return 0;
    }
    return size * count;
}

std::size_t stream_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<Stream*>(user);
    const std::size_t total = size * count;
    try {
        if (s->should_abandon()) return write_failed;
        // The first body bytes trigger on_headers, as the header lines of the answer are complete
        // by then.
        if (!s->headers_given && !s->give_headers()) return write_failed;
        // 200000 bytes would be handed on as 81920, 81920 and 36160. The flag is read before each
        // piece, so a slow on_piece delays an abandon by one piece at most.
        for (std::size_t at = 0; at < total; at += piece_size) {
            if (s->should_abandon()) return write_failed;
            (*s->on_piece)(std::string_view(data + at, std::min(piece_size, total - at)));
        }
    } catch (...) {
        s->failure = std::current_exception();
        return write_failed;
    }
    return total;
}

// libcurl calls this also while no data arrives, so a stalled download can be abandoned too. A
// result other than 0 ends the transfer.
int stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Stream*>(user)->should_abandon() ? 1 : 0;
}

}  // namespace

HttpsResponse https_get(const std::string& url, const HttpsOptions& options) {
    auto r = make_request(url, options);
    // Redirects are not followed here, as libcurl does so only when asked: a 3xx answer goes back
    // to the caller.
    r->set(CURLOPT_HTTPGET, 1L);
    return perform(*r, options);
}

HttpsResponse https_post_json(const std::string& url, const std::string& json_body,
                              const HttpsOptions& options) {
    auto r = make_request(url, options);
    r->add_header("Content-Type: application/json");
    // No waiting for a "100 Continue" that some servers never send.
    r->add_header("Expect:");
    // libcurl keeps only the pointer to the list, which r owns until the request is over.
    r->set(CURLOPT_HTTPHEADER, r->headers.get());
    r->set(CURLOPT_POST, 1L);
    // The body is not copied either: json_body must stay unchanged until perform returns. The size
    // is given apart, so a zero byte does not cut it short.
    r->set(CURLOPT_POSTFIELDS, json_body.data());
    r->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    return perform(*r, options);
}

void https_stream_get(
    const std::string& url, const HttpsOptions& options,
    const std::function<bool(long, const std::map<std::string, std::string>&)>& on_headers,
    const std::function<void(std::string_view)>& on_piece, const std::atomic<bool>* abandon) {
    auto r = make_request(url, options);
    Stream s;
    s.on_headers = &on_headers;
    s.on_piece = &on_piece;
    s.abandon = abandon;

    r->set(CURLOPT_HTTPGET, 1L);
    r->set(CURLOPT_FOLLOWLOCATION, 1L);
    r->set(CURLOPT_MAXREDIRS, 10L);
    r->set(CURLOPT_BUFFERSIZE, static_cast<long>(piece_size));
    // A large download may take long; only a stalled one is given up.
    r->set(CURLOPT_TIMEOUT, 0L);
    // Under 1 byte a second for low_speed_seconds counts as stalled.
    r->set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    r->set(CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    r->set(CURLOPT_HEADERFUNCTION, stream_header);
    r->set(CURLOPT_HEADERDATA, &s);
    r->set(CURLOPT_WRITEFUNCTION, stream_body);
    r->set(CURLOPT_WRITEDATA, &s);
    if (abandon) {
        // libcurl leaves the progress function uncalled unless this is turned off.
        r->set(CURLOPT_NOPROGRESS, 0L);
        r->set(CURLOPT_XFERINFOFUNCTION, stream_progress);
        r->set(CURLOPT_XFERINFODATA, &s);
    }

    const CURLcode code = curl_easy_perform(r->curl.get());
    // The order matters: a stop from a callback also shows up as an error in code. The callback's
    // own exception comes first, then a body that on_headers declined, which is a normal end, then
    // an abandon, and only then a fault of the transfer.
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.stopped) return;
    if (s.abandoned) throw r->failure("abandoned");
    if (code != CURLE_OK) throw r->failure(code);
    // An answer without a body never reaches stream_body, so its headers are given here. The
    // result is ignored, as there is nothing left to stop.
    if (!s.headers_given) {
        if (s.status == 0) curl_easy_getinfo(r->curl.get(), CURLINFO_RESPONSE_CODE, &s.status);
        on_headers(s.status, s.headers);
    }
}

std::string url_path_segment(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // A plain char may be negative, which would make c >> 4 a wrong index into hex.
        const auto c = static_cast<unsigned char>(ch);
        // Spelled out rather than <cctype>: the locale must not change a URL.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            // The byte 0x2F, a slash, becomes "%2F": 2 from the high half and F from the low one.
            // A character of several UTF-8 bytes gets one such group for each byte.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> repository_path(std::string_view owner_name) {
    const auto slash = owner_name.find('/');
    // Exactly one slash with text on both sides: "a/b" passes, while "a", "/b", "a/" and "a/b/c"
    // give nullopt. The halves are escaped apart so that the slash between them stays a separator.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == owner_name.size() ||
        owner_name.find('/', slash + 1) != std::string_view::npos)
        return std::nullopt;
    return url_path_segment(owner_name.substr(0, slash)) + "/" +
           url_path_segment(owner_name.substr(slash + 1));
}

}  // namespace marrowick::platform
