/*
 * Feeds start-up settings files that are broken in different ways and checks that the player
 * learns where the fault is without the secret address inside being repeated. Each case runs
 * start_up under run_guarded in a home of its own, with scripted dialogs and a tap on both output
 * streams. The box, standard output and standard error are then all searched for pieces of the
 * address.
 */
#include "launcher/settings.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/shell/startup.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"
#include "support/trace_tap.h"

namespace marrowick {
namespace {

const std::string webhook =
    "https://discord.com/api/webhooks/1187654321098765432/"
    "Xq7-vLr9_TzKw2mPa8sN4bYc6dEf0gHiJkLm1nOpQrStUvWx";
// The last part of the address above, repeated by hand: change both together, or the checks below
// search for text that no case contains.
const std::string token = "Xq7-vLr9_TzKw2mPa8sN4bYc6dEf0gHiJkLm1nOpQrStUvWx";

TEST(Settings, ABrokenFileNeverShowsTheWebhookOnlyWhereItBreaks) {
    struct Case {
        const char* what;
        std::string text;
        const char* where;
    };
    // Columns count from 1. In the first case 27 characters precede the address and 60 of it
    // follow, so the line break stands at column 88. A missing comma shows at the end of the
    // unexpected key, column 10; missing quotes show at the address's first letter, column 26.
    const Case cases[] = {
        {"line break inside the address",
         "{\n  \"update_repository\": \"a/b\",\n  \"feedback_webhook_url\": \"" +
             webhook.substr(0, 60) + "\n" + webhook.substr(60) + "\"\n}",
         "is not valid JSON: syntax error at line 3, column 88"},
        {"closing quote missing", "{\"feedback_webhook_url\": \"" + webhook + "}",
         "is not valid JSON: syntax error at line 1, column "},
        {"comma missing after it",
         "{\"feedback_webhook_url\": \"" + webhook + "\"\n \"ca_file\": \"x\"}",
         "is not valid JSON: syntax error at line 2, column 10"},
        {"quotes missing", "{\"feedback_webhook_url\": " + webhook + "}",
         "is not valid JSON: syntax error at line 1, column 26"},
        {"not UTF-8", "{\"feedback_webhook_url\": \"" + webhook + "\", \"ca_file\": \"caf\xe9\"}",
         "holds bytes that do not decode as UTF-8 text"},
        {"trailing comma", "{\"feedback_webhook_url\": \"" + webhook + "\",\n}",
         "is not valid JSON: syntax error at line 2, column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        test::write_file(home.home() / "settings.json", c.text);
        test::ScriptedDialogs dialogs;
        Launcher l;
        l.dialogs = &dialogs;
        l.root = new QWidget;
        test::TraceTap tap(test::TraceTap::Streams::both);
        EXPECT_FALSE(run_guarded(l, [&l] { start_up(l); }));
        const std::string out = tap.out();
        const std::string err = tap.err();
        // Deleted before the assertions, since a failing ASSERT leaves the test at once.
        delete l.root;

        // The player's own file: a plain box saying how to mend it, no report offered.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const std::string& text = dialogs.boxes[0].text;
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, "Settings file broken");
        EXPECT_TRUE(
            text.ends_with("\n\nMend the file, or delete it for the built-in settings, "
                           "then start Marrowick again."))
            << text;
        EXPECT_TRUE(text.starts_with((home.home() / "settings.json").string() + " ")) << text;
        EXPECT_NE(text.find(c.where), std::string::npos) << text;
        for (const std::string& shown : {text, out, err}) {
            // Both ends of the token are searched for, so an excerpt cut off on one side is still
            // found.
            EXPECT_EQ(shown.find(token.substr(0, 12)), std::string::npos) << shown;
            EXPECT_EQ(shown.find(token.substr(token.size() - 12)), std::string::npos) << shown;
            EXPECT_EQ(shown.find("api/webhooks"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("1187654321098765432"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace marrowick
