// The registration switches end the program before anything else is read.
#include "app/registration_switch.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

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

}  // namespace
}  // namespace orv
