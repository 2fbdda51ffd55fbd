#include "gui/kit/pack_layout.h"

#include <QWidget>
#include <QWidgetItem>

namespace marrowick {

void set_rect(QWidget* widget, const Rect& rect) {
    widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

PackLayout::PackLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

PackLayout::~PackLayout() {
    for (auto& e : entries_) delete e.item;
}

void PackLayout::pack(QWidget* widget, int pady, Side side) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), pady, side});
    invalidate();
}

void PackLayout::addItem(QLayoutItem* item) {
    entries_.append({item, 0, Side::top});
}

QSize PackLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const auto& e : entries_) {
        const QSize s = e.item->sizeHint();
        w = std::max(w, s.width());
        h += s.height() + 2 * e.pady;
    }
    return {w, h};
}

QSize PackLayout::minimumSize() const {
    return {0, 0};
}

int PackLayout::count() const {
    return static_cast<int>(entries_.size());
}

QLayoutItem* PackLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* PackLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    return entries_.takeAt(index).item;
}

void PackLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    int top = rect.top();
    int bottom = rect.bottom() + 1;
    for (const auto& e : entries_) {
        const QSize hint = e.item->sizeHint();
        const int w = std::min(hint.width(), rect.width());
        const int x = rect.left() + (rect.width() - w) / 2;
        if (e.side == Side::top) {
            top += e.pady;
            e.item->setGeometry(QRect(x, top, w, hint.height()));
            top += hint.height() + e.pady;
        } else {
            bottom -= e.pady + hint.height();
            e.item->setGeometry(QRect(x, bottom, w, hint.height()));
            bottom -= e.pady;
        }
    }
}

}  // namespace marrowick
