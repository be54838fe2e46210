// The public header alone is enough to call every operation: it brings the platform
// declarations, the constants and ImageInfo. Included first, with nothing before it.
#include <texload/texload.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// Pins the public interface at compile time and then calls it with null arguments. The assertions
// compare whole function pointer types, so a changed parameter, return type or a dropped noexcept,
// which is part of the type since C++17, stops the build. The run-time test needs no device, as
// each of its calls is refused for its arguments.
static_assert(std::is_same_v<decltype(&texload::LoadTextureFromFile),
                             HRESULT (*)(IDirect3DDevice8*, const char*, IDirect3DTexture8**) noexcept>);
static_assert(std::is_same_v<decltype(&texload::LoadTextureFromMemoryEx),
                             HRESULT (*)(IDirect3DDevice8*, const void*, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                         DWORD, DWORD, D3DCOLOR, texload::ImageInfo*, PALETTEENTRY*,
                                         IDirect3DTexture8**) noexcept>);
static_assert(std::is_same_v<decltype(&texload::FilterTexture),
                             HRESULT (*)(IDirect3DTexture8*, const PALETTEENTRY*, UINT, DWORD) noexcept>);
// Callers compile these values into their own code, so a changed constant would break them without
// any error at link time.
static_assert(texload::DEFAULT_VALUE == 0xFFFFFFFFu && texload::FILTER_BOX == 5 && texload::FILTER_DITHER == 0x80000);
static_assert(texload::ERR_INVALID_DATA == HRESULT(0x88760B59u) && D3DERR_NOTAVAILABLE == HRESULT(0x8876086Au));

TEST(PublicHeader, NullArgumentsAreRefused) {
    IDirect3DTexture8* texture = nullptr;
    // The output pointer is valid here, so the refusal comes from the other arguments, and the
    // pointer must still be null afterwards.
    EXPECT_EQ(texload::LoadTextureFromMemoryEx(nullptr, nullptr, 0, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                               texload::DEFAULT_VALUE, texload::DEFAULT_VALUE, 0, nullptr, nullptr,
                                               &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texload::FilterTexture(nullptr, nullptr, 0, texload::DEFAULT_VALUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(texload::LoadSurfaceFromSurface(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
