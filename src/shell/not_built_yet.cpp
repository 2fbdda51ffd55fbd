// Actions whose commands are not built yet: each traces that it is not built.
#include "shell/actions.h"
#include "shell/launcher.h"
#include "shell/trace.h"

namespace marrowick {

}  // namespace marrowick
