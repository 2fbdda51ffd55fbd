#include "platform/qt/second_start.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <memory>

#include "support/temp_home.h"
#include "support/ui_helpers.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

// The second launcher asks from a thread of its own: the first one's answer
// comes from the UI loop, which the test runs meanwhile.
bool asked_from_another_thread(const QString& channel) {
    std::atomic<int> answer = -1;
    std::unique_ptr<QThread> asking(
        QThread::create([&] { answer = platform::ask_first_to_come_forward(channel) ? 1 : 0; }));
    asking->start();
    test::process_until([&] { return answer != -1; });
    asking->wait();
    return answer == 1;
}

TEST(SecondStart, EachHomeHasItsChannelAndAnswersOnlyItsOwn) {
    const test::TempDir a, b;
    const QString channel = platform::second_start_channel(a.path() / "Marrowick \"<&>\" é");
    EXPECT_EQ(channel, platform::second_start_channel(a.path() / "Marrowick \"<&>\" é"));
    EXPECT_NE(channel, platform::second_start_channel(b.path()));
    EXPECT_LE(channel.size(), 50);

    EXPECT_FALSE(asked_from_another_thread(channel)) << "nobody listens yet";
    QObject owner;
    int asked = 0;
    ASSERT_TRUE(platform::listen_for_second_starts(&owner, channel, [&] { ++asked; }));
    EXPECT_TRUE(asked_from_another_thread(channel));
    EXPECT_TRUE(asked_from_another_thread(channel));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(asked_from_another_thread(platform::second_start_channel(b.path())));
    EXPECT_EQ(asked, 2);
}

// A launcher killed outright leaves its channel's file behind: the next one,
// holding the home's lock, takes the name over.
TEST(SecondStart, AChannelAKilledLauncherLeftIsTakenOver) {
    const test::TempDir home;
    const QString channel = platform::second_start_channel(home.path());
    const fs::path left = QDir::tempPath().toStdString() + "/" + channel.toStdString();
    test::write_file(left, "");
    QObject owner;
    int asked = 0;
    ASSERT_TRUE(platform::listen_for_second_starts(&owner, channel, [&] { ++asked; }));
    EXPECT_TRUE(asked_from_another_thread(channel));
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace marrowick
