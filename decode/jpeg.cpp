#include "decode/decoded_image.h"

namespace texload {

HRESULT DecodeJpeg(DecodedImage&, const void*, uint32_t) noexcept { return E_FAIL; }

}  // namespace texload
