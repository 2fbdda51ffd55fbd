#include "support/scripted_dialogs.h"

namespace marrowick::test {

void ScriptedDialogs::information(QWidget*, const QString& title, const QString& text) {
    boxes.push_back({"information", title.toStdString(), text.toStdString()});
}

bool ScriptedDialogs::question(QWidget*, const QString& title, const QString& text) {
    boxes.push_back({"question", title.toStdString(), text.toStdString()});
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

}  // namespace marrowick::test
