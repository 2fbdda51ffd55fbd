#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/version.h"

namespace marrowick::platform {

// How a request is made: the trusted roots (empty: the system's store) and the
// time limits. Every request carries a User-Agent header and verifies the
// server's certificate and host name.
struct HttpsOptions {
    std::string ca_file;
    long connect_timeout_seconds = 10;
    long timeout_seconds = 30;    // whole request; 0 for none (streamed downloads)
    long low_speed_seconds = 30;  // streamed: abort when no byte arrives for this long
    // GET and POST keep the answer in memory: a larger one is refused with
    // HttpsTooLarge. 0 for no cap.
    std::uint64_t max_body_bytes = 0;
    std::string user_agent = launcher_user_agent;
};

// The request could not be made or was broken off: no connection, time limit,
// refused certificate, a write callback that failed.
class HttpsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The answer was larger than HttpsOptions::max_body_bytes; nothing of it is kept.
class HttpsTooLarge : public HttpsError {
  public:
    using HttpsError::HttpsError;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// GET; throws HttpsError when no answer could be had, HttpsTooLarge when it
// is over the cap.
HttpsResponse https_get(const std::string& url, const HttpsOptions& options);

// POST of a JSON body; the answer is returned unexamined.
HttpsResponse https_post_json(const std::string& url, const std::string& json_body,
                              const HttpsOptions& options);

// Streamed GET that follows redirects. `on_headers` gets the final status and
// that answer's headers (lower-case names) and returns false to stop there;
// `on_piece` gets each non-empty piece of the body (at most 81920 bytes). A
// failure thrown by a callback escapes unchanged. `abandon`, when set, stops
// the transfer with an HttpsError.
void https_stream_get(
    const std::string& url, const HttpsOptions& options,
    const std::function<bool(long, const std::map<std::string, std::string>&)>& on_headers,
    const std::function<void(std::string_view)>& on_piece,
    const std::atomic<bool>* abandon = nullptr);

// Percent-encodes a text for use as one segment of a URL path.
std::string url_path_segment(std::string_view text);

// A repository's "owner/name" as two URL path segments joined by "/", each
// percent-encoded; nothing when the text is not two non-empty parts.
std::optional<std::string> repository_path(std::string_view owner_name);

}  // namespace marrowick::platform
