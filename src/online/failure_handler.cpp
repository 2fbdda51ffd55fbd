/*
 * Reports a failure: the description, with its chain of causes, goes to stderr before the question
 * box opens, so it is written however the box is answered.
 */
#include "online/failure_handler.h"

#include <QString>
#include <cstdio>

#include "online/failure_report.h"
#include "shell/launcher.h"

namespace marrowick {

void error(Launcher& launcher, const std::exception_ptr& failure) {
    const std::string description = failure_description(failure);
    std::fprintf(stderr, "%s\n", description.c_str());
    const bool feedback = launcher.dialogs->question(
        nullptr, "An error has ocurred",
        QString::fromStdString(description) + "\n\n Do you want to feedback ?");
    if (!feedback) return;
}

}  // namespace marrowick
