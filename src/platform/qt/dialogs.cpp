#include "platform/qt/dialogs.h"

#include <QMessageBox>
#include <QPointer>

namespace marrowick::platform {

namespace {

// On the heap and watched: a parent that goes away while the box waits takes
// the box with it, and the answer is then "no".
QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton by_default) {
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    // Names of saves and versions are the user's own text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(by_default);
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

}  // namespace marrowick::platform
