/*
 * Writes a settings.json for each row, loads it, and checks either the four durations or the
 * refusal. Keys left out take their defaults, and a refused value must raise an exception that
 * names its key.
 */
#include "launcher/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_home.h"

namespace marrowick {
namespace {

TEST(Settings, HistoryAndTrashDurationsAreWholeNumbersFromZero) {
    struct Case {
        const char* text;
        int hours, days;
        std::optional<int> months;
        int trash;
        // When this is set the numbers in the row are not looked at, so their zeros mean nothing.
        const char* refused;  // the key a refusal names, or nothing
    };
    // A null month count equals an absent one, while zero is a valid duration. 1e12 is whole but
    // too large for a 32-bit int.
    const Case cases[] = {
        {"{}", 24, 30, std::nullopt, 30, nullptr},
        {R"({"history_all_hours": 2, "history_daily_days": 0, "history_monthly_months": 6,
             "trash_days": 7})",
         2, 0, 6, 7, nullptr},
        {R"({"history_monthly_months": null})", 24, 30, std::nullopt, 30, nullptr},
        {R"({"history_all_hours": -1})", 0, 0, 0, 0, "history_all_hours"},
        {R"({"history_daily_days": 1.5})", 0, 0, 0, 0, "history_daily_days"},
        {R"({"trash_days": "30"})", 0, 0, 0, 0, "trash_days"},
        {R"({"history_monthly_months": 1e12})", 0, 0, 0, 0, "history_monthly_months"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, so no row reads another's file.
        test::TempHome home(false);
        test::write_file(home.home() / "settings.json", c.text);
        if (c.refused) {
            try {
                load_settings(home.home());
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
            }
            continue;
        }
        const Settings s = load_settings(home.home());
        EXPECT_EQ(s.history_all_hours, c.hours);
        EXPECT_EQ(s.history_daily_days, c.days);
        EXPECT_EQ(s.history_monthly_months, c.months);
        EXPECT_EQ(s.trash_days, c.trash);
    }
}

}  // namespace
}  // namespace marrowick
