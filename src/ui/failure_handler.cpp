#include "ui/failure_handler.h"

#include <QString>
#include <cstdio>
#include <exception>

#include "online/failure_report.h"
#include "online/webhook.h"
#include "platform/call_chain.h"
#include "platform/qt/dialogs.h"

namespace marrowick {

void error(platform::Dialogs& dialogs, QWidget* parent, const Settings& settings,
           const std::exception_ptr& failure) noexcept {
    try {
        const std::string description = failure_description(failure);
        std::fprintf(stderr, "%s\n", description.c_str());
        std::fflush(stderr);
        const bool feedback = dialogs.question(
            parent, "An error has ocurred",
            QString::fromStdString(description) + "\n\n Do you want to feedback ?");
        if (!feedback || settings.feedback_webhook_url.empty()) return;
        // Still inside the handler: the calls below it are those that led here.
        post_report(settings, failure_report(failure, platform::call_chain(1)));
    } catch (const std::exception& e) {
        // Nothing is left to hand this to: say it where a developer looks.
        std::fprintf(stderr, "the failure could not be reported: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "the failure could not be reported\n");
    }
}

}  // namespace marrowick
