/*
 * Queues work on the event loop of an object's thread through Qt, and measures the primary screen
 * as zero by zero when there is none.
 */
#include "platform/qt/ui_thread.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

namespace marrowick::platform {

void post_to_ui(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

QSize screen_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

}  // namespace marrowick::platform
