/*
 * Builds refusals, words them for the player's box, and puts context before a failure's message
 * while a refusal keeps its title and remedy.
 */
#include "base/refusal.h"

namespace marrowick {

Refusal::Refusal(std::string_view title, const std::string& message, std::string_view remedy)
    : std::runtime_error(message),
      parts_(std::make_shared<const Parts>(Parts{std::string(title), std::string(remedy)})) {}

std::string refusal_text(const Refusal& refusal) {
    std::string text = refusal.what();
    // Only an ASCII letter is raised, so a message opening with a multi-byte character keeps its
    // bytes.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    if (!refusal.remedy().empty()) text += "\n\n" + refusal.remedy();
    return text;
}

void rethrow_in_context(const std::exception& failure, const std::string& context) {
    // Tested first, because a Refusal is itself a std::runtime_error.
    if (const auto* refusal = dynamic_cast<const Refusal*>(&failure))
        throw Refusal(refusal->title(), context + refusal->what(), refusal->remedy());
    throw std::runtime_error(context + failure.what());
}

}  // namespace marrowick
