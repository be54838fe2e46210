// What one frame of the demo must show, checked on any picture of its client area: the clear
// colour outside the parallelogram, the fill rule on its edges, and inside the vertex
// colours modulating the texture where the values can be worked out from the vertex data.
#pragma once

#include <cstdint>
#include <functional>

namespace glimmerpane::test {

// pixel(x, y) gives the frame's colour at a client pixel as 0xRRGGBB.
void CheckFrame(const std::function<uint32_t(int, int)>& pixel);

}  // namespace glimmerpane::test
