/*
 * Checks that call_chain lists the running functions from the outermost to the innermost and that
 * skip drops entries at the inner end. Two nested helpers give the chain a known end.
 */
#include "platform/call_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrowick {
namespace {

// Out of line, so each keeps a frame of its own.
[[gnu::noinline]] std::vector<std::string> inner_caller(int skip) {
    return platform::call_chain(skip);
}

[[gnu::noinline]] std::vector<std::string> outer_caller(int skip) {
    std::vector<std::string> chain = inner_caller(skip);
    return chain;
}

// Gives chain.size() when no entry matches, so callers compare with the size to tell found from
// absent.
std::size_t index_of(const std::vector<std::string>& chain, const std::string& part) {
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i].find(part) != std::string::npos) return i;
    return chain.size();
}

TEST(CallChain, NamesTheCallersOutermostFirstWithTheirPlaceInTheSource) {
    const std::vector<std::string> chain = outer_caller(0);
    ASSERT_FALSE(chain.empty());
    EXPECT_NE(chain.back().find("inner_caller ("), std::string::npos) << chain.back();
    // The number is the source line of the call in inner_caller, so adding or removing lines above
    // that call changes it.
    EXPECT_NE(chain.back().find("call_chain_test.cpp:13)"), std::string::npos) << chain.back();
    const std::size_t outer = index_of(chain, "outer_caller (");
    ASSERT_LT(outer, chain.size());
    // outer_caller stands directly before the last entry: in a chain of five it is at 3 and
    // inner_caller at 4.
    EXPECT_EQ(outer + 1, chain.size() - 1);
    EXPECT_LT(index_of(chain, "test_main.cpp"), outer) << "the test program's main comes first";
}

TEST(CallChain, SkipLeavesOutTheInnermostCallers) {
    const std::vector<std::string> chain = outer_caller(1);
    ASSERT_FALSE(chain.empty());
    EXPECT_NE(chain.back().find("outer_caller ("), std::string::npos) << chain.back();
    EXPECT_EQ(index_of(chain, "inner_caller"), chain.size());
}

}  // namespace
}  // namespace marrowick
