#include "launcher/failure_report.h"

#include "base/refusal.h"
#include "base/text.h"
#include "platform/https.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace marrowick {

namespace {

constexpr std::string_view filesystem_prefix = "filesystem error: ";

std::string demangle(const std::type_info* type) {
    if (!type) return "unknown failure";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    std::string kind = status == 0 && name ? name.get() : type->name();
    // std::throw_with_nested wraps the thrown type in a library class; the
    // reader wants the type the code threw.
    const std::string_view wrapper = "std::_Nested_exception<";
    if (kind.starts_with(wrapper) && kind.ends_with('>'))
        kind = kind.substr(wrapper.size(), kind.size() - wrapper.size() - 1);
    return kind;
}

// The kind of a failure as a player reads it; the type's name is for the report.
std::string plain_kind(const std::exception* e) {
    if (const auto* refusal = dynamic_cast<const Refusal*>(e)) return refusal->title();
    if (dynamic_cast<const std::filesystem::filesystem_error*>(e)) return "File error";
    if (dynamic_cast<const platform::HttpsError*>(e)) return "Network error";
    if (dynamic_cast<const std::system_error*>(e)) return "System error";
    if (dynamic_cast<const std::bad_alloc*>(e)) return "Out of memory";
    return "Unexpected error";
}

enum class Kinds { types, plain };

// The description of the failure that `failure` holds, and the failure it was
// nested around, if any.
std::pair<std::string, std::exception_ptr> describe_one(const std::exception_ptr& failure,
                                                        Kinds kinds) {
    std::string kind;
    std::string message;
    std::exception_ptr inner;
    if (!failure) return {kinds == Kinds::plain ? "Unexpected error" : "unknown failure", nullptr};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        kind =
            kinds == Kinds::plain ? plain_kind(&e) : demangle(abi::__cxa_current_exception_type());
        message = e.what();
        // The library's own prefix says again what "File error" says.
        if (kinds == Kinds::plain && dynamic_cast<const std::filesystem::filesystem_error*>(&e) &&
            message.starts_with(filesystem_prefix))
            message.erase(0, filesystem_prefix.size());
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e))
            inner = nested->nested_ptr();
    } catch (const std::nested_exception& nested) {
        // A type of our own, not a std::exception, thrown with nesting.
        kind = kinds == Kinds::plain ? plain_kind(nullptr)
                                     : demangle(abi::__cxa_current_exception_type());
        inner = nested.nested_ptr();
    } catch (...) {
        kind = kinds == Kinds::plain ? plain_kind(nullptr)
                                     : demangle(abi::__cxa_current_exception_type());
    }
    message = std::string(trim(message));
    return {std::string(trim(message.empty() ? kind : kind + ": " + message)), inner};
}

// Length as the chat service counts it: UTF-16 code units.
std::size_t message_length(std::string_view s) {
    std::size_t n = 0;
    for (const char ch : s) {
        if (!is_utf8_continuation(ch)) ++n;               // each character starts once
        if (static_cast<unsigned char>(ch) >= 0xF0) ++n;  // beyond the first plane: two units
    }
    return n;
}

// The bytes of the longest start of `s` within `units`, whole characters only.
std::size_t head_bytes(std::string_view s, std::size_t units) {
    std::size_t at = 0;
    std::size_t used = 0;
    while (at < s.size()) {
        std::size_t next = at + 1;
        while (next < s.size() && is_utf8_continuation(s[next])) ++next;
        used += message_length(s.substr(at, next - at));
        if (used > units) break;
        at = next;
    }
    return at;
}

// The bytes of the longest end of `s` within `units`, whole characters only.
std::size_t tail_bytes(std::string_view s, std::size_t units) {
    std::size_t at = s.size();
    std::size_t used = 0;
    while (at > 0) {
        std::size_t start = at - 1;
        while (start > 0 && is_utf8_continuation(s[start])) --start;
        used += message_length(s.substr(start, at - start));
        if (used > units) break;
        at = start;
    }
    return s.size() - at;
}

std::vector<std::string> descriptions(const std::exception_ptr& failure, Kinds kinds) {
    std::vector<std::string> chain;
    for (std::exception_ptr f = failure;;) {
        auto [description, inner] = describe_one(f, kinds);
        chain.push_back(std::move(description));
        if (!inner) break;
        f = inner;
    }
    return chain;
}

std::string calls_text(const std::vector<std::string>& calls, std::size_t first) {
    std::string text = "Chain of calls, most recent last:\n";
    bool unknown = first > 0;  // the outermost calls left out
    if (unknown) text += "  ...\n";
    for (std::size_t i = first; i < calls.size(); ++i) {
        // Frames of code without symbols tell nothing each: one mark for a run of them.
        if (calls[i] == "??") {
            if (!unknown) text += "  ...\n";
            unknown = true;
            continue;
        }
        unknown = false;
        text += "  " + calls[i] + "\n";
    }
    return text;
}

std::string joined(const std::vector<std::string>& chain) {
    std::string text;
    for (const std::string& d : chain) text += text.empty() ? d : "\ncaused by " + d;
    return text;
}

constexpr std::size_t report_max_length = message_max_length - 6;  // the code block's marks

}  // namespace

std::string failure_description(const std::exception_ptr& failure) {
    return joined(descriptions(failure, Kinds::types));
}

std::string plain_failure_description(const std::exception_ptr& failure) {
    return joined(descriptions(failure, Kinds::plain));
}

std::string failure_report(const std::exception_ptr& failure,
                           const std::vector<std::string>& calls) {
    const std::vector<std::string> chain = descriptions(failure, Kinds::types);
    std::string causes;
    for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it)
        causes += *it + "\n\nwhich led to:\n";
    std::string report;
    for (std::size_t first = 0;; ++first) {
        report =
            trim(causes + (first < calls.size() ? calls_text(calls, first) : "") + chain.front());
        if (first >= calls.size() || message_length(report) <= report_max_length) break;
    }
    return report;
}

std::string report_body(const std::string& report) {
    // Text read from files may not be UTF-8: make it so, then measure it.
    using nlohmann::json;
    std::string content =
        json::parse(json(report).dump(-1, ' ', false, json::error_handler_t::replace))
            .get<std::string>();
    if (message_length(content) > report_max_length) {
        // The first cause opens the report and the failure itself ends it: keep both.
        const std::string gap = "\n...\n";
        const std::size_t room = report_max_length - gap.size();
        const std::size_t head = head_bytes(content, room / 2);
        const std::size_t tail = tail_bytes(content, room - room / 2);
        content = content.substr(0, head) + gap + content.substr(content.size() - tail);
    }
    return json{{"content", "```" + content + "```"}}.dump();
}

}  // namespace marrowick
