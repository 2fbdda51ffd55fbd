#pragma once

#include <QString>
#include <filesystem>
#include <functional>

class QObject;

namespace marrowick::platform {

// The local channel of the launcher running from `home`: named from the
// home and the user, so that launchers of other homes or users never meet.
QString second_start_channel(const std::filesystem::path& home);

// Listens on `channel` for as long as `owner` lives: each launcher started
// later in the same home that asks runs `come_forward` on the UI thread.
// False when the channel cannot be opened (the launcher runs on without it).
bool listen_for_second_starts(QObject* owner, const QString& channel,
                              std::function<void()> come_forward);

// Asks the launcher listening on `channel` to bring its window to the front;
// true once it said it does. Waits a few seconds at most.
bool ask_first_to_come_forward(const QString& channel);

}  // namespace marrowick::platform
