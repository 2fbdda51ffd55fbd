// Actions whose commands are not built yet: each traces that it is not built.
#include "shell/actions.h"
#include "shell/launcher.h"
#include "shell/trace.h"

namespace marrowick {

void new_save(Launcher&) {
    trace("new_save is not built yet");
}
void delete_save(Launcher&) {
    trace("delete_save is not built yet");
}
void win_rename_save(Launcher&) {
    trace("win_rename_save is not built yet");
}

}  // namespace marrowick
