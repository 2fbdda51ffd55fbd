#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/dialogs.h"

namespace marrowick::test {

// Stands in for the person answering the message boxes: records every box and
// answers questions from a queue (no when the queue is empty). A question
// that leaves the UI loop running is answered the same way at once, unless
// `hold_open_questions` keeps it open until `answer_open` answers it.
class ScriptedDialogs final : public platform::Dialogs {
  public:
    struct Box {
        std::string kind;  // "information", "question" or "open question"
        std::string title;
        std::string text;  // as it reads now: an open question's may change
        QWidget* parent = nullptr;
        platform::Answer by_default = platform::Answer::yes;  // questions only
    };

    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  platform::Answer by_default = platform::Answer::yes) override;
    Retext open_question(QWidget* parent, const QString& title, const QString& text,
                         platform::Answer by_default,
                         std::function<void(bool yes)> answered) override;

    void answer(bool yes) { answers_.push_back(yes); }

    bool hold_open_questions = false;
    // Open questions still waiting for their answer.
    std::size_t open_count() const { return open_.size(); }
    // Answers the oldest open question.
    void answer_open(bool yes);

    std::vector<Box> boxes;

  private:
    struct Open {
        std::size_t box;  // in `boxes`
        std::function<void(bool)> answered;
    };
    bool next_answer();

    std::deque<bool> answers_;
    std::deque<Open> open_;
};

}  // namespace marrowick::test
