#pragma once

#include <string>

#include "online/settings.h"

namespace marrowick {

// What asking the tags service for the newest version came to.
struct UpdateCheck {
    enum class Outcome {
        no_connection,  // no answer: no network, time limit, refused certificate
        server_down,    // an answer other than 200
        unreadable,     // 200, but not a list of tags with a name first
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

// Asks the tags service and compares its first tag with `version`. The tags
// are taken in the service's order: the first one is the newest.
UpdateCheck check_for_update(const Settings& settings, const std::string& version);

// The newest tag's name in a tags service answer; empty when the answer is not
// a JSON list whose first element has a non-empty text "name".
std::string newest_tag(const std::string& answer);

}  // namespace marrowick
