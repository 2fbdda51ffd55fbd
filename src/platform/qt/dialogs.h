#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace marrowick::platform {

// The answer a question gives when the user just presses Enter.
enum class Answer { yes, no };

// The modal message boxes of the launcher. The real one shows QMessageBox;
// tests answer through a scripted one. A box without a parent is a window of
// its own; closing it never ends the program, whose quit-on-last-window-closed
// is off.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // An information box with one button; returns when it is closed.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          Answer by_default = Answer::yes) = 0;

    // Changes the text of a box that is still on screen; does nothing once it has gone.
    using Retext = std::function<void(const QString& text)>;
    // A yes/no question that leaves the UI loop running: returns at once, the
    // box waiting on screen, and `answered` is called on the UI thread once
    // the user answers (no when the box goes unanswered, with its parent).
    virtual Retext open_question(QWidget* parent, const QString& title, const QString& text,
                                 Answer by_default, std::function<void(bool yes)> answered) = 0;
};

class QtDialogs final : public Dialogs {
  public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  Answer by_default = Answer::yes) override;
    Retext open_question(QWidget* parent, const QString& title, const QString& text,
                         Answer by_default, std::function<void(bool yes)> answered) override;
};

}  // namespace marrowick::platform
