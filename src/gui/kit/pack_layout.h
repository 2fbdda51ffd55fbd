#pragma once

#include <QLayout>
#include <QList>

#include "base/geometry.h"

namespace marrowick {

// Places `widget` at `rect` in its parent.
void set_rect(QWidget* widget, const Rect& rect);

// Stacks widgets at their natural size, centred across the parent's width:
// from the top in the order added, or from the bottom for those packed there,
// each with its own space above and below. Widgets placed by hand beside it
// are left alone, as are the widgets' stacking order.
class PackLayout final : public QLayout {
  public:
    enum class Side { top, bottom };

    explicit PackLayout(QWidget* parent);
    ~PackLayout() override;

    void pack(QWidget* widget, int pady = 0, Side side = Side::top);

    void addItem(QLayoutItem* item) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Entry {
        QLayoutItem* item;
        int pady;
        Side side;
    };
    QList<Entry> entries_;
};

}  // namespace marrowick
