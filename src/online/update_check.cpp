/*
 * Asks the tags service over HTTPS for the repository's tags and turns the answer into an outcome
 * and a tag name. check_for_update builds the address, fetches it and passes the body to
 * newest_tag, whose empty result stands for an answer it cannot use. An update_repository that is
 * not in the owner/name form throws before a request goes out.
 */
#include "online/update_check.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "platform/https.h"

namespace marrowick {

namespace {

// "owner/name", each part made safe for a URL path.
std::string repository(const Settings& settings) {
    const std::string& text = settings.update_repository;
    if (auto path = platform::repository_path(text)) return *path;
    throw std::invalid_argument(std::string(settings_file_name) +
                                ": update_repository must read \"owner/name\", not \"" + text +
                                "\"");
}

}  // namespace

std::string tags_url(const Settings& settings) {
    return settings.api_base_url + "/repos/" + repository(settings) + "/tags";
}

std::string release_page_url(const Settings& settings) {
    return settings.web_base_url + "/" + repository(settings) + "/releases/latest";
}

std::string newest_tag(const std::string& answer) {
    // With exceptions switched off, text that is not JSON gives a discarded value, which is no
    // array and so ends as an empty name.
    const auto doc = nlohmann::json::parse(answer, nullptr, false);
    if (!doc.is_array() || doc.empty() || !doc.front().is_object()) return {};
    const auto name = doc.front().find("name");
    if (name == doc.front().end() || !name->is_string()) return {};
    std::string newest = name->get<std::string>();
    if (newest.size() > max_tag_name_bytes) return {};
    return newest;
}

UpdateCheck check_for_update(const Settings& settings, const std::string& version) {
    const std::string url = tags_url(settings);
    platform::HttpsOptions options;
    options.ca_file = settings.ca_file;
    options.timeout_seconds = 10;
    options.max_body_bytes = max_tags_answer_bytes;
    platform::HttpsResponse answer;
    try {
        answer = platform::https_get(url, options);
    } catch (const platform::HttpsTooLarge&) {
        return {UpdateCheck::Outcome::unreadable, {}};
    } catch (const platform::HttpsError&) {
        return {UpdateCheck::Outcome::no_connection, {}};
    }
    if (answer.status != 200) return {UpdateCheck::Outcome::server_down, {}};
    std::string newest = newest_tag(answer.body);
    if (newest.empty()) return {UpdateCheck::Outcome::unreadable, {}};
    // Equality is the whole comparison, with no order between versions: "1.2" is outdated when the
    // first tag is "v1.2" or "1.1".
    const auto outcome =
        newest == version ? UpdateCheck::Outcome::up_to_date : UpdateCheck::Outcome::outdated;
    return {outcome, std::move(newest)};
}

}  // namespace marrowick
