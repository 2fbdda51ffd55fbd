
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include <QTimer>

#include "base/trace.h"
#include "gameversions/unpack.h"
#include "gui/gameversions/download_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/first_paint.h"
#include "gui/kit/launcher.h"
#include "launcher/failure_report.h"
#include "platform/system.h"

namespace marrowick {

namespace {

// Below the UI thread, yet enough to keep the install going beside other work.
constexpr int install_niceness = 5;

// What the progress window says of a failure: its own message, as the player
// would read it.
std::string failure_reason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The details of a worker's failure go to a trace and standard error.
void write_failure(const std::exception_ptr& failure) noexcept {
    try {
        trace("install failed: " + failure_description(failure));
        std::fprintf(stderr, "%s\n", failure_report(failure).c_str());
    } catch (...) {
        std::fprintf(stderr, "the install failed and the failure could not be described\n");
    }
    std::fflush(stderr);
}

}  // namespace

void start_win_download(std::string nom_de_version, std::string version_selected,
                        DownloadContext context) {
    // However it ends, the next install may start once this one is over.
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running.store(false); }
    } done{*context.running};
    // The download and the extraction's threads (which inherit this) yield
    // the processor to the UI thread, which keeps the windows alive meanwhile.
    platform::lower_thread_priority(install_niceness);

    try {
        UiChannel<DownloadLink>& ui = *context.ui;
        ui.post([](DownloadLink& link) { link.close_dialog(); });
        // The work waits until the progress window is on screen: showing it
        // needs the window system, which the install's threads would keep
        // from the processor meanwhile, holding the UI thread up.
        auto painted = std::make_shared<std::promise<void>>();
        std::future<void> on_screen = painted->get_future();
        ui.post([painted](DownloadLink& link) {
            link.open_window();
            after_first_paint(link.window, first_paint_limit_ms,
                              [painted] { painted->set_value(); });
        });
        on_screen.wait_for(std::chrono::milliseconds(2 * first_paint_limit_ms));

        const InstallJob job{std::move(nom_de_version),
                             std::move(version_selected),
                             context.home,
                             context.versions_dir,
                             context.settings.web_base_url,
                             context.settings.download_repository,
                             context.settings.ca_file,
                             context.save_folders};
        ProgressSlot& progress = *context.progress;
        const InstallEvents events{
            [&](const ProgressView& view) {
                if (progress.offer(view)) ui.post([](DownloadLink& link) { link.show_progress(); });
            },
            [&] { ui.post([](DownloadLink& link) { link.close_window(); }); },
        };
        try {
            install_version(job, events, *context.abandon);
            ui.post([name = job.nom_de_version](DownloadLink& link) {
                // The version just installed is the one Run starts now.
                choose_version(link.launcher, name);
                refresh_main_window(link.launcher);
            });
        } catch (const NotEnoughRoom& e) {
            // The player's to mend: said in plain words, the window gone.
            trace(std::string("install refused: ") + e.what());
            ui.post([why = std::string(e.what())](DownloadLink& link) {
                link.close_window();
                Launcher& l = link.launcher;
                // From the UI loop, once this link has gone.
                QTimer::singleShot(
                    0, l.root, guarded(l, [&l, why] {
                        l.dialogs->information(
                            message_box_parent(l), "Not enough room",
                            QString::fromStdString("This version cannot be installed: " + why +
                                                   ".\n\nFree some space on that disk, then "
                                                   "install it again with NEW."));
                    }));
            });
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            write_failure(failure);
            // Said where the player watched the install; nothing to say to a
            // player who closed the window.
            ui.post(
                [why = failure_reason(failure)](DownloadLink& link) { link.show_failure(why); });
        }
        ui.post([](DownloadLink& link) { link.deleteLater(); });
    } catch (...) {
        write_failure(std::current_exception());
    }
}

}  // namespace marrowick
