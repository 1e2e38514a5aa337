// The command line a Windows program's C runtime splits back into the given arguments: the
// quoting rule the game's start and the test driver's child processes share.
#include "base/command_line_quoting.h"

#include <gtest/gtest.h>

namespace tolvaren {
namespace {

TEST(CommandLineQuoting, EachArgumentReadsBackWhole) {
  struct Case {
    const char* name;
    std::string arg, quoted;
  } cases[] = {
      {"plain", "Tolvaren.exe", "Tolvaren.exe"},
      {"empty", "", R"("")"},
      {"spaces", R"(C:\Program Files\Tolvaren)", R"("C:\Program Files\Tolvaren")"},
      {"tab and newline", "a\tb\nc", "\"a\tb\nc\""},
      {"quote inside", R"(say "hi")", R"("say \"hi\"")"},
      {"lone quote", R"(")", R"("\"")"},
      {"backslashes not before a quote stay single", R"(a\\b c)", R"("a\\b c")"},
      {"backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
      {"trailing backslash, quoted", R"(C:\dir with space\)", R"("C:\dir with space\\")"},
      {"trailing backslashes, unquoted", R"(C:\dir\\)", R"(C:\dir\\)"},
      {"UTF-8 passes through", "Спутник 1", "\"Спутник 1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArgument(c.arg), c.quoted) << c.name;
}

TEST(CommandLineQuoting, ArgumentsJoinWithOneSpace) {
  EXPECT_EQ(quoteCommandLine({}), "");
  EXPECT_EQ(quoteCommandLine({"game.exe", "", "a b", "c"}), R"(game.exe "" "a b" c)");
}

}  // namespace
}  // namespace tolvaren
