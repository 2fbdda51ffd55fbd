#pragma once

#include <exception>
#include <string>

namespace marrowick {

// "Kind: message" for a failure (the kind alone when the message is empty),
// trimmed; the kind is the failure's demangled type name.
std::string failure_description(const std::exception_ptr& failure);

// The failures it arose from first (nested failures, outermost last), each
// with its description, trimmed: what a report to the webhook carries.
std::string failure_report(const std::exception_ptr& failure);

// The JSON body of a report: {"content": "```<report>```"}.
std::string report_body(const std::string& report);

}  // namespace marrowick
