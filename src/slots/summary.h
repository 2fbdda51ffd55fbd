#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace marrowick {

// What the four summary lines under the slot chooser show. An empty colour
// leaves the label's colour as it was.
struct SlotSummary {
    std::string location;
    std::string route;
    std::string route_color;
    std::string name;
    std::string name_color;
    std::string lv;
    bool operator==(const SlotSummary&) const = default;
};

// The summary of the slot named `slot_text`, from its "undertale.ini" and the
// rooms table. Throws when the file is unreadable, breaks the INI rules, lacks
// section "General" or one of "Name", "Love", "Room", or holds a Love that is
// not a number.
SlotSummary summarize_slot(const std::filesystem::path& saves_dir, const std::string& slot_text,
                           const nlohmann::json& rooms);

// A number as text in the usual form: blanks around it and an exponent allowed.
std::optional<double> parse_number(const std::string& text);

}  // namespace marrowick
