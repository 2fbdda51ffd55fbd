// One QApplication for every test: the widget tests build real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/tests_of_file.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!marrowick::test::keep_tests_of_file(argc, argv)) return 1;
    // Listing the tests needs no windows (and may run where there is no display).
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Sounds go to a null device unless a test points ALSA at a file of its own.
    setenv("ALSA_CONFIG_PATH", MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf", 0);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
