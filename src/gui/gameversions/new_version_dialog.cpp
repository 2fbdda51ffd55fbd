// The New version dialog: a name, a tag from the list the service gives, and
// the button that starts the install.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "base/geometry.h"
#include "base/trace.h"
#include "gui/gameversions/download_window.h"
#include "gui/gameversions/versions_state.h"
#include "gui/gameversions/versions_ui.h"
#include "gui/kit/dialog_window.h"
#include "gui/kit/failure_handler.h"
#include "gui/kit/launcher.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "platform/sound.h"

namespace marrowick {

namespace {

// Inputs on the black frame would take its colours for their own buttons and
// frames: give them back the application's.
void keep_default_colours(QWidget* w) {
    // The palette w has now comes partly from the frame it sits in. Setting a role with setColor
    // marks it as the widget's own, and Qt then stops passing the parent's colour down for it.
    // That is why each role is set one by one, in all three groups: a group left out would still
    // show the frame's colours, for instance while the window is inactive.
    const QPalette app = QApplication::palette(w);
    QPalette p = w->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, r, app.color(group, r));
    }
    w->setPalette(p);
}

// Runs on the UI thread for each click on the install button. Everything that can turn the request
// down comes before the link is made, so a refusal leaves nothing to undo. The refusal travels as
// an exception to the guarded callback in new_version, which reports it.
void start_install(Launcher& l, QWidget* dialog, const QLineEdit* name, const QComboBox* tag) {
    // Both texts are copied out of the widgets here, because widgets may be read only on the UI
    // thread and the job below runs in the worker.
    std::string nom_de_version = name->text().toStdString();
    std::string version_selected = tag->currentText().toStdString();
    // The tag box is editable, so its text can be anything and goes through a name check as well.
    // With both texts bad, the tag is the one complained of.
    require_version_name(version_selected, "a version tag");
    require_version_name(nom_de_version);
    // Refused before a byte is downloaded, the dialog left open to choose again.
    require_free_version_name(l.values.Launcher_version_dir, nom_de_version);
    // One temp.zip for every install: a second one waits for the first to end.
    if (versions_state(l).install_running->load()) {
        l.dialogs->information(dialog, "Install running",
                               "Another version is being installed. Try again once it is done.");
        return;
    }

    // The link comes before the context, which is filled from the link's worker and progress.
    auto* link = new DownloadLink(l, dialog);
    DownloadContext context{l.values.var_launcher_path,
                            l.values.Launcher_version_dir,
                            {l.values.Launcher_save_dir, l.values.save_appdata_local},
                            l.settings,
                            link->worker.ui,
                            link->progress,
                            link->worker.abandon,
                            versions_state(l).install_running};
    // Raised before the worker starts, because the worker lowers it as it ends. Raised after, a
    // worker that ended at once would lower it first, and the late store would leave it true, with
    // every later install turned away. Testing and raising are two separate steps, which is enough
    // as long as installs start only from the UI thread.
    versions_state(l).install_running->store(true);
    try {
        // Quitting never waits for a download: the link stops it.
        link->worker.start([nom_de_version = std::move(nom_de_version),
                            version_selected = std::move(version_selected),
                            context = std::move(context)]() mutable {
            // The moves empty the job's own captures, which is why the lambda is mutable and why
            // the job is good for a single run.
            start_win_download(std::move(nom_de_version), std::move(version_selected),
                               std::move(context));
        });
    } catch (...) {
        // When start throws, no worker is left to lower the flag or use the link, so both are
        // undone here before the failure goes on to the guarded callback.
        versions_state(l).install_running->store(false);
        delete link;
        throw;
    }
}

}  // namespace

// Builds the dialog, shows it and returns at once without waiting for an answer. The fields are
// children of the frame and the frame of the window, so they are all deleted with the dialog when
// it closes.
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
    // This is real text and not a placeholder: left untouched, it is what start_install reads as
    // the name.
    auto* name = new QLineEdit("Name of new version", frame);
    name->setObjectName("entry_win_newversion_nameversion");
    name->setAccessibleName(name_label->text());
    name_label->setBuddy(name);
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
    name_chooser(tag, tag_label->text());
    tag_label->setBuddy(tag);
    // A typed tag is used unchanged: "v1.00" must not complete to "v1.001".
    tag->setCompleter(nullptr);
    // By default, pressing Enter in an editable box adds the typed text to its list. This keeps
    // the list as filled below.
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
    // Enter clicks the button instead of calling start_install directly, so both ways in pass
    // through the same guarded callback.
    accept_on_enter(win, install);
    // The raw pointers hold as long as the button can be clicked, since the button is deleted
    // together with win and the fields. l is held by reference and must outlive the dialog.
    QObject::connect(install, &QPushButton::clicked,
                     guarded(l, [&l, win, name, tag] { start_install(l, win, name, tag); }));
    win->show();
    l.sound->play(l.home_file("new.wav"));
}

}  // namespace marrowick
