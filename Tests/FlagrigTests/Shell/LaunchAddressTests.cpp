#include "Flagrig/Shell/LaunchAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flagrig {
namespace {

TEST(LaunchAddressTest, FindsTheFirstFlagrigArgument) {
  std::vector<std::string> args = {"flagrig", "--verbose", "FlagRig://auth/callback?code=a",
                                   "flagrig://second"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(LaunchAddress::find(static_cast<int>(argv.size()), argv.data()),
            "FlagRig://auth/callback?code=a");
  EXPECT_EQ(LaunchAddress::find(2, argv.data()), std::nullopt);
}

TEST(LaunchAddressTest, DescribesWithoutQueryOrControlCharacters) {
  struct Case {
    std::string address;
    std::string description;
  };
  std::string huge = "flagrig://auth/callback?code=" + std::string(131000, 'c');
  for (const Case& c : std::vector<Case>{
           {"flagrig://auth/callback?code=SECRETCODE&state=SECRETSTATE",
            "flagrig://auth (57 bytes)"},
           {"flagrig://auth?code=SECRETCODE#SECRETFRAGMENT", "flagrig://auth (45 bytes)"},
           {"flagrig://user:SECRETPASSWORD@auth/x", "flagrig://auth (36 bytes)"},
           {"flagrig://au\x1b]0;title\x07th/?code=x", "flagrig://au]0titleth (32 bytes)"},
           {"flagrig:\x1b[2Jopaque?code=SECRETCODE", "flagrig:// (34 bytes)"},
           {huge, "flagrig://auth (" + std::to_string(huge.size()) + " bytes)"},
           {"flagrig://" + std::string(500, 'h'),
            "flagrig://" + std::string(64, 'h') + " (510 bytes)"},
           {"no scheme at all", "an address (16 bytes)"},
       }) {
    std::string text = LaunchAddress::describe(c.address);
    EXPECT_EQ(text, c.description);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    for (unsigned char ch : text) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << c.description;
  }
}

}  // namespace
}  // namespace flagrig
