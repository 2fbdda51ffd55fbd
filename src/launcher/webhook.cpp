#include "launcher/webhook.h"

#include "base/trace.h"
#include "launcher/failure_report.h"
#include "platform/https.h"

namespace marrowick {

void post_report(const Settings& settings, const std::string& report) {
    if (settings.feedback_webhook_url.empty()) return;
    platform::HttpsOptions options;
    options.ca_file = settings.ca_file;
    options.timeout_seconds = 10;
    // The answer is not examined: a large one is only cut short.
    options.max_body_bytes = 64 * 1024;
    try {
        platform::https_post_json(settings.feedback_webhook_url, report_body(report), options);
    } catch (const platform::HttpsTooLarge&) {
        // The report went; what came back does not matter.
    } catch (const platform::HttpsError&) {
        // Its message names only the host, but a report that did not go is
        // all the user needs to know.
        trace("no conection");
    }
}

}  // namespace marrowick
