// `texload compare A B`: how far two images are apart, channel by channel.
#pragma once

#include "tool_options.h"

namespace texload::tool {

// Prints the size, per-channel RMSE, PSNR and largest difference of o.inputs[0] against
// o.inputs[1] (both decoded to 8-bit RGBA, top level), writes the difference image to
// o.diffOutput when asked, and returns the exit status: 0, 1 when the RMSE over all channels
// is above o.maxRmse, 3 when an input cannot be read or the sizes differ, 4 when the
// difference image cannot be written.
int RunCompare(const Options& o);

}  // namespace texload::tool
