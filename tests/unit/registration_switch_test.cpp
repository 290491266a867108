// The registration switches end the program before anything else is read.
#include "app/registration_switch.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

// A switch is one leader, "/" or "-", with the whole word after it: "--regserver" has two leaders
// and "/regserver2" runs on, so both are refused. A bare "/" and the empty text give false too.
TEST(RegistrationSwitchTest, TheFourSwitchesInAnyCaseWithEitherLeader) {
  struct Case {
    const char* arg;
    bool is_switch;
  } cases[] = {
      {"/regserver", true},
      {"-UnRegServer", true},
      {"/RegServerPerUser", true},
      {"-unregserverperuser", true},
      {"/REGSERVER", true},
      {"regserver", false},
      {"--regserver", false},
      {"/regserver2", false},
      {"/", false},
      {"", false},
      {"/unreg", false},
      {"--version", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRegistrationSwitch(c.arg), c.is_switch) << c.arg;
  }
}

TEST(RegistrationSwitchTest, OnlyWhereAnOptionMayStand) {
  struct Case {
    std::vector<const char*> args;
    bool found;
  } cases[] = {
      {{"orvdesk", "/regserver"}, true},
      {{"orvdesk", "--servers", "http://x", "-UnRegServer"}, true},
      // The method's data, however it looks.
      {{"orvdesk", "--call", "OrvReg", "greeting", "/regserver"}, false},
      {{"orvdesk", "--call", "/regserver"}, false},
      {{"orvdesk", "--", "/regserver"}, false},
      {{"orvdesk"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasRegistrationSwitch(static_cast<int>(c.args.size()), c.args.data()), c.found)
        << c.args.back();
  }
}

}  // namespace
}  // namespace orv
