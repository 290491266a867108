// Decoded pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv {

// Pixels in rows from the top, 3 bytes (R, G, B) each.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes a JPEG held in memory; nothing when the bytes are no JPEG it can read.
std::optional<RgbPicture> DecodeJpeg(std::span<const uint8_t> bytes);

}  // namespace orv
