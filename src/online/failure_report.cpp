/*
 * Turns a caught failure into text and wraps that text as a JSON message body. describe_one opens
 * a single exception_ptr and returns its description with the failure nested inside it;
 * failure_report follows those links to the innermost cause and prints the chain from there
 * outwards, while failure_description stops at the outermost.
 */
#include "online/failure_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace marrowick {

namespace {

std::string demangle(const std::type_info* type) {
    if (!type) return "unknown failure";
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    std::string kind = status == 0 && name ? name.get() : type->name();
    // std::throw_with_nested wraps the thrown type in a library class; the
    // reader wants the type the code threw.
    const std::string_view wrapper = "std::_Nested_exception<";
    // "std::_Nested_exception<std::runtime_error>" has 42 characters and the wrapper 23, so 42 -
    // 23 - 1 = 18 are kept: "std::runtime_error".
    if (kind.starts_with(wrapper) && kind.ends_with('>'))
        kind = kind.substr(wrapper.size(), kind.size() - wrapper.size() - 1);
    return kind;
}

std::string trim(std::string s) {
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The description of the failure that `failure` holds, and the failure it was
// nested around, if any.
std::pair<std::string, std::exception_ptr> describe_one(const std::exception_ptr& failure) {
    std::string kind;
    std::string message;
    std::exception_ptr inner;
    if (!failure) return {"unknown failure", nullptr};
    try {
        // An exception_ptr cannot be inspected directly: its failure has to be thrown again and
        // caught. The std::exception handler stands first so that a type which is also a
        // nested_exception keeps its message.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        kind = demangle(abi::__cxa_current_exception_type());
        message = e.what();
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e))
            inner = nested->nested_ptr();
    } catch (const std::nested_exception& nested) {
        // A type of our own, not a std::exception, thrown with nesting.
        kind = demangle(abi::__cxa_current_exception_type());
        inner = nested.nested_ptr();
    } catch (...) {
        kind = demangle(abi::__cxa_current_exception_type());
    }
    message = trim(message);
    return {trim(message.empty() ? kind : kind + ": " + message), inner};
}

}  // namespace

std::string failure_description(const std::exception_ptr& failure) {
    return describe_one(failure).first;
}

std::string failure_report(const std::exception_ptr& failure) {
    // A null failure would leave the chain below empty, and the report with it.
    if (!failure) return describe_one(failure).first;
    std::vector<std::string> chain;
    for (std::exception_ptr f = failure; f;) {
        auto [description, inner] = describe_one(f);
        chain.push_back(std::move(description));
        f = inner;
    }
    std::string report;
    // The chain was gathered outermost first, so walking it backwards turns B nested around A into
    // "A", "which led to:", "B".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!report.empty()) report += "\n\nwhich led to:\n";
        report += *it;
    }
    return trim(report);
}

std::string report_body(const std::string& report) {
    return nlohmann::json{{"content", "```" + report + "```"}}.dump();
}

}  // namespace marrowick
