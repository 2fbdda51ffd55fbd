/*
 * Runs the update check on the calling thread, traces its outcome and asks the user when the
 * newest tag differs from the launcher's version. The caller waits for the network answer and then
 * for the question. Each outcome but outdated returns early and leaves the version text as it was.
 */
#include <QString>
#include <QUrl>

#include "online/update_check.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "shell/launcher.h"
#include "shell/startup.h"
#include "shell/trace.h"

namespace marrowick {

void check_update(Launcher& launcher) {
    using Outcome = UpdateCheck::Outcome;
    const UpdateCheck check = check_for_update(launcher.settings, launcher.values.version);
    if (check.outcome == Outcome::no_connection) {
        trace("have u tested internet yet ?");
        return;
    }
    if (check.outcome == Outcome::server_down) {
        trace("server down");
        return;
    }
    trace("sever here");
    if (check.outcome == Outcome::unreadable) {
        // A captive portal or a changed service: not worth stopping start-up.
        trace("update check: unreadable answer from the tags service");
        return;
    }
    trace("newest update is :" + check.newest);
    if (check.outcome == Outcome::up_to_date) {
        trace("updated yet");
        return;
    }
    trace("not updated");
    platform::QtDialogs message_boxes;
    // The boxes and browser set in the launcher come first; the local ones stand in when it has
    // none.
    platform::Dialogs* dialogs = launcher.dialogs ? launcher.dialogs : &message_boxes;
    const bool update =
        dialogs->question(message_box_parent(launcher), "Marrowick is not up to date",
                          QString::fromStdString("Do you want to update ? \n" +
                                                 launcher.values.version + " => " + check.newest));
    if (update) {
        platform::DesktopBrowser desktop;
        platform::Browser* browser = launcher.browser ? launcher.browser : &desktop;
        browser->open(QUrl(QString::fromStdString(release_page_url(launcher.settings))));
    }
    // Added after either answer, and last: the comparison and the question above need the plain
    // version.
    launcher.values.version += " Not updated";
}

}  // namespace marrowick
