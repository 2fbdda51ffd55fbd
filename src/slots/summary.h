#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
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
// rooms table. Only a text naming a folder directly inside `saves_dir` is
// looked at: any other text, like a file that is not a regular file, is
// "Save Empty". Throws when the file is unreadable, breaks the INI rules, lacks
// section "General" or one of "Name", "Love", "Room", or holds a Love that is
// not a number.
SlotSummary summarize_slot(const std::filesystem::path& saves_dir, const std::string& slot_text,
                           const nlohmann::json& rooms);

// summarize_slot() that reads a slot's "undertale.ini" again only when the
// file changed (its device, inode, size, modification or change time). A file
// whose content was refused fails again, unread, until it changes; one that
// could not be read is tried again each time. A file changed within
// `settle` of being read is read again next time, as a change within the
// same tick of the file system's clock would not show.
class SummaryCache {
  public:
    explicit SummaryCache(std::chrono::milliseconds settle = std::chrono::seconds(2))
        : settle_(settle) {}
    SlotSummary summarize(const std::filesystem::path& saves_dir, const std::string& slot_text,
                          const nlohmann::json& rooms);
    // How many settings files were read so far.
    std::uint64_t reads() const { return reads_; }

    struct FileKey {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const FileKey&) const = default;
    };

  private:
    struct Entry {
        FileKey key;
        SlotSummary summary;
        std::exception_ptr failure;
    };
    std::chrono::milliseconds settle_;
    std::map<std::filesystem::path, Entry> entries_;
    std::uint64_t reads_ = 0;
};

// A number as text in the usual form: blanks around it and an exponent allowed.
std::optional<double> parse_number(const std::string& text);

}  // namespace marrowick
