#include "gui/slots/slots_ui.h"

#include <QLabel>
#include <QTextDocument>

#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/slots/slots_state.h"
#include "slots/summary.h"

namespace marrowick {

namespace {

// Texts read from save files are the player's: shown as they are, never as
// markup, and cut short with an ellipsis where the label's room ends, the
// whole text then in the tooltip.
void show_text(QLabel* label, const std::string& text) {
    const QString full = QString::fromStdString(text);
    label->setTextFormat(Qt::PlainText);
    const int room = label->maximumWidth();
    const QString shown =
        room < QWIDGETSIZE_MAX ? label->fontMetrics().elidedText(full, Qt::ElideRight, room) : full;
    label->setText(shown);
    label->setToolTip(shown == full ? QString() : Qt::convertFromPlainText(full));
    label->setAccessibleName(full);
}

}  // namespace

void show_summary(Launcher& l, const std::string& slot_text) {
    const SlotSummary s = slots_state(l).summary_cache.summarize(
        l.values.Launcher_save_dir, slot_text, l.values.list_number_to_rooms);
    const auto apply = [](QLabel* label, const std::string& text, const std::string& color) {
        show_text(label, text);
        if (!color.empty()) set_foreground(label, QColor(QString::fromStdString(color)));
    };
    apply(slots_state(l).label_winmenu_save_save, s.location, "");
    apply(slots_state(l).label_winmenu_route, s.route, s.route_color);
    apply(slots_state(l).label_winmenu_save_name, s.name, s.name_color);
    apply(slots_state(l).label_winmenu_save_lv, s.lv, "");
}

}  // namespace marrowick
