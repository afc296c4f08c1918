// Small damaged picture files whose headers announce a 4096 x 4096 picture
// (64 MiB of pixels) while their data end long before: a decoder that sets
// the pixels aside before it reads the data pays for what the file cannot fill.
#pragma once

#include <string>
#include <vector>

namespace onesetup::testing {

struct OversizedPicture {
    const char* what;
    std::string bytes;
};

std::vector<OversizedPicture> oversizedPictures();

}  // namespace onesetup::testing
