/*
 * Checks that DecodeJpeg turns the program's start picture into RGB pixels and returns no value
 * for empty, truncated or meaningless bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/picture.h"

namespace orv {
namespace {

TEST(DecodeJpeg, TheStartPictureDecodesAndGarbageDoesNot) {
  // Cuts this source file's path at its last "/tests/" to find the project root, so the source
  // tree must be present at run time.
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) +
                     "/src/app/resources/start_picture.jpg";
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty()) << path;
  auto picture = DecodeJpeg(bytes);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 665);
  EXPECT_EQ(picture->height, 220);
  EXPECT_EQ(picture->rgb.size(), 665u * 220u * 3u);

  EXPECT_FALSE(DecodeJpeg({}).has_value());
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
  EXPECT_FALSE(DecodeJpeg(cut).has_value());
  std::vector<uint8_t> garbage(1000, 0x5A);
  EXPECT_FALSE(DecodeJpeg(garbage).has_value());
}

}  // namespace
}  // namespace orv
