// The start panel's picture (665 x 220 JPEG), compiled into the program.
#pragma once

#include <cstddef>

namespace orv {

extern const unsigned char kStartPicture[];
extern const size_t kStartPictureSize;

}  // namespace orv
