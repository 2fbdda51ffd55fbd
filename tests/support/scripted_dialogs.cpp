/*
 * Records each message box in call order and answers questions from a first-in, first-out queue,
 * so answers must be queued before the code that asks.
 */
#include "support/scripted_dialogs.h"

namespace marrowick::test {

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    boxes.push_back({"information", title.toStdString(), text.toStdString(), parent});
}

bool ScriptedDialogs::question(QWidget* parent, const QString& title, const QString& text,
                               platform::Answer by_default) {
    boxes.push_back({"question", title.toStdString(), text.toStdString(), parent, by_default});
    // The box is already recorded, so an unplanned question still shows up in `boxes`.
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

}  // namespace marrowick::test
