/*
 * Plays back prepared answers to message boxes so that UI code runs with nobody at the screen.
 * Each box shown is first appended to `boxes`; questions then take the front of one shared answer
 * queue, in call order. Held questions go to `open_` instead and wait there for `answer_open`.
 */
#include "support/scripted_dialogs.h"

#include <stdexcept>
#include <utility>

namespace marrowick::test {

bool ScriptedDialogs::next_answer() {
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    boxes.push_back({"information", title.toStdString(), text.toStdString(), parent});
}

bool ScriptedDialogs::question(QWidget* parent, const QString& title, const QString& text,
                               platform::Answer by_default) {
    boxes.push_back({"question", title.toStdString(), text.toStdString(), parent, by_default});
    return next_answer();
}

platform::Dialogs::Retext ScriptedDialogs::open_question(QWidget* parent, const QString& title,
                                                         const QString& text,
                                                         platform::Answer by_default,
                                                         std::function<void(bool yes)> answered) {
    // An index stays good when later boxes make the vector reallocate; a reference would not.
    const std::size_t index = boxes.size();
    boxes.push_back({"open question", title.toStdString(), text.toStdString(), parent, by_default});
    if (!hold_open_questions) {
        answered(next_answer());
        return [](const QString&) {};
    }
    open_.push_back({index, std::move(answered)});
    return [this, index](const QString& new_text) {
        // An answered question has left `open_`, so a late retext finds no match and changes
        // nothing.
        for (const Open& o : open_)
            if (o.box == index) boxes[index].text = new_text.toStdString();
    };
}

void ScriptedDialogs::answer_open(bool yes) {
    if (open_.empty()) throw std::logic_error("no open question to answer");
    // Taken off the queue before the callback runs, because the callback may itself open another
    // held question.
    const Open o = std::move(open_.front());
    open_.pop_front();
    o.answered(yes);
}

}  // namespace marrowick::test
