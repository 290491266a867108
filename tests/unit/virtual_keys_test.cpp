#include "platform/linux/keys/virtual_keys.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(VirtualKeysTest, MapsCodesToKeysyms) {
  const struct {
    uint32_t virtual_key;
    uint32_t keysym;
  } cases[] = {
      {0x41, 0x61},    // A -> a
      {0x5A, 0x7A},    // Z -> z
      {0x31, 0x31},    // 1
      {0x70, 0xFFBE},  // F1
      {0x87, 0xFFD5},  // F24
      {0x12, 0xFFE9},  // Alt -> Alt_L
      {0x11, 0xFFE3},  // Ctrl -> Control_L
      {0x91, 0xFF14},  // Scroll_Lock
      {0x24, 0xFF50},  // Home
      {0x28, 0xFF54},  // Down
      {0x60, 0xFFB0},  // number pad 0
      {0x07, 0},       // no key
      {0xFF, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeysymOfVirtualKey(c.virtual_key), c.keysym) << c.virtual_key;
}

}  // namespace
}  // namespace orv
