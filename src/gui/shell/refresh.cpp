#include "gui/shell/refresh.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "base/trace.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/shell/main_window.h"
#include "gui/slots/slots_state.h"
#include "gui/slots/slots_ui.h"
#include "launcher/failure_report.h"
#include "platform/qt/ui_thread.h"
#include "slots/slot_store.h"

namespace marrowick {

namespace {

QStringList to_qt(const std::vector<std::string>& names) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const auto& n : names) out << QString::fromStdString(n);
    return out;
}

// Replaces the chooser's list, keeping what the player has typed or picked as
// it was: text, cursor and selection. A list the player has open is left for
// a later run.
void set_choices(QComboBox* box, const QStringList& names) {
    box->setFont(system_font());
    QStringList current;
    for (int i = 0; i < box->count(); ++i) current << box->itemText(i);
    if (current == names || box->view()->isVisible()) return;
    QLineEdit* edit = box->lineEdit();
    const QString text = box->currentText();
    const int cursor = edit ? edit->cursorPosition() : 0;
    const int selection_start = edit ? edit->selectionStart() : -1;
    const int selection_length = edit ? edit->selectionLength() : 0;
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    box->setEditText(text);
    if (!edit) return;
    if (selection_start >= 0) {
        // Selected from its end back to its start: the cursor stands at the start.
        const bool backwards = cursor == selection_start;
        edit->setSelection(backwards ? selection_start + selection_length : selection_start,
                           backwards ? -selection_length : selection_length);
    } else {
        edit->setCursorPosition(cursor);
    }
}

}  // namespace

void main_update(Launcher& l) {
    if (!slots_state(l).button_winmenu_start)
        throw std::runtime_error("the main window is not complete");

    main_window(l).list_winmenu_versions_installed =
        platform::list_folders(l.values.Launcher_version_dir);
    set_choices(main_window(l).combobox_winmenu_versionslist,
                to_qt(main_window(l).list_winmenu_versions_installed));

    // The button follows the game Run started by its process, and any other
    // through a watch kept between runs, so that a run does not read every
    // process of the machine; Run and Kill still ask the system itself. A
    // button set again would be painted again.
    const bool running = follow_started_game(l) || main_window(l).game_seen_running;
    if (running != slots_state(l).start_button_kills) show_start_button(l, running);

    // A slot whose summary cannot be read must not keep the game's saves
    // from their slot: its failure waits until the run has done the rest.
    std::exception_ptr summary_failure;
    try {
        show_summary(l, main_window(l).combobox_winmenu_saveslist->currentText().toStdString());
    } catch (...) {
        summary_failure = std::current_exception();
    }

    // A copy-back that fails is tried again at the next run: the lists still
    // follow the disk meanwhile.
    std::exception_ptr save_failure;
    const auto file0 = file0_time(l.values.save_appdata_local);
    if (file0 && file0 != l.values.last_time_save) {
        try {
            auto_save(l);
        } catch (...) {
            save_failure = std::current_exception();
        }
    }

    const std::vector<std::string> list_winmenu_saves_installed =
        list_slots(l.values.Launcher_save_dir);
    set_choices(main_window(l).combobox_winmenu_saveslist, to_qt(list_winmenu_saves_installed));

    if (save_failure) std::rethrow_exception(save_failure);
    if (summary_failure) std::rethrow_exception(summary_failure);
    arm_refresh(l);
}

void arm_refresh(Launcher& l) {
    if (main_window(l).refresh_timer || !l.win_menu) return;
    auto* timer = new QTimer(l.win_menu);
    timer->setSingleShot(true);
    main_window(l).refresh_timer = timer;
    // The run follows the watch's look at the processes, made on its own
    // thread; the timer stays the pending run until the answer comes.
    QObject::connect(timer, &QTimer::timeout, l.win_menu, [&l, timer] {
        main_window(l).game_watch.request([&l, timer](bool running) {
            platform::post_to_ui(&main_window(l).game_watch_receiver, [&l, timer, running] {
                main_window(l).game_seen_running = running;
                if (main_window(l).refresh_timer.data() != timer) return;  // the window has gone
                main_window(l).refresh_timer = nullptr;
                timer->deleteLater();
                refresh(l);
            });
        });
    });
    timer->start(700);
}

bool refresh(Launcher& l) {
    try {
        main_update(l);
        main_window(l).last_refresh_failure.clear();
        return true;
    } catch (...) {
        const auto failure = std::current_exception();
        const std::string identity = failure_identity(failure);
        const bool again = identity == main_window(l).last_refresh_failure;
        if (again) trace("refresh failed again: " + failure_description(failure));
        main_window(l).last_refresh_failure = identity;
        // A box still on screen counts it; once answered, it is only traced.
        if (!again || failure_box_open(l))
            error(l.failure_box, *l.dialogs, message_box_parent(l), l.settings, failure);
        arm_refresh(l);
        return false;
    }
}

}  // namespace marrowick
