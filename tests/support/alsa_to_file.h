#pragma once

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace marrowick::test {

// Points ALSA's default device at a file for the object's lifetime, so what the
// launcher plays can be read back (and stays silent).
class AlsaToFile {
  public:
    AlsaToFile();
    ~AlsaToFile();
    AlsaToFile(const AlsaToFile&) = delete;
    AlsaToFile& operator=(const AlsaToFile&) = delete;

    // Where the played samples land.
    const std::filesystem::path& played() const { return played_; }

    // The samples of a WAV file as 16-bit interleaved bytes, as ALSA gets them.
    static std::string samples_of(const std::filesystem::path& wav);

  private:
    TempDir dir_;
    std::filesystem::path played_;
    std::string old_config_;
};

}  // namespace marrowick::test
