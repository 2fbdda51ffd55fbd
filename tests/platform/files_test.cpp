/*
 * Checks that failure messages which differ only in the random tag of a temporary name become
 * equal once the tags are blanked, while the kind of work and lookalike text are kept.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowick {
namespace {

TEST(BlankTemporaryTags, TwoAccountsOfTheSameWorkReadAlike) {
    const std::string a = platform::temporary_name("new");
    const std::string b = platform::temporary_name("new");
    ASSERT_NE(a, b);
    const auto failure = [](const std::string& name) {
        return "cannot copy /live to /saves/" + name + "/file0: No space left on device";
    };
    EXPECT_EQ(platform::blank_temporary_tags(failure(a)),
              platform::blank_temporary_tags(failure(b)));
    EXPECT_NE(platform::blank_temporary_tags(failure(a)), failure(a));
    // The kind is kept: other work reads otherwise.
    EXPECT_NE(platform::blank_temporary_tags(failure(platform::temporary_name("old"))),
              platform::blank_temporary_tags(failure(a)));

    // Text that merely looks like one is left as it is.
    const std::string prefix = a.substr(0, a.find("new"));
    // The near misses are built from a generated name, so they follow the real prefix: one has too
    // short a tag, one a tag in capitals, one no kind before the dash.
    for (const std::string& text :
         {std::string("no temporary name here"), prefix, prefix + "new-short",
          prefix + "new-ABCDEFGHIJKL. upper case is no tag", "/saves/" + prefix + "-123456789012"})
        EXPECT_EQ(platform::blank_temporary_tags(text), text) << text;
}

}  // namespace
}  // namespace marrowick
