// The core's tests: no windows, so no QApplication either.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/env.h"
#include "support/tests_of_file.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!marrowick::test::keep_tests_of_file(argc, argv)) return 1;
    // Sounds go to a null device unless a test points ALSA at a file of its own.
    if (!std::getenv("ALSA_CONFIG_PATH"))
        marrowick::test::set_env("ALSA_CONFIG_PATH",
                                 MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf");
    return RUN_ALL_TESTS();
}
