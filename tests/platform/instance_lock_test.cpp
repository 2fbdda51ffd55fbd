#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItGoes) {
    const test::TempDir dir;
    const fs::path file = dir.path() / ".marrowick.lock";
    auto first = std::make_unique<platform::InstanceLock>(file);
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(platform::InstanceLock(file).held());
    first.reset();
    EXPECT_TRUE(platform::InstanceLock(file).held());
    // A lock file that cannot be made is a failure, not a lock taken.
    EXPECT_THROW(platform::InstanceLock(dir.path() / "missing" / "lock"), std::exception);
}

}  // namespace
}  // namespace marrowick
