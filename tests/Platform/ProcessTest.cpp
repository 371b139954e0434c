#include "Platform/Process.h"

#include <gtest/gtest.h>

namespace process_test {

namespace {

TEST(Process, CommandLinesSplitWithoutExpansion)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {R"(a\\b \"q\" x\\\"y)", {R"(a\\b)", "\"q\"", R"(x\"y)"}},
        {R"("tail\\" next)", {R"(tail\)", "next"}},
        {"$HOME * ; `x` | y", {"$HOME", "*", ";", "`x`", "|", "y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, ArgumentsReachTheProgramVerbatim)
{
    std::string output;
    ASSERT_TRUE(Platform::RunProcessForOutput({"printf", "%s|", "a b", "$HOME", "*", "; true"}, output, 10000));
    EXPECT_EQ(output, "a b|$HOME|*|; true|");
    EXPECT_FALSE(Platform::RunProcessForOutput({"false"}, output, 10000));
    EXPECT_FALSE(Platform::RunProcessForOutput({"no-such-program-here"}, output, 10000));
    EXPECT_FALSE(Platform::StartProcess({}));
}

} // namespace

} // namespace process_test
