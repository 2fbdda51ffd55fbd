#include "gui/kit/launcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/qt/dialogs.h"
#include "support/launcher_fixture.h"

namespace marrowick {
namespace {

TEST(MessageBoxOwner, TheMainWindowOnlyOnceItIsOnScreen) {
    struct Case {
        const char* what;
        bool exists;
        bool shown;
        BoxOwner owner;
    };
    const Case cases[] = {
        {"no main window yet", false, false, BoxOwner::none},
        {"built, not shown yet", true, false, BoxOwner::none},
        {"on screen", true, true, BoxOwner::main_window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message_box_owner(c.exists, c.shown), c.owner);
    }
}

// The real box, shown from the UI loop as start-up shows it, answered by a person.
class RealBoxOwner : public test::LauncherTest {
  protected:
    RealBoxOwner() { launcher.dialogs = &message_boxes; }
    ~RealBoxOwner() override { QApplication::setQuitOnLastWindowClosed(true); }

    struct Seen {
        QWidget* parent = nullptr;
        QWindow* owner = nullptr;
        int code = -1;  // what the UI loop ended with
    };

    // Shows an information box from the UI loop, as start-up does, closes it
    // as its title bar does, then ends the loop with 7, unless closing the box
    // ended it first.
    Seen show_box() {
        Seen seen;
        test::BoxWatcher person([&](QMessageBox* box) {
            seen.parent = box->parentWidget();
            seen.owner = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            box->close();  // as its title bar closes it
        });
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            launcher.dialogs->information(message_box_parent(launcher), "Already running",
                                          "Use its window.");
            // Behind the quit that closing the last window would have posted,
            // one round of the loop later: by then that quit has ended it.
            QMetaObject::invokeMethod(
                &context,
                [&context] {
                    QMetaObject::invokeMethod(
                        &context, [] { QApplication::exit(7); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        });
        seen.code = QApplication::exec();
        return seen;
    }

    platform::QtDialogs message_boxes;
};

// Before the main window a box is a window of its own, which the window
// system lists and brings forward; closing it does not end the program.
TEST_F(RealBoxOwner, ABoxBeforeTheMainWindowHasNoOwnerAndClosingItEndsNothing) {
    QApplication::setQuitOnLastWindowClosed(false);  // as the program sets it
    const Seen seen = show_box();
    EXPECT_EQ(seen.parent, nullptr);
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_EQ(seen.code, 7) << "closing the box ended the UI loop";
}

TEST_F(RealBoxOwner, ABoxOnceTheMainWindowIsShownBelongsToIt) {
    QApplication::setQuitOnLastWindowClosed(false);
    build_main_window();
    ASSERT_TRUE(launcher.win_menu && launcher.win_menu->isVisible());
    const Seen seen = show_box();
    EXPECT_EQ(seen.parent, launcher.win_menu.data());
    EXPECT_EQ(seen.owner, launcher.win_menu->windowHandle());
    EXPECT_EQ(seen.code, 7);
}

}  // namespace
}  // namespace marrowick
