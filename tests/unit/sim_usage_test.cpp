// scopesim's --help and the user guide say the same about its options, its
// captures and its log: the help's text after its title stands in the
// guide's section "The substitute (scopesim)", whole and in order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sim/usage_text.h"

namespace {

TEST(ScopesimHelp, TheGuideShowsTheSameText) {
  const std::string usage = sim::kUsage;
  // Written to Windows consoles and pipes as it is: CR LF after every line,
  // each short enough not to wrap in an 80-column console.
  std::string lf;
  for (std::size_t start = 0; start < usage.size();) {
    const std::size_t end = usage.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the last line lacks its CR LF";
    const std::string line = usage.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare line end in: " << line;
    EXPECT_LT(line.size(), 80u) << line;
    lf += line + "\n";
    start = end + 2;
  }

  std::ifstream in(std::string(SCOPE_SOURCE_DIR) + "/docs/guide.txt", std::ios::binary);
  const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(guide.empty());
  const std::size_t section = guide.find("\nThe substitute (scopesim)\n");
  ASSERT_NE(section, std::string::npos) << "the guide has no section on scopesim";
  const std::string body = lf.substr(lf.find("\n\n") + 2);  // from the options on
  // Line by line first, so that a difference is named.
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t end = body.find('\n', start);
    const std::string line = body.substr(start, end - start);
    if (!line.empty())
      EXPECT_NE(guide.find("\n" + line + "\n", section), std::string::npos) << "guide lacks: " << line;
    start = end + 1;
  }
  EXPECT_NE(guide.find("\n\n" + body + "\n", section), std::string::npos)
      << "the guide's copy of the help is not whole or not in order";
}

}  // namespace
