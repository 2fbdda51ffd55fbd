#include "base/names.h"

#include <cstdio>

#include "base/refusal.h"
#include "base/text.h"

namespace marrowick {

namespace {

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Blanks a player would not see at either end of a name: the plain space and
// the Unicode spaces, zero-width ones included.
bool is_blank(char32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200B) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
           cp == 0xFEFF;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT with a digit (1 to 9, or
// a superscript 1, 2 or 3), in any case, alone or before a dot, blanks before
// the dot included: Windows opens the device, whatever folder the name is in.
bool is_device_name(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == device) return true;
    if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
    const std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xc2\xb9" ||
           digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

std::string hex_code(char32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// What makes a name no single name of a folder inside `place`, or unreadable.
std::string path_problem(std::string_view name, std::string_view place) {
    if (name.empty()) return "it is empty";
    if (!is_valid_utf8(name)) return "it is not valid UTF-8 text";
    if (name == ".") return "it stands for " + std::string(place) + " itself";
    if (name == "..") return "it stands for the folder holding " + std::string(place);
    std::size_t length = 0;
    for (std::size_t i = 0; i < name.size(); i += length)
        if (const char32_t cp = utf8_code_point_at(name, i, length); is_control(cp))
            return "it contains the control character " + hex_code(cp);
    return {};
}

}  // namespace

bool is_plain_name(std::string_view name) {
    return plain_name_problem(name, "").empty();
}

std::string plain_name_problem(std::string_view name, std::string_view place) {
    if (std::string problem = path_problem(name, place); !problem.empty()) return problem;
    std::size_t length = 0;
    // Separators, and what Windows allows in no name: a save must open on both systems.
    for (const char c : {'\\', '/', ':', '<', '>', '"', '|', '?', '*'})
        if (name.find(c) != std::string_view::npos) return std::string("it contains \"") + c + "\"";
    if (is_device_name(name)) return "Windows keeps it for a device";
    if (is_blank(utf8_code_point_at(name, 0, length))) return "it begins with a blank";
    if (is_blank(utf8_code_point_at(name, utf8_character_start(name, name.size() - 1), length)))
        return "it ends with a blank";
    if (name.back() == '.') return "it ends with a dot";
    if (name.size() > 255) return "it is longer than 255 bytes";
    return {};
}

bool is_existing_name(std::string_view name) {
    return existing_name_problem(name, "").empty();
}

std::string existing_name_problem(std::string_view name, std::string_view place) {
#ifdef _WIN32
    // Windows drops a final dot or blank from a path and opens a device for
    // its names: any such folder would be reached as another one.
    return plain_name_problem(name, place);
#else
    if (std::string problem = path_problem(name, place); !problem.empty()) return problem;
    for (const char c : {'\\', '/'})
        if (name.find(c) != std::string_view::npos) return std::string("it contains \"") + c + "\"";
    if (name.front() == ' ') return "it begins with a blank";
    if (name.back() == ' ') return "it ends with a blank";
    return {};
#endif
}

std::string printable_name(std::string_view name) {
    std::string out;
    const bool utf8 = is_valid_utf8(name);
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (!utf8 && b >= 0x80)) {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", b);
            out += text;
        } else {
            out += c;
        }
    }
    return out;
}

void require_plain_name(std::string_view name, std::string_view what, std::string_view place) {
    const std::string problem = plain_name_problem(name, place);
    if (!problem.empty())
        throw Refusal("Name refused",
                      "the name \"" + printable_name(name) + "\" cannot name " + std::string(what) +
                          ": " + problem,
                      "Choose another name.");
}

void require_existing_name(std::string_view name, std::string_view what, std::string_view place) {
    const std::string problem = existing_name_problem(name, place);
    if (!problem.empty())
        throw Refusal("Name refused",
                      "the name \"" + printable_name(name) + "\" cannot name " + std::string(what) +
                          ": " + problem,
                      "Choose another name.");
}

}  // namespace marrowick
