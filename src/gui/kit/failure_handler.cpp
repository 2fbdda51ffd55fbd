#include "gui/kit/failure_handler.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <exception>
#include <optional>

#include "base/refusal.h"
#include "launcher/failure_report.h"
#include "launcher/webhook.h"
#include "platform/call_chain.h"
#include "platform/files.h"
#include "platform/qt/dialogs.h"

namespace marrowick {

namespace {

QString box_text(const FailureBox& box) {
    std::string text = box.first.description;
    if (box.times > 1) text += "\n\nThis happened " + std::to_string(box.times) + " times.";
    if (box.others == 1)
        text += "\n\nAnother failure came while this box was open:\n" + box.last_other.description;
    else if (box.others > 1)
        text += "\n\n" + std::to_string(box.others) +
                " other failures came while this box was open, the last one:\n" +
                box.last_other.description;
    return QString::fromStdString(text) + "\n\n Do you want to feedback ?";
}

struct RefusalBox {
    std::string title;
    std::string text;
};

// The box a refusal is told in; nothing for any other failure.
std::optional<RefusalBox> refusal_of(const std::exception_ptr& failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const Refusal& refusal) {
        return RefusalBox{refusal.title(), refusal_text(refusal)};
    } catch (...) {
    }
    return std::nullopt;
}

void report_failure(const char* what) noexcept {
    // Nothing is left to hand this to: say it where a developer looks.
    std::fprintf(stderr, "the failure could not be reported: %s\n", what);
    std::fflush(stderr);
}

void answered(const std::weak_ptr<FailureBox>& watched, bool yes) noexcept {
    try {
        const std::shared_ptr<FailureBox> box = watched.lock();
        if (!box) return;
        // From here on a failure opens a box of its own, even one that comes
        // while the report is sent.
        const FailureBox told = std::move(*box);
        *box = FailureBox{};
        if (!yes || told.settings.feedback_webhook_url.empty()) return;
        post_report(told.settings, failure_report(told.first.failure, told.first.calls));
        if (told.last_other.failure)
            post_report(told.settings,
                        failure_report(told.last_other.failure, told.last_other.calls));
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("unknown failure");
    }
}

}  // namespace

std::string failure_identity(const std::exception_ptr& failure) {
    return platform::blank_temporary_tags(plain_failure_description(failure));
}

void error(std::shared_ptr<FailureBox>& box, platform::Dialogs& dialogs, QWidget* parent,
           const Settings& settings, const std::exception_ptr& failure) noexcept {
    try {
        if (const std::optional<RefusalBox> refusal = refusal_of(failure)) {
            dialogs.information(parent, QString::fromStdString(refusal->title),
                                QString::fromStdString(refusal->text));
            return;
        }
        // The type's name is for whoever reads standard error, and the report.
        std::fprintf(stderr, "%s\n", failure_description(failure).c_str());
        std::fflush(stderr);
        const std::string description = plain_failure_description(failure);
        if (!box) box = std::make_shared<FailureBox>();
        FailureBox& b = *box;
        // Still inside the handler: the calls below it are those that led here.
        if (b.open) {
            const std::string identity = failure_identity(failure);
            if (identity == b.identity) {
                ++b.times;
            } else {
                ++b.others;
                // The calls are read once for a failure that keeps coming back.
                if (identity != platform::blank_temporary_tags(b.last_other.description))
                    b.last_other = {failure, description, platform::call_chain(1)};
            }
            if (b.retext) b.retext(box_text(b));
            return;
        }
        b.open = true;
        b.first = {failure, description, platform::call_chain(1)};
        b.identity = failure_identity(failure);
        b.times = 1;
        b.settings = settings;
        platform::Dialogs::Retext retext;
        try {
            retext = dialogs.open_question(
                parent, "An error has ocurred", box_text(b), platform::Answer::no,
                [watched = std::weak_ptr<FailureBox>(box)](bool yes) { answered(watched, yes); });
        } catch (...) {
            b = FailureBox{};
            throw;
        }
        // A box answered at once has gone already.
        if (b.open) b.retext = std::move(retext);
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("unknown failure");
    }
}

bool failure_box_open(const Launcher& launcher) {
    return launcher.failure_box && launcher.failure_box->open;
}

void wait_for_failure_box(const Launcher& launcher) {
    while (failure_box_open(launcher))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace marrowick
