// Camera-like test content shared by the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// A bottom-up 24-bit picture (blue first): gradients, a hard-edged box and a
// soft disc that move a little with `frame`, a striped patch, and fresh
// sensor noise, so that consecutive frames differ as a camera's do.
std::vector<uint8_t> movingPicture(int width, int height, int frame);

}  // namespace bench
