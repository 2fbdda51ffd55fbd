#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "gui/kit/launcher.h"
#include "platform/processes.h"
#include "slots/summary.h"

namespace marrowick {

// What the saves panel and the Run button keep for the run.
struct SlotsState {
    // The Run button, which acts as Kill while the game runs; the frame
    // places it.
    QPointer<QPushButton> button_winmenu_start;
    bool start_button_kills = false;  // the Run button currently acts as Kill
    // When it last turned into Kill: a press that lands just after is the
    // rest of a double click on Run, not a wish to end the game.
    std::chrono::steady_clock::time_point kill_shown_at;
    // The clock that moment goes by: one that the wall clock's changes leave
    // alone; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> button_now = [] {
        return std::chrono::steady_clock::now();
    };
    // The game Run started, followed by its process from the start until it
    // ends, whatever Wine names it meanwhile.
    std::unique_ptr<platform::StartedProgram> started_game;
    bool run_in_progress = false;  // a Run is under way (it may wait on a message box)

    // The summary of the chosen slot, under the saves panel's buttons.
    QPointer<QLabel> label_winmenu_save_save;
    QPointer<QLabel> label_winmenu_route;
    QPointer<QLabel> label_winmenu_save_name;
    QPointer<QLabel> label_winmenu_save_lv;
    SummaryCache summary_cache;  // the selected slot's file is read once per change

    // The game's save whose copy-back failed, tried again at every refresh.
    std::optional<std::filesystem::file_time_type> failed_save_time;
    // What that copy-back's worker said, for the next refresh to tell as it
    // tells a failure that repeats.
    std::exception_ptr save_failure;
    bool history_problem_told = false;  // a full disk is told once a run, not at every save
    bool live_elsewhere_told = false;   // so is a live folder another home swapped in
};

inline SlotsState& slots_state(Launcher& launcher) {
    return part_state<SlotsState>(launcher);
}

}  // namespace marrowick
