// Sharing saves as players do it: EXPORT and IMPORT pressed on the saves
// panel, the real file dialog answered by typed paths, a zip dropped on the
// panel, the plan renamed by typed keys, the History window's Export; and a
// hostile archive refused in a plain box with nothing written.
#include "gui/slots/share_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "gameversions/zip_maker.h"
#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "gui/slots/slots_ui.h"
#include "launcher/launcher_values.h"
#include "platform/system.h"
#include "slots/history.h"
#include "slots/share.h"
#include "slots/slot_store.h"
#include "slots/swap.h"
#include "support/launcher_fixture.h"
#include "support/marked_save.h"
#include "support/trace_tap.h"
#include "support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

using test::snapshot;
using test::TreeSnapshot;

// Answers each file dialog as a person does: reads what it proposes, types
// in its name field the folder to go to and presses Enter, then the name in
// it and Enter again (a folder to choose is typed whole); no path gives up
// with Escape. A list of completions the dialog offers is put away first, as
// Escape does.
class FileDialogAnswer {
  public:
    struct Seen {
        std::string name;       // the dialog's object name
        std::string directory;  // the folder it opened on
        std::string proposed;   // its name field as it opened
    };

    explicit FileDialogAnswer(std::vector<std::string> paths) : paths_(std::move(paths)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (busy_) return;
            busy_ = true;
            answer();
            busy_ = false;
        });
        timer_.start(10);
    }

    std::vector<Seen> seen;

  private:
    static void type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    void answer() {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        if (dialog != last_) {
            last_ = dialog;
            seen.push_back({dialog->objectName().toStdString(),
                            dialog->directory().absolutePath().toStdString(),
                            edit->text().toStdString()});
        }
        if (seen.size() > paths_.size() || paths_[seen.size() - 1].empty()) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        const fs::path path = paths_[seen.size() - 1];
        // Typed from the folder the dialog shows, as a person goes from it.
        const fs::path from = dialog->directory().absolutePath().toStdString();
        type(edit, QString::fromStdString(path.lexically_relative(from).string()));
    }

    std::vector<std::string> paths_;
    QPointer<QFileDialog> last_;
    QTimer timer_;
    bool busy_ = false;
};

std::string save_ini(const std::string& name) {
    return "[General]\r\nName=\"" + name + "\"\r\nLove=\"7\"\r\nRoom=\"68.000000\"\r\n";
}

// What a save holds, its marker aside: what sharing it must carry.
TreeSnapshot save_files(const fs::path& folder) {
    TreeSnapshot files = snapshot(folder);
    files.erase(marker_file_name);
    return files;
}

class ShareWindowTest : public test::LauncherTest {
  protected:
    void SetUp() override {
        build_main_window();
        fs::create_directories(outside);
    }

    void make_slot(const std::string& name, const std::string& file0) {
        test::make_tree(home.saves() / name,
                        {test::file("file0", file0), test::file("undertale.ini", save_ini(name)),
                         test::file("file9", "nine " + name)});
        write_new_marker(home.saves() / name, name);
        refresh_main_window(launcher);
    }

    QPushButton* main_button(const char* name) const {
        auto* button = launcher.win_menu->findChild<QPushButton*>(name);
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    QWidget* shown(const char* name) const {
        const auto windows = test::shown_windows(launcher, name);
        return windows.empty() ? nullptr : windows.front();
    }
    template <class W>
    W* in(const char* window, const char* name) const {
        QWidget* win = shown(window);
        EXPECT_NE(win, nullptr) << window;
        W* widget = win ? win->findChild<W*>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* import_list() const {
        return in<QListWidget>("win_import_save", "list_win_import");
    }
    QStringList lines(QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    std::string chosen() {
        return main_window(launcher).combobox_winmenu_saveslist->currentText().toStdString();
    }
    QStringList chooser_items() {
        QStringList out;
        for (int i = 0; i < main_window(launcher).combobox_winmenu_saveslist->count(); ++i)
            out << main_window(launcher).combobox_winmenu_saveslist->itemText(i);
        return out;
    }

    // Types `name` into the import window's name field, as a player does.
    void type_import_name(const QString& name) {
        QLineEdit* entry = in<QLineEdit>("win_import_save", "entry_win_import_name");
        ASSERT_TRUE(entry->isEnabled());
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(entry, name);
        ASSERT_EQ(entry->text(), name);
    }

    // A file URL dropped on the saves panel, as a file manager drops it.
    bool drop_on_saves_panel(const fs::path& file) {
        auto* panel = launcher.win_menu->findChild<QWidget*>("frame_winmenu_save");
        EXPECT_NE(panel, nullptr);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        const QPoint at(panel->width() / 2, panel->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drop);
        return drop.isAccepted();
    }

    // Exports the chosen slot through EXPORT and the file dialog into `zip`.
    void export_through_the_panel(const fs::path& zip) {
        main_button("button_winmenu_exportsave")->click();
        ASSERT_TRUE(test::process_until([&] { return shown("win_export_save") != nullptr; }));
        FileDialogAnswer answer({zip.string()});
        in<QPushButton>("win_export_save", "button_win_export_ok")->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        // The zip is written once a copy-back under way has ended.
        ASSERT_TRUE(test::finish_copy_backs(launcher));
    }

    fs::path outside = home.home().parent_path() / "elsewhere";
};

// The road: a slot exported in two presses and a file dialog, the zip
// imported under a new name typed in the plan, and the new slot holds the
// same files and is the one chosen.
TEST_F(ShareWindowTest, ExportedSlotImportsUnderATypedNameWithTheSameFiles) {
    make_slot("Frisk", "Frisk\n7\n");
    make_slot("Chara", "Chara\n20\n");
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");

    main_button("button_winmenu_exportsave")->click();
    QWidget* export_window = shown("win_export_save");
    ASSERT_NE(export_window, nullptr);
    QListWidget* slots_list = in<QListWidget>("win_export_save", "list_win_export");
    ASSERT_EQ(lines(slots_list), (QStringList{"Chara", "Frisk"}));
    EXPECT_EQ(slots_list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(slots_list->item(1)->checkState(), Qt::Checked);  // the chosen slot
    test::save_screenshot(export_window, "export_window");
    test::save_screenshot(launcher.win_menu, "main_window_with_share_buttons");

    const fs::path zip = home.home() / "for a friend.zip";
    {
        FileDialogAnswer answer({zip.string()});
        QPointer<QWidget> closing = export_window;
        in<QPushButton>("win_export_save", "button_win_export_ok")->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        // It proposes "<name>.zip" in the home's folder.
        EXPECT_EQ(answer.seen[0].name, "dialog_export_file");
        EXPECT_EQ(fs::path(answer.seen[0].directory), home.home());
        EXPECT_EQ(answer.seen[0].proposed, "Frisk.zip");
        ASSERT_TRUE(test::finish_copy_backs(launcher));
        ASSERT_TRUE(test::process_until([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        }));
    }
    ASSERT_TRUE(fs::is_regular_file(zip));
    EXPECT_TRUE(ear.count("save.wav") == 1);
    EXPECT_TRUE(dialogs.boxes.empty());

    // The friend's side: IMPORT, "Zip file...", the zip typed in the dialog.
    main_button("button_winmenu_importsave")->click();
    QWidget* import_window = shown("win_import_save");
    ASSERT_NE(import_window, nullptr);
    EXPECT_FALSE(in<QPushButton>("win_import_save", "button_win_import_ok")->isEnabled());
    {
        FileDialogAnswer answer({zip.string()});
        in<QPushButton>("win_import_save", "button_win_import_zip")->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].name, "dialog_import_zip");
    }
    // "Frisk" is taken here: the plan proposes the next free name.
    ASSERT_EQ(import_list()->count(), 1);
    EXPECT_TRUE(import_list()->item(0)->text().startsWith("\"Frisk (2)\"   3 files"))
        << import_list()->item(0)->text().toStdString();

    // A name taken is said on the line, and nothing can be imported.
    type_import_name("Chara");
    EXPECT_TRUE(import_list()->item(0)->text().contains("not imported: a save named \"Chara\""))
        << import_list()->item(0)->text().toStdString();
    EXPECT_FALSE(in<QPushButton>("win_import_save", "button_win_import_ok")->isEnabled());
    type_import_name("Asriel");
    EXPECT_TRUE(import_list()->item(0)->text().startsWith("\"Asriel\"   3 files"));
    QPushButton* ok = in<QPushButton>("win_import_save", "button_win_import_ok");
    ASSERT_TRUE(ok->isEnabled());
    test::save_screenshot(import_window, "import_window");

    QPointer<QWidget> closing = import_window;
    ok->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(save_files(home.saves() / "Asriel"), save_files(home.saves() / "Frisk"));
    EXPECT_EQ(read_marker(home.saves() / "Asriel"), "Asriel");
    EXPECT_TRUE(chooser_items().contains("Asriel"));
    EXPECT_EQ(chosen(), "Asriel");
    EXPECT_TRUE(test::process_until([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
}

// Several slots ticked go into one zip, each under its own name, and giving
// up on the file dialog writes nothing and leaves the list open.
TEST_F(ShareWindowTest, TickedSlotsShareOneZipAndGivingUpWritesNothing) {
    make_slot("Frisk", "Frisk\n7\n");
    make_slot("Chara", "Chara\n20\n");
    make_slot("Kris", "Kris\n1\n");
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Kris");
    main_button("button_winmenu_exportsave")->click();
    QListWidget* list = in<QListWidget>("win_export_save", "list_win_export");
    QPushButton* ok = in<QPushButton>("win_export_save", "button_win_export_ok");

    // Space ticks the line the keys went to; none ticked, nothing to export.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);  // Kris, chosen, unticked
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Space);  // Chara
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);  // Frisk
    ASSERT_TRUE(ok->isEnabled());
    {
        FileDialogAnswer give_up({""});
        ok->click();
        ASSERT_EQ(give_up.seen.size(), 1u);
        EXPECT_EQ(give_up.seen[0].proposed, "saves.zip");
    }
    EXPECT_TRUE(snapshot(outside).size() == 1u);  // the folder alone
    ASSERT_NE(shown("win_export_save"), nullptr);

    const fs::path zip = outside / "two.zip";
    FileDialogAnswer answer({zip.string()});
    ok->click();
    ASSERT_EQ(answer.seen.size(), 1u);
    // The zip is written once a copy-back under way has ended.
    ASSERT_TRUE(test::finish_copy_backs(launcher));
    const ImportPlan plan = plan_import(launcher.values, zip);
    ASSERT_EQ(plan.entries.size(), 2u);
    EXPECT_EQ(plan.entries[0].from, "Chara");
    EXPECT_EQ(plan.entries[1].from, "Frisk");
    for (const ImportEntry& e : plan.entries) EXPECT_EQ(e.files.size(), 3u) << e.from;
}

// A zip dropped on the saves panel opens the plan at once; Ok imports it.
// Anything dropped that is no local file is not taken.
TEST_F(ShareWindowTest, ZipDroppedOnTheSavesPanelIsImported) {
    const fs::path zip = outside / "Ralsei.zip";
    test::make_zip(zip, {test::file_member("file0", "Ralsei\n3\n", 0100644),
                         test::file_member("undertale.ini", save_ini("Ralsei"), 0100644)});

    ASSERT_TRUE(drop_on_saves_panel(zip));
    ASSERT_TRUE(test::process_until([&] { return shown("win_import_save") != nullptr; }));
    ASSERT_EQ(lines(import_list()), (QStringList{"\"Ralsei\"   2 files, 1 KB"}));
    EXPECT_EQ(in<QLabel>("win_import_save", "label_win_import_source")->text().toStdString(),
              zip.string());
    test::save_screenshot(shown("win_import_save"), "import_window_dropped");

    // Enter presses Ok.
    QWidget* win = shown("win_import_save");
    ASSERT_TRUE(test::activate(win));
    QTest::keyClick(win, Qt::Key_Return);
    EXPECT_EQ(test::read_file(home.saves() / "Ralsei" / "file0"), "Ralsei\n3\n");
    EXPECT_EQ(chosen(), "Ralsei");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A save folder, chosen through Folder... or dropped, is imported the same
// way: one slot named after it, its files copied, the folder left as it was.
TEST_F(ShareWindowTest, SaveFolderChosenOrDroppedIsImported) {
    const fs::path folder = home.home() / "Noelle";
    test::make_tree(folder, {test::file("file0", "Noelle\n4\n"),
                             test::file("undertale.ini", save_ini("Noelle"))});
    const TreeSnapshot source = snapshot(folder);
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "chosen");
        if (dropped) {
            ASSERT_TRUE(drop_on_saves_panel(folder));
            ASSERT_TRUE(test::process_until([&] { return shown("win_import_save") != nullptr; }));
        } else {
            main_button("button_winmenu_importsave")->click();
            FileDialogAnswer answer({folder.string()});
            in<QPushButton>("win_import_save", "button_win_import_folder")->click();
            ASSERT_EQ(answer.seen.size(), 1u);
            EXPECT_EQ(answer.seen[0].name, "dialog_import_folder");
        }
        const std::string name = dropped ? "Noelle (2)" : "Noelle";
        ASSERT_EQ(lines(import_list()),
                  (QStringList{QString::fromStdString("\"" + name + "\"   2 files, 1 KB")}));
        QPointer<QWidget> closing = shown("win_import_save");
        in<QPushButton>("win_import_save", "button_win_import_ok")->click();
        EXPECT_EQ(save_files(home.saves() / name), source);
        EXPECT_EQ(chosen(), name);
        ASSERT_TRUE(test::process_until([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return closing.isNull();
        }));
    }
    EXPECT_EQ(snapshot(folder), source);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Archives that would write outside the new slot, or are no save at all, are
// refused in a plain box before any plan shows, and nothing is written
// anywhere: not in the home, not beside the zip.
TEST_F(ShareWindowTest, HostileArchiveDroppedIsRefusedInAPlainBoxWithNothingWritten) {
    struct Case {
        const char* what;
        std::vector<test::ZipMember> members;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"a member climbing out",
         {test::file_member("Frisk/file0", "x", 0100644),
          test::file_member("Frisk/../../evil/file0", "x", 0100644)},
         "Archive refused"},
        {"an absolute member",
         {test::file_member("file0", "x", 0100644),
          test::file_member("/tmp/marrowick-evil/file0", "x", 0100644)},
         "Archive refused"},
        {"no save at all", {test::file_member("readme.txt", "hello", 0100644)}, "Cannot import"},
    };
    const fs::path root = home.home().parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path zip = outside / "hostile.zip";
        test::make_zip(zip, c.members);
        const TreeSnapshot before = snapshot(root);
        dialogs.boxes.clear();
        ASSERT_TRUE(drop_on_saves_panel(zip));
        ASSERT_TRUE(test::process_until([&] { return !dialogs.boxes.empty(); }));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "information");
        EXPECT_EQ(dialogs.boxes[0].title, c.title) << dialogs.boxes[0].text;
        EXPECT_EQ(shown("win_import_save"), nullptr);
        EXPECT_EQ(snapshot(root), before);
        EXPECT_FALSE(fs::exists("/tmp/marrowick-evil"));
    }

    // Through the window, the same box, and the window stays without a plan.
    test::make_zip(outside / "hostile.zip",
                   {test::file_member("Frisk/file0", "x", 0100644),
                    test::file_member("Frisk/../../evil/file0", "x", 0100644)});
    dialogs.boxes.clear();
    main_button("button_winmenu_importsave")->click();
    FileDialogAnswer answer({(outside / "hostile.zip").string()});
    in<QPushButton>("win_import_save", "button_win_import_zip")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Archive refused");
    EXPECT_EQ(import_list()->count(), 0);
    EXPECT_FALSE(in<QPushButton>("win_import_save", "button_win_import_ok")->isEnabled());
}

// An entry that cannot be a save is shown with its reason in plain words and
// left out; the others of the same zip are imported.
TEST_F(ShareWindowTest, EntryWithAProblemIsShownAndLeftOut) {
    const fs::path zip = outside / "mixed.zip";
    test::make_zip(zip, {test::file_member("Good/file0", "good", 0100644),
                         test::file_member("Big/file0", std::string(9u << 20, 'x'), 0100644),
                         test::file_member("Notes/readme.txt", "hi", 0100644)});
    ASSERT_TRUE(drop_on_saves_panel(zip));
    ASSERT_TRUE(test::process_until([&] { return shown("win_import_save") != nullptr; }));
    const QStringList shown_lines = lines(import_list());
    ASSERT_EQ(shown_lines.size(), 3);
    EXPECT_TRUE(shown_lines.filter("\"Good\"   1 file").size() == 1)
        << shown_lines.join("|").toStdString();
    EXPECT_EQ(shown_lines.filter("\"Big\"   not imported: it would unpack to more than").size(), 1);
    EXPECT_EQ(shown_lines.filter("\"Notes\"   not imported: it holds none of").size(), 1);
    test::save_screenshot(shown("win_import_save"), "import_window_problems");

    // The name of a save that can be none under any name is not offered.
    for (int i = 0; i < import_list()->count(); ++i) {
        import_list()->setCurrentRow(i);
        EXPECT_EQ(in<QLineEdit>("win_import_save", "entry_win_import_name")->isEnabled(),
                  import_list()->item(i)->text().startsWith("\"Good\""));
    }
    in<QPushButton>("win_import_save", "button_win_import_ok")->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(list_slots(home.saves()), (std::vector<std::string>{"Good"}));
}

// Names the rule refuses, typed in the plan, are said on the line with the
// reason, and Ok is greyed until a name that can be a folder is typed.
TEST_F(ShareWindowTest, TypedNamesTheRuleRefusesAreSaidOnTheLine) {
    const fs::path zip = outside / "Ralsei.zip";
    test::make_zip(zip, {test::file_member("file0", "Ralsei\n3\n", 0100644)});
    ASSERT_TRUE(drop_on_saves_panel(zip));
    ASSERT_TRUE(test::process_until([&] { return shown("win_import_save") != nullptr; }));
    QPushButton* ok = in<QPushButton>("win_import_save", "button_win_import_ok");
    struct Case {
        const char* typed;
        const char* reason;
    };
    for (const Case& c : {Case{"../up", "it contains \"/\""}, Case{"a:b", "it contains \":\""},
                          Case{"CON", "Windows keeps it for a device"},
                          Case{" Ralsei", "it begins with a blank"}}) {
        SCOPED_TRACE(c.typed);
        type_import_name(QString::fromUtf8(c.typed));
        const std::string line = import_list()->item(0)->text().toStdString();
        EXPECT_NE(line.find("not imported: "), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_FALSE(ok->isEnabled());
    }
    type_import_name("Ralsei");
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_EQ(list_slots(home.saves()), (std::vector<std::string>{"Ralsei"}));
    EXPECT_TRUE(snapshot(outside / "up").empty());
}

// A name taken between the plan and Ok refuses that save alone, said in a
// plain box; the other save of the zip is made and chosen.
TEST_F(ShareWindowTest, NameTakenSinceThePlanIsToldAndTheRestImported) {
    const fs::path zip = outside / "two.zip";
    test::make_zip(zip, {test::file_member("Frisk/file0", "zip Frisk", 0100644),
                         test::file_member("Kris/file0", "zip Kris", 0100644)});
    ASSERT_TRUE(drop_on_saves_panel(zip));
    ASSERT_TRUE(test::process_until([&] { return shown("win_import_save") != nullptr; }));
    make_slot("Frisk", "mine");
    in<QPushButton>("win_import_save", "button_win_import_ok")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].title, "Not all imported");
    EXPECT_NE(dialogs.boxes[0].text.find("\"Frisk\": "), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(test::read_file(home.saves() / "Frisk" / "file0"), "mine");
    EXPECT_EQ(test::read_file(home.saves() / "Kris" / "file0"), "zip Kris");
    EXPECT_EQ(chosen(), "Kris");
}

// From another home: every slot there, named as there, with its history
// when the box is ticked.
TEST_F(ShareWindowTest, AnotherHomesSlotsComeWithTheirHistoryWhenTicked) {
    // The other home lies in this one's folder, where the dialog opens; its
    // game's live folder on a drive of its own.
    test::TempHome other_drive;
    const fs::path other = home.home() / "old home";
    const LauncherValues ov = test::without_quiet_time(
        make_launcher_values(other_drive.drive().string(), other, platform::login_name()));
    test::make_marked_save(ov.Launcher_save_dir / "Toriel", "Toriel", "Toriel\n2\n");
    {
        // One earlier save in its history: a copy-back of a newer game save.
        test::TraceTap quiet;
        fs::create_directories(ov.save_appdata_local);
        swap_slot_into_live(ov, "Toriel");
        test::write_file(ov.save_appdata_local / "file0", "Toriel\n3\n");
        copy_back(ov, Clock::now());
        ASSERT_EQ(list_snapshots(ov, "Toriel").size(), 1u);
    }

    main_button("button_winmenu_importsave")->click();
    QCheckBox* with_history = in<QCheckBox>("win_import_save", "check_win_import_history");
    {
        FileDialogAnswer answer({other.string()});
        in<QPushButton>("win_import_save", "button_win_import_home")->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].name, "dialog_import_home");
    }
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    ASSERT_EQ(lines(import_list()), (QStringList{"\"Toriel\"   2 files, 1 KB"}));
    QTest::mouseClick(with_history, Qt::LeftButton);
    ASSERT_TRUE(with_history->isChecked());
    ASSERT_EQ(lines(import_list()), (QStringList{"\"Toriel\"   2 files, 1 KB, with its history"}));

    in<QPushButton>("win_import_save", "button_win_import_ok")->click();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    EXPECT_EQ(test::read_file(home.saves() / "Toriel" / "file0"), "Toriel\n3\n");
    EXPECT_EQ(list_snapshots(launcher.values, "Toriel").size(), 1u);
    EXPECT_EQ(chosen(), "Toriel");
}

// The History window's Export puts the chosen earlier save in a zip, under the
// name the player gives the zip.
TEST_F(ShareWindowTest, HistoryExportsTheChosenEarlierSave) {
    make_slot("Frisk", "Frisk\n1\n");
    {
        test::TraceTap quiet;
        fs::create_directories(home.live());
        swap_slot_into_live(launcher.values, "Frisk");
        test::write_file(home.live() / "file0", "Frisk\n2\n");
        copy_back(launcher.values, launcher.now());
    }
    main_window(launcher).combobox_winmenu_saveslist->setEditText("Frisk");
    open_history(launcher);
    QListWidget* list = in<QListWidget>("win_history", "list_win_history");
    // The newest snapshot is chosen: the save before the game's last.
    ASSERT_GE(list->currentRow(), 0);
    const fs::path zip = outside / "Frisk before Toriel.zip";
    test::save_screenshot(shown("win_history"), "history_window_with_export");
    FileDialogAnswer answer({zip.string()});
    in<QPushButton>("win_history", "button_win_history_export")->click();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].proposed, "Frisk.zip");
    ASSERT_TRUE(test::finish_copy_backs(launcher));

    test::TempHome friend_home;
    const ImportPlan plan = plan_import(friend_home.values(), zip);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].name, "Frisk before Toriel");
    ASSERT_EQ(import_saves(friend_home.values(), plan).at(0).created, true);
    EXPECT_EQ(test::read_file(friend_home.saves() / "Frisk before Toriel" / "file0"), "Frisk\n1\n");
}

}  // namespace
}  // namespace marrowick
