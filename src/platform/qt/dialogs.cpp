#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <utility>

namespace marrowick::platform {

namespace {

// On the heap and watched: a parent that goes away while the box waits takes
// the box with it, and the answer is then "no".
QMessageBox* make_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                      const QString& text, QMessageBox::StandardButtons buttons,
                      QMessageBox::StandardButton by_default) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    // Names of saves and versions are the user's own text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(by_default);
    // Once answered, the window the player was in (a dialog with what they
    // typed) is on top with the keyboard again: the window system would give
    // it to the box's own window, often the main one, where Space would press
    // whatever button has the focus.
    QObject::connect(box, &QMessageBox::finished, box,
                     [was = QPointer<QWidget>(QApplication::activeWindow())] {
                         if (!was || !was->isVisible()) return;
                         was->raise();
                         was->activateWindow();
                     });
    return box;
}

QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton by_default) {
    QPointer<QMessageBox> box = make_box(icon, parent, title, text, buttons, by_default);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    if (!box) return QMessageBox::NoButton;
    const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    delete box;
    return answer;
}

}  // namespace

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    ask(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text,
                         Answer by_default) {
    return ask(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No,
               by_default == Answer::yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

Dialogs::Retext QtDialogs::open_question(QWidget* parent, const QString& title, const QString& text,
                                         Answer by_default,
                                         std::function<void(bool yes)> answered) {
    QMessageBox* box =
        make_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No,
                 by_default == Answer::yes ? QMessageBox::Yes : QMessageBox::No);
    // One answer per box: the button pressed, or no when the box goes first.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answered));
    QObject::connect(box, &QMessageBox::finished, box, [box, pending] {
        box->deleteLater();
        if (const auto answer = std::exchange(*pending, nullptr))
            answer(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    QObject::connect(box, &QObject::destroyed, [pending] {
        if (const auto answer = std::exchange(*pending, nullptr)) answer(false);
    });
    box->open();
    return [box = QPointer<QMessageBox>(box)](const QString& new_text) {
        if (box) box->setText(new_text);
    };
}

}  // namespace marrowick::platform
