#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace marrowick::test {

// ctest runs each test file in a process of its own, all its cases one after
// the other: `--tests_of=tests/slots/swap_test.cpp` (the path from the
// project's root) keeps only the cases written in that file, and is taken out
// of argv. Call after InitGoogleTest. False, with a message, when the file has
// no case at all: a file whose cases all vanished must not pass.
inline bool keep_tests_of_file(int& argc, char** argv) {
    constexpr std::string_view flag = "--tests_of=";
    std::string file;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) == flag)
            file = arg.substr(flag.size());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (file.empty()) return true;
    const std::string suffix = "/" + file;
    std::string filter;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            const std::string_view written_in = test.file();
            if (written_in.size() < suffix.size() ||
                written_in.substr(written_in.size() - suffix.size()) != suffix)
                continue;
            const std::string name = std::string(suite.name()) + "." + test.name();
            // The filter's own signs would change what it selects.
            if (name.find_first_of(":-*?") != std::string::npos) {
                std::fprintf(stderr, "%s: the case %s cannot be selected by name\n", file.c_str(),
                             name.c_str());
                return false;
            }
            filter += (filter.empty() ? "" : ":") + name;
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "%s: no test case is written there\n", file.c_str());
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

}  // namespace marrowick::test
