#pragma once

#include <string>

#include "launcher/settings.h"
#include "support/https_server.h"

namespace marrowick::test {

// Downloads from `server`: the game's releases are those of the repository
// "owner/versions" there, over a certificate the test's CA signed.
inline void download_from(Settings& settings, const HttpsServer& server) {
    settings.web_base_url = server.base_url();
    settings.download_repository = "owner/versions";
    settings.ca_file = HttpsServer::ca_file();
}

// Where `server` is asked for the archive of the release tagged `tag`.
inline std::string release_path(const std::string& tag) {
    return "/owner/versions/releases/download/" + tag + "/file.zip";
}

}  // namespace marrowick::test
