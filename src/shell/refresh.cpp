/*
 * Keeps the main window in step with the disk and the running processes. Each pass of main_update
 * rereads the version folders, the process list, the selected slot's summary, the game's save time
 * and the slots, then arms a one-shot timer for the next pass. The timer goes through refresh,
 * which catches what a pass throws, reports it and arms the timer itself, so a failure does not
 * end the cycle.
 */
#include "shell/refresh.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "online/failure_handler.h"
#include "online/failure_report.h"
#include "platform/processes.h"
#include "shell/actions.h"
#include "shell/launcher.h"
#include "shell/look.h"
#include "shell/trace.h"
#include "slots/slot_store.h"
#include "slots/summary_view.h"
#include "slots/swap_view.h"

namespace marrowick {

namespace {

QStringList to_qt(const std::vector<std::string>& names) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const auto& n : names) out << QString::fromStdString(n);
    return out;
}

// Replaces the chooser's list, keeping what the user has typed or picked.
void set_choices(QComboBox* box, const QStringList& names) {
    box->setFont(system_font());
    QStringList current;
    for (int i = 0; i < box->count(); ++i) current << box->itemText(i);
    // An unchanged list leaves the widget alone, so a pass does not disturb someone using it.
    if (current == names) return;
    const QString text = box->currentText();
    const int cursor = box->lineEdit() ? box->lineEdit()->cursorPosition() : 0;
    // Clearing and refilling would otherwise emit change signals although the user picked nothing.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    box->setEditText(text);
    // Setting the text moves the cursor to its end, which would jump under someone typing.
    if (box->lineEdit()) box->lineEdit()->setCursorPosition(cursor);
}

}  // namespace

bool game_running(const std::string& process_list) {
    return process_list.find("UNDERTALE.exe") != std::string::npos;
}

void main_update(Launcher& l) {
    if (!l.button_winmenu_start) throw std::runtime_error("the main window is not complete");

    l.list_winmenu_versions_installed = list_folders(l.values.Launcher_version_dir);
    set_choices(l.combobox_winmenu_versionslist, to_qt(l.list_winmenu_versions_installed));

    l.start_button_kills = game_running(platform::process_list());
    const QPixmap& picture = l.start_button_kills ? l.picture_kill_0 : l.picture_run_0;
    l.button_winmenu_start->setIcon(picture);

    // A slot whose summary cannot be read must not keep the game's saves
    // from their slot: its failure waits until the run has done the rest.
    std::exception_ptr summary_failure;
    try {
        show_summary(l, l.combobox_winmenu_saveslist->currentText().toStdString());
    } catch (...) {
        summary_failure = std::current_exception();
    }

    // Any different time counts, an older one too; without a time nothing is saved.
    const auto file0 = file0_time(l.values.save_appdata_local);
    if (file0 && file0 != l.values.last_time_save) auto_save(l);

    const std::vector<std::string> list_winmenu_saves_installed =
        list_slots(l.values.Launcher_save_dir);
    set_choices(l.combobox_winmenu_saveslist, to_qt(list_winmenu_saves_installed));

    // Leaves before arm_refresh: after a throw, rearming is up to the caller, as refresh does.
    if (summary_failure) std::rethrow_exception(summary_failure);
    arm_refresh(l);
}

void kill_undertale(Launcher&) {
    platform::kill_by_image_name("UNDERTALE.exe");
}

void arm_refresh(Launcher& l) {
    // At most one timer is pending, and none starts once quit_app has cleared win_menu.
    if (l.refresh_timer || !l.win_menu) return;
    auto* timer = new QTimer(l.win_menu);
    timer->setSingleShot(true);
    l.refresh_timer = timer;
    QObject::connect(timer, &QTimer::timeout, l.win_menu, [&l, timer] {
        // Cleared before refresh, or arm_refresh would see a pending timer and the cycle would
        // stop.
        l.refresh_timer = nullptr;
        timer->deleteLater();
        refresh(l);
    });
    timer->start(700);
}

bool refresh(Launcher& l) {
    try {
        main_update(l);
        l.last_refresh_failure.clear();
        return true;
    } catch (...) {
        const auto failure = std::current_exception();
        const std::string description = failure_description(failure);
        // Failures A, A, B, A are reported, traced, reported, reported: only the latest
        // description is remembered.
        if (description == l.last_refresh_failure) {
            trace("refresh failed again: " + description);
        } else {
            l.last_refresh_failure = description;
            error(l, failure);
        }
        arm_refresh(l);
        return false;
    }
}

}  // namespace marrowick
