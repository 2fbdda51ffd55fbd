#include "gui/online/update_check_ui.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QObject>
#include <QSpacerItem>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "base/trace.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/worker.h"
#include "launcher/failure_report.h"
#include "online/update_check.h"
#include "platform/qt/browser.h"
#include "platform/qt/dialogs.h"

namespace marrowick {

namespace {

class UpdateLink;

// A message box is as wide as its text, and the window system cuts a wider
// title ("Marrowi… to date"): while it lives, the box titled `title` is made
// wide enough for its title in a bold title-bar font, with room for the
// title bar's icon and buttons.
class WideEnoughForTitle final : public QObject {
  public:
    explicit WideEnoughForTitle(QString title) : title_(std::move(title)) {
        qApp->installEventFilter(this);
    }
    ~WideEnoughForTitle() override { qApp->removeEventFilter(this); }
    WideEnoughForTitle(const WideEnoughForTitle&) = delete;
    WideEnoughForTitle& operator=(const WideEnoughForTitle&) = delete;

    static int width_for(const QWidget& box, const QString& title) {
        QFont font = box.font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.25);
        return QFontMetrics(font).horizontalAdvance(title) + 160;
    }

  protected:
    // Before the box's own show handler, which sizes it from its layout.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() != QEvent::Show || !box || box->windowTitle() != title_ ||
            box->property(widened).toBool())
            return false;
        box->setProperty(widened, true);
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(width_for(*box, title_), 0, QSizePolicy::Minimum,
                                          QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        return false;
    }

  private:
    static constexpr const char* widened = "marrowick_wide_for_title";
    QString title_;
};

// The UI end of one update check, a child of root: it goes with the launcher.
class UpdateLink final : public QObject {
  public:
    UpdateLink(Launcher& l, std::string page)
        : QObject(l.root), launcher(l), release_page(std::move(page)) {}

    void take(const UpdateCheck& check) {
        using Outcome = UpdateCheck::Outcome;
        if (check.outcome == Outcome::no_connection) {
            trace("have u tested internet yet ?");
            return;
        }
        if (check.outcome == Outcome::server_down) {
            trace("server down");
            return;
        }
        trace("sever here");
        if (check.outcome == Outcome::unreadable) {
            // A captive portal or a changed service: not worth stopping start-up.
            trace("update check: unreadable answer from the tags service");
            return;
        }
        trace("newest update is :" + check.newest);
        if (check.outcome == Outcome::up_to_date) {
            trace("updated yet");
            return;
        }
        trace("not updated");
        ask(check.newest);
    }

    // The question, over the main window, then the version label.
    void ask(const std::string& newest) {
        // A copy: nothing of the link is used once the question has been asked.
        const std::string page = release_page;
        Launcher& l = launcher;
        const WideEnoughForTitle wide("Marrowick is not up to date");
        const bool update =
            l.dialogs->question(message_box_parent(l), "Marrowick is not up to date",
                                QString::fromStdString("Do you want to update ? \n" +
                                                       l.values.version + " => " + newest));
        if (update) l.browser->open(QUrl(QString::fromStdString(page)));
        l.values.version += " Not updated";
        show_version(l);
    }

    void begin();

    Launcher& launcher;
    const std::string release_page;
    bool begun = false;
    // The check's thread; the link goes with the launcher, and what the
    // check finds after that is dropped.
    Worker<UpdateLink> worker{this};
};

}  // namespace

void UpdateLink::begin() {
    if (begun) return;
    begun = true;
    worker.start([settings = launcher.settings, version = launcher.values.version, ui = worker.ui] {
        try {
            const UpdateCheck check = check_for_update(settings, version);
            ui->post([check](UpdateLink& link) { link.take(check); });
        } catch (...) {
            try {
                std::fprintf(stderr, "update check: %s\n",
                             failure_description(std::current_exception()).c_str());
            } catch (...) {
                std::fprintf(stderr, "update check: failed\n");
            }
            std::fflush(stderr);
        }
    });
}

void check_update(Launcher& launcher) {
    // Both addresses are made here, so that an unusable setting fails start-up.
    tags_url(launcher.settings);
    new UpdateLink(launcher, release_page_url(launcher.settings));
}

void main_window_up_for_update(Launcher& launcher) {
    if (!launcher.root) return;
    for (QObject* child : launcher.root->children())
        if (auto* link = dynamic_cast<UpdateLink*>(child)) link->begin();
}

}  // namespace marrowick
