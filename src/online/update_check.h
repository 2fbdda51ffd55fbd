#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/settings.h"

namespace marrowick {

// What asking the tags service for the newest version came to.
struct UpdateCheck {
    enum class Outcome {
        no_connection,  // no answer: no network, time limit, refused certificate
        server_down,    // an answer other than 200
        unreadable,     // 200, but not a list of tags with a name first, or too large
        up_to_date,     // the newest tag is this version
        outdated,       // the newest tag is another one
    };
    Outcome outcome = Outcome::no_connection;
    std::string newest;  // the first tag's name, for up_to_date and outdated
};

// The tags service address of `settings.update_repository`. Throws when that
// is not "owner/name".
std::string tags_url(const Settings& settings);

// The web page of the latest release of `settings.update_repository`.
std::string release_page_url(const Settings& settings);

// A tags answer is a page of a few dozen short tags: one larger than this is
// not read, and a tag name longer than a Git tag can be is not shown.
inline constexpr std::uint64_t max_tags_answer_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t max_tag_name_bytes = 255;

// Asks the tags service and compares its first tag with `version`. The tags
// are taken in the service's order: the first one is the newest.
UpdateCheck check_for_update(const Settings& settings, const std::string& version);

// The newest tag's name in a tags service answer; empty when the answer is not
// a JSON list whose first element has a non-empty text "name" of at most
// max_tag_name_bytes.
std::string newest_tag(const std::string& answer);

}  // namespace marrowick
