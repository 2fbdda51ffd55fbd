/*
 * Gets a slot's summary through the launcher's shared cache and puts it into the labels.
 */
#include "slots/summary_view.h"

#include <QLabel>

#include "shell/launcher.h"
#include "shell/look.h"
#include "slots/summary.h"

namespace marrowick {

void show_summary(Launcher& l, const std::string& slot_text) {
    // Comes before any label is set: if it throws, the old summary stays whole.
    const SlotSummary s = l.summary_cache.summarize(l.values.Launcher_save_dir, slot_text,
                                                    l.values.list_number_to_rooms);
    const auto apply = [](QLabel* label, const std::string& text, const std::string& color) {
        label->setText(QString::fromStdString(text));
        // "Save Empty" has no route colour, so the blanked route label keeps its previous one.
        if (!color.empty()) set_foreground(label, QColor(QString::fromStdString(color)));
    };
    apply(l.label_winmenu_save_save, s.location, "");
    apply(l.label_winmenu_route, s.route, s.route_color);
    apply(l.label_winmenu_save_name, s.name, s.name_color);
    apply(l.label_winmenu_save_lv, s.lv, "");
}

}  // namespace marrowick
