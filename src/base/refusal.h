#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marrowick {

// What the player asked cannot be done for a reason the player caused or can
// mend (a refused or taken name, a missing save, too little room, a broken
// settings file): told in a plain box that says what to do, never offered as
// a report. A fault of the launcher is never one.
class Refusal : public std::runtime_error {
  public:
    // `message` says what cannot be done and why, `remedy` what the player can do.
    Refusal(std::string_view title, const std::string& message, std::string_view remedy);

    const std::string& title() const noexcept { return parts_->title; }
    const std::string& remedy() const noexcept { return parts_->remedy; }

  private:
    struct Parts {
        std::string title;
        std::string remedy;
    };
    // Shared: copying a failure must not throw.
    std::shared_ptr<const Parts> parts_;
};

// The text of the refusal's box: its message as a sentence, then its remedy.
std::string refusal_text(const Refusal& refusal);

// Throws `failure` again with `context` before its message: a refusal stays a
// refusal, anything else becomes a std::runtime_error.
[[noreturn]] void rethrow_in_context(const std::exception& failure, const std::string& context);

}  // namespace marrowick
