#include "decode/decoded_image.h"

namespace texload {

HRESULT DecodeTga(DecodedImage&, const void*, uint32_t) noexcept { return E_FAIL; }

}  // namespace texload
