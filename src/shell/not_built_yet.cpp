// Actions whose commands are not built yet: each traces that it is not built.
#include "shell/actions.h"
#include "shell/launcher.h"
#include "shell/trace.h"

namespace marrowick {

void new_version(Launcher&) {
    trace("new_version is not built yet");
}
void delete_version(Launcher&) {
    trace("delete_version is not built yet");
}
void win_rename_version(Launcher&) {
    trace("win_rename_version is not built yet");
}

}  // namespace marrowick
