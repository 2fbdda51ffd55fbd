/*
 * Shows Qt's modal message boxes and turns the answer into a bool.
 */
#include "platform/dialogs.h"

#include <QMessageBox>

namespace marrowick::platform {

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text) {
    // Closing the box without choosing Yes counts as no.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace marrowick::platform
