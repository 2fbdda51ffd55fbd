/*
 * Clicks the main window's delete button with a real message box in place, then checks the box's
 * wording, its default button and what becomes of the save folder. The fixture puts the Qt dialogs
 * into the launcher before the window is built. A BoxWatcher callback records the box and answers
 * it while click() is still running, so the checks after the click read recorded copies.
 */
#include "gui/kit/dialog_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "gui/kit/launcher.h"
#include "gui/shell/main_window.h"
#include "support/launcher_fixture.h"
#include "support/trace_tap.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// The delete question as the player meets it: the real box, real keys and clicks.
class RealDeleteQuestion : public test::LauncherTest {
  protected:
    RealDeleteQuestion() { launcher.dialogs = &message_boxes; }
    platform::QtDialogs message_boxes;
};

TEST_F(RealDeleteQuestion, NamesWhatGoesAndEnterKeepsIt) {
    const std::string name = "&lt;h1&gt;Genocide &amp; run";  // the user's text, never markup
    const fs::path slot = home.saves() / name;
    test::write_file(slot / "file0", "progress");
    build_main_window();
    main_window(launcher).combobox_winmenu_saveslist->setEditText(QString::fromStdString(name));

    struct Answer {
        const char* what;
        std::function<void(QMessageBox*)> give;
        bool deleted;
    };
    const Answer answers[] = {
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"a click on Yes",
         [](QMessageBox* box) { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); },
         true},
    };
    // Both answers share one slot, so the one that keeps it must come first: Enter leaves the
    // folder there for the click on Yes to remove.
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        QString title, text;
        bool no_by_default = false;
        bool plain = false;
        QWidget* parent = nullptr;
        // The properties are copied out before the answer is given, as the box may be gone once it
        // is answered.
        test::BoxWatcher person([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            no_by_default = box->defaultButton() == box->button(QMessageBox::No);
            plain = box->textFormat() == Qt::PlainText;
            parent = box->parentWidget();
            test::save_screenshot(box, "delete_question");
            a.give(box);
        });
        {
            // The tap lives for the click alone, which keeps the output of the checks below out of
            // it.
            test::TraceTap quiet;
            launcher.win_menu->findChild<QPushButton*>("button_winmenu_suprrsave")->click();
        }

        ASSERT_EQ(person.seen(), 1);
        EXPECT_EQ(title, "Are you sure ?");
        EXPECT_EQ(text.toStdString(),
                  "Do you want to really reset this timeline ? :)\n\n\"" + name +
                      "\" will be moved to the trash, with its history (the History window "
                      "can bring it back):\n" +
                      slot.string());
        EXPECT_TRUE(no_by_default);
        EXPECT_TRUE(plain);
        EXPECT_EQ(parent, launcher.win_menu);
        EXPECT_EQ(fs::exists(slot), !a.deleted);
    }
}

}  // namespace
}  // namespace marrowick
