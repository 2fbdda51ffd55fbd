// The core's tests: no windows, so no QApplication either.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Sounds go to a null device unless a test points ALSA at a file of its own.
    setenv("ALSA_CONFIG_PATH", MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf", 0);
    return RUN_ALL_TESTS();
}
