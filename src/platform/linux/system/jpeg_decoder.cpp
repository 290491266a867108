// JPEG decoding with libjpeg. libjpeg reports errors through a callback that must not return;
// the callback longjmps back here, and nothing with a destructor lives across the jump.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/picture.h"

namespace orv {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(err->jump, 1);
}

void Silent(j_common_ptr, int) {}

// Fills `out` and returns true, or returns false. `out` lives in the caller's frame, so the
// jump skips no destructor.
bool Decode(std::span<const uint8_t> bytes, RgbPicture& out) {
  jpeg_decompress_struct info{};
  ErrorManager err{};
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = Silent;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3 || info.output_width == 0 || info.output_height == 0 ||
      info.output_width > 16384 || info.output_height > 16384) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  size_t stride = size_t{info.output_width} * 3;
  out.rgb.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = out.rgb.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<RgbPicture> DecodeJpeg(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  RgbPicture picture;
  if (!Decode(bytes, picture)) return std::nullopt;
  return picture;
}

}  // namespace orv
