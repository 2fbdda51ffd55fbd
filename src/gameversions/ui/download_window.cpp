#include "gameversions/ui/download_window.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/geometry.h"
#include "base/trace.h"
#include "gameversions/ui/versions_ui.h"
#include "online/failure_report.h"
#include "platform/qt/ui_thread.h"
#include "platform/sound.h"
#include "slots/slot_store.h"
#include "ui/dialog_window.h"
#include "ui/failure_handler.h"
#include "ui/launcher.h"
#include "ui/look.h"
#include "ui/pack_layout.h"

namespace marrowick {

class DownloadLink final : public QObject {
  public:
    DownloadLink(Launcher& l, QWidget* new_version_dialog)
        : QObject(l.root), launcher(l), dialog(new_version_dialog) {}

    // Whatever ends the link (the install's end, the launcher's) cuts the
    // worker off from the windows and tells it to stop.
    ~DownloadLink() override {
        ui->close();
        abandon->store(true);
    }

    void close_dialog() {
        if (dialog) dialog->close();
    }

    void open_window() {
        Launcher& l = launcher;
        auto* win = new QWidget(l.root, Qt::Window);
        window = win;
        win->setObjectName("win_download");
        win->setWindowTitle("Chargement 0%");
        const Point at = centered_window(l.screen_width, l.screen_height, 500, 100);
        win->move(at.x, at.y);
        win->setFixedSize(500, 100);
        // Closing it ends the whole launcher, and the download with it.
        on_close(win, guarded(l, [&l] { quit_app(l); }));

        auto* frame = new QWidget(win);
        frame->setObjectName("frame_win_download");
        set_background(frame, QColor("#000000"));
        const Rect r = place_centered(500, 100, 0.5, 0.5, 0.96, 0.96);
        frame->setGeometry(r.x, r.y, r.width, r.height);

        auto* bar = new QProgressBar(win);
        loading = bar;
        bar->setObjectName("loading");
        bar->setOrientation(Qt::Horizontal);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFixedWidth(300);
        auto* layout = new PackLayout(win);
        layout->pack(bar, 20, PackLayout::Side::bottom);
        win->show();
    }

    void show_progress() {
        const ProgressView view = progress->take();
        if (loading) loading->setValue(std::clamp(view.bar, 0, 100));
        if (window) window->setWindowTitle(QString::fromStdString(view.title));
    }

    void close_window() {
        // Not close(): that is the user's way of quitting.
        if (!window) return;
        window->hide();
        window->deleteLater();
    }

    Launcher& launcher;
    QPointer<QWidget> dialog;
    QPointer<QWidget> window;
    QPointer<QProgressBar> loading;
    std::shared_ptr<UiChannel> ui = std::make_shared<UiChannel>(this);
    std::shared_ptr<ProgressSlot> progress = std::make_shared<ProgressSlot>();
    std::shared_ptr<std::atomic<bool>> abandon = std::make_shared<std::atomic<bool>>(false);
};

void UiChannel::post(std::function<void(DownloadLink&)> work) {
    const std::lock_guard lock(mutex_);
    if (!link_) return;
    // The link cannot go while the lock is held, and Qt drops the posted work
    // if the link is gone by the time it would run.
    DownloadLink* link = link_;
    platform::post_to_ui(link, [link, work = std::move(work)] {
        run_guarded(link->launcher, [&] { work(*link); });
    });
}

void UiChannel::close() {
    const std::lock_guard lock(mutex_);
    link_ = nullptr;
}

namespace {

// Below the UI thread, yet enough to keep the install going beside other work.
constexpr int install_niceness = 5;

// A worker's failure goes no further than a trace and standard error.
void write_failure(const std::exception_ptr& failure) noexcept {
    try {
        trace("install failed: " + failure_description(failure));
        std::fprintf(stderr, "%s\n", failure_report(failure).c_str());
    } catch (...) {
        std::fprintf(stderr, "the install failed and the failure could not be described\n");
    }
    std::fflush(stderr);
}

}  // namespace

void start_win_download(std::string nom_de_version, std::string version_selected,
                        DownloadContext context) {
    // However it ends, the next install may start once this one is over.
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running.store(false); }
    } done{*context.running};
    // The download and the extraction's threads (which inherit this) yield
    // the processor to the UI thread, which keeps the windows alive meanwhile.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), install_niceness);

    try {
        UiChannel& ui = *context.ui;
        ui.post([](DownloadLink& link) { link.close_dialog(); });
        ui.post([](DownloadLink& link) { link.open_window(); });

        const InstallJob job{std::move(nom_de_version),
                             std::move(version_selected),
                             context.home,
                             context.versions_dir,
                             context.settings.web_base_url,
                             context.settings.download_repository,
                             context.settings.ca_file};
        ProgressSlot& progress = *context.progress;
        const InstallEvents events{
            [&](const ProgressView& view) {
                if (progress.offer(view)) ui.post([](DownloadLink& link) { link.show_progress(); });
            },
            [&] { ui.post([](DownloadLink& link) { link.close_window(); }); },
        };
        try {
            if (install_version(job, events, *context.abandon))
                ui.post([](DownloadLink& link) { refresh_main_window(link.launcher); });
        } catch (...) {
            write_failure(std::current_exception());
        }
        ui.post([](DownloadLink& link) { link.deleteLater(); });
    } catch (...) {
        write_failure(std::current_exception());
    }
}

namespace {

// Inputs on the black frame would take its colours for their own buttons and
// frames: give them back the application's.
void keep_default_colours(QWidget* w) {
    const QPalette app = QApplication::palette(w);
    QPalette p = w->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, r, app.color(group, r));
    }
    w->setPalette(p);
}

void start_install(Launcher& l, QWidget* dialog, const QLineEdit* name, const QComboBox* tag) {
    std::string nom_de_version = name->text().toStdString();
    std::string version_selected = tag->currentText().toStdString();
    require_plain_name(version_selected, "a version tag", "the versions folder");
    require_plain_name(nom_de_version, "a version", "the versions folder");
    // One temp.zip for every install: a second one waits for the first to end.
    if (l.install_running->load()) {
        l.dialogs->information(dialog, "Install running",
                               "Another version is being installed. Try again once it is done.");
        return;
    }

    auto* link = new DownloadLink(l, dialog);
    DownloadContext context{l.values.var_launcher_path,
                            l.values.Launcher_version_dir,
                            l.settings,
                            link->ui,
                            link->progress,
                            link->abandon,
                            l.install_running};
    l.install_running->store(true);
    try {
        // Detached: quitting must never wait for a download.
        std::thread(start_win_download, std::move(nom_de_version), std::move(version_selected),
                    std::move(context))
            .detach();
    } catch (...) {
        l.install_running->store(false);
        delete link;
        throw;
    }
}

}  // namespace

void new_version(Launcher& l) {
    QWidget* win = make_dialog(l, "win_newversion", "New version", 400, 250);
    QWidget* frame = make_backdrop(win, "frame_win_newversion", QColor("#000000"),
                                   place_centered(400, 250, 0.5, 0.5, 0.96, 0.96));
    auto* layout = new PackLayout(frame);

    QLabel* title = make_label(frame, "New version", 20, QColor("white"), QColor("black"));
    title->setObjectName("label_win_newversion_title");
    layout->pack(title);
    QLabel* name_label =
        make_label(frame, "Name of new version", 10, QColor("white"), QColor("black"));
    name_label->setObjectName("label_win_newversion_nameversion");
    layout->pack(name_label);
    auto* name = new QLineEdit("Name of new version", frame);
    name->setObjectName("entry_win_newversion_nameversion");
    name->setFont(system_font());
    keep_default_colours(name);
    // Wide enough for its prefilled text, shown from its start.
    name->setMinimumWidth(std::max(name->fontMetrics().averageCharWidth() * 20,
                                   name->fontMetrics().horizontalAdvance(name->text()) + 12));
    name->setCursorPosition(0);
    layout->pack(name);
    QLabel* tag_label = make_label(frame, "Version", 10, QColor("white"), QColor("black"));
    tag_label->setObjectName("label_win_newversion_version");
    layout->pack(tag_label);
    auto* tag = new QComboBox(frame);
    tag->setObjectName("combobox_win_newversion_versionchoice");
    tag->setEditable(true);
    // A typed tag is used unchanged: "v1.00" must not complete to "v1.001".
    tag->setCompleter(nullptr);
    tag->setInsertPolicy(QComboBox::NoInsert);
    tag->setFont(system_font());
    tag->addItems(
        {"v1.08", "v1.06", "v1.001", "v1.00", "201406TEST18", "DEMO20130608", "DEMO20130523"});
    tag->setEditText("v1.08");
    keep_default_colours(tag);
    layout->pack(tag);

    QPushButton* install =
        make_image_button(frame, "button_win_newversion_continue", l.picture_download_0);
    install->setStyleSheet("QPushButton { background: black; color: black; border: none; }");
    install->setFont(system_font(5));
    describe_button(install, "Install", "Download and install the chosen version");
    layout->pack(install, 10, PackLayout::Side::bottom);
    accept_on_enter(win, install);
    QObject::connect(install, &QPushButton::clicked,
                     guarded(l, [&l, win, name, tag] { start_install(l, win, name, tag); }));
    win->show();
    l.sound->play(l.home_file("new.wav"));
}

}  // namespace marrowick
