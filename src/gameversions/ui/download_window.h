#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gameversions/install.h"
#include "online/settings.h"

namespace marrowick {

// The UI end of one install: the New version dialog and the progress window.
// Lives on the UI thread, as a child of the launcher's root.
class DownloadLink;

// The worker's only way to the windows: work posted to the UI thread through
// the link for as long as the link lives; afterwards it is dropped.
class UiChannel {
  public:
    explicit UiChannel(DownloadLink* link) : link_(link) {}
    void post(std::function<void(DownloadLink&)> work);
    // Called by the link as it goes; waits for a post under way.
    void close();

  private:
    std::mutex mutex_;
    DownloadLink* link_;
};

// Everything one install's worker uses, owned by the worker.
struct DownloadContext {
    std::filesystem::path home;
    std::filesystem::path versions_dir;
    Settings settings;
    std::shared_ptr<UiChannel> ui;
    std::shared_ptr<ProgressSlot> progress;
    std::shared_ptr<std::atomic<bool>> abandon;  // set when the link goes
    std::shared_ptr<std::atomic<bool>> running;  // cleared as the worker ends
};

// The worker of one install, run on its own thread: closes the New version
// dialog, opens the progress window, downloads and installs the tag's archive
// under the name `nom_de_version`, then refreshes the main window. A failure
// ends it with a description on standard error and nothing shown.
void start_win_download(std::string nom_de_version, std::string version_selected,
                        DownloadContext context);

}  // namespace marrowick
