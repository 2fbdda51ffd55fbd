#include "gui/kit/first_paint.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace marrowick {

namespace {

// Runs `then` once, from the UI loop, after the first paint of the window it
// watches (flushed to the screen by then) or when `limit_ms` pass without one.
class FirstPaint final : public QObject {
  public:
    FirstPaint(QWidget* window, int limit_ms, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
        QTimer::singleShot(limit_ms, this, [this] { fire(); });
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Queued: the paint and its flush to the screen finish first.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [this] { fire(); }, Qt::QueuedConnection);
        return false;
    }

  private:
    void fire() {
        if (fired_) return;
        fired_ = true;
        deleteLater();
        then_();
    }

    std::function<void()> then_;
    bool fired_ = false;
};

}  // namespace

void after_first_paint(QWidget* window, int limit_ms, std::function<void()> then) {
    new FirstPaint(window, limit_ms, std::move(then));
}

void wait_until_painted(QWidget* window, int limit_ms) {
    QEventLoop loop;
    after_first_paint(window, limit_ms, [&loop] { loop.quit(); });
    loop.exec();
}

}  // namespace marrowick
