// Pictures resized with a smooth filter, so a cover picture shown at a
// larger display scale looks as it does at 100 %, only larger: no blocks of
// repeated pixels, no lost lines when it shrinks. Portable code.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

namespace onesetup {

// The picture resized to width × height (each at least 1): a tent filter,
// which is bilinear interpolation when the picture grows and an average over
// each new pixel's footprint when it shrinks. Every channel, alpha included,
// is filtered alike, so give it an opaque picture (composeOver) when
// transparent parts matter. The same size gives the picture unchanged;
// an empty picture or size gives an empty picture.
Picture smoothlyScaled(const Picture& picture, std::int32_t width, std::int32_t height);

}  // namespace onesetup
