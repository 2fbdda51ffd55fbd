#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/qt/dialogs.h"

namespace marrowick::test {

// Stands in for the person answering the message boxes: records every box and
// answers questions from a queue (no when the queue is empty).
class ScriptedDialogs final : public platform::Dialogs {
  public:
    struct Box {
        std::string kind;  // "information" or "question"
        std::string title;
        std::string text;
        QWidget* parent = nullptr;
        platform::Answer by_default = platform::Answer::yes;  // questions only
    };

    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  platform::Answer by_default = platform::Answer::yes) override;

    void answer(bool yes) { answers_.push_back(yes); }

    std::vector<Box> boxes;

  private:
    std::deque<bool> answers_;
};

}  // namespace marrowick::test
