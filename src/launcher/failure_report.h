#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace marrowick {

// "Kind: message" for a failure (the kind alone when the message is empty),
// trimmed; the kind is the failure's demangled type name. Each failure it
// arose from (nested failures) follows on its own "caused by " line.
std::string failure_description(const std::exception_ptr& failure);

// The same as the player reads it in the failure box: each kind in plain
// words ("File error", "Network error", "Unexpected error"...), a refusal's
// by its title.
std::string plain_failure_description(const std::exception_ptr& failure);

// What a report to the webhook carries: the failures it arose from first
// (nested failures, outermost last), each with its description; before the
// failure's own description, `calls`, the chain of calls that led to it
// (outermost first, as far as known). Trimmed, and short enough for one chat
// message: the outermost calls go first when it is not.
std::string failure_report(const std::exception_ptr& failure,
                           const std::vector<std::string>& calls = {});

// The most a chat message holds, counted as the chat service counts.
inline constexpr std::size_t message_max_length = 2000;

// The JSON body of a report: {"content": "```<report>```"}, the report cut in
// its middle when the message would be too long.
std::string report_body(const std::string& report);

}  // namespace marrowick
