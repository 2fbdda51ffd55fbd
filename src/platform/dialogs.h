#pragma once

#include <QString>

class QWidget;

namespace marrowick::platform {

// The modal message boxes of the launcher. The real one shows QMessageBox;
// tests answer through a scripted one.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // An information box with one button; returns when it is closed.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
};

class QtDialogs final : public Dialogs {
  public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace marrowick::platform
