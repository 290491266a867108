#include "bridge/base64_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/file_body_sink.h"
#include "test_doubles.h"

namespace orv {
namespace {

// Plain Base64 without line breaks, worked out bit by bit, as an independent reference.
std::string ReferenceBase64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kAlphabet[(bits >> held) & 0x3F];
    }
  }
  if (held > 0) out += kAlphabet[(bits << (6 - held)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Every byte value shows up in inputs of 256 bytes or more.
std::string SampleBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 73 + 11) & 0xFF);
  return s;
}

TEST(Base64LinesTest, KnownVectors) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0", 1), "AA=="},
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Base64Lines(c.in), c.out);
  }
}

TEST(Base64LinesTest, LineBreaksAfterEvery76thCharacter) {
  const struct {
    size_t input_size;
    std::vector<size_t> line_lengths;  // characters per line, line breaks not counted
    bool ends_with_break;
  } kCases[] = {
      {0, {}, false},
      {1, {4}, false},
      {2, {4}, false},
      {3, {4}, false},
      {55, {76}, true},  // the padded last group ("==") completes the line
      {56, {76}, true},  // likewise with "="
      {57, {76}, true},
      {58, {76, 4}, false},
      {113, {76, 76}, true},
      {114, {76, 76}, true},
      {115, {76, 76, 4}, false},
      {1000, std::vector<size_t>(17, 76), false},  // 1336 characters: 17 lines + 44 below
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input_size);
    const std::string input = SampleBytes(c.input_size);
    const std::string plain = ReferenceBase64(input);
    std::string expected;
    size_t at = 0;
    for (size_t length : c.line_lengths) {
      expected += plain.substr(at, length);
      at += length;
      if (length == 76) expected += "\r\n";
    }
    expected += plain.substr(at);
    EXPECT_EQ(Base64Lines(input), expected);
    EXPECT_EQ(expected.ends_with("\r\n"), c.ends_with_break);
  }
}

TEST(Base64LinesTest, PiecesOfAnySizeGiveTheOneShotText) {
  const std::string input = SampleBytes(1000);
  const std::string whole = Base64Lines(input);
  // Uniform piece sizes around the group and line sizes, and a mixed pattern.
  const std::vector<std::vector<size_t>> kPatterns = {
      {1}, {2}, {4}, {5}, {7}, {56}, {57}, {58}, {113}, {999}, {1000}, {1, 0, 2, 57, 3, 114, 5},
  };
  for (const auto& pattern : kPatterns) {
    SCOPED_TRACE(testing::PrintToString(pattern));
    Base64LineEncoder encoder;
    std::string out = "kept:";  // Feed and Finish append
    size_t at = 0;
    for (size_t i = 0; at < input.size(); ++i) {
      const size_t take = std::min(pattern[i % pattern.size()], input.size() - at);
      encoder.Feed(std::string_view(input).substr(at, take), out);
      at += take;
    }
    encoder.Finish(out);
    EXPECT_EQ(out, "kept:" + whole);
  }
}

TEST(Base64LinesTest, EncoderStartsAfreshAfterFinish) {
  Base64LineEncoder encoder;
  const std::string first_input = SampleBytes(100);  // leaves a part line and a part group
  std::string first;
  encoder.Feed(first_input, first);
  encoder.Finish(first);
  EXPECT_EQ(first, Base64Lines(first_input));

  const std::string second_input = SampleBytes(58);
  std::string second;
  encoder.Feed(second_input, second);
  encoder.Finish(second);
  EXPECT_EQ(second, Base64Lines(second_input));

  std::string nothing;
  encoder.Finish(nothing);
  EXPECT_EQ(nothing, "");
}

// Both downloads write through this sink: the body in pieces, raw or as Base64 lines, shows
// up under the target's name only at Commit, and nothing else is left in the folder.
TEST(FileBodySinkTest, TheWholeBodyAppearsOnlyAtCommit) {
  const std::string body = SampleBytes(300);
  for (bool base64 : {false, true}) {
    SCOPED_TRACE(base64 ? "base64" : "raw");
    test::TempDir tmp;
    const std::string target = tmp.path() + "/body.bin";
    FileBodySink sink(Utf8ToUtf16(target), base64);
    ASSERT_TRUE(sink.opened());
    for (size_t at = 0; at < body.size(); at += 77) {
      ASSERT_TRUE(sink.Write(std::string_view(body).substr(at, 77)));
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(sink.Commit());
    std::ifstream in(target, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, base64 ? Base64Lines(body) : body);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
  }
}

// A target that cannot be made takes the body in (the transfer goes on) and fails at the end.
TEST(FileBodySinkTest, AnUnwritableTargetDropsTheBodyAndFails) {
  test::TempDir tmp;
  FileBodySink sink(Utf8ToUtf16(tmp.path() + "/no/such/folder/f.bin"), true);
  EXPECT_FALSE(sink.opened());
  EXPECT_TRUE(sink.Write("abc"));
  EXPECT_FALSE(sink.Commit());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace orv
