// Offscreen rendering of the software device, checked against values computed here from the
// vertex data, the texture and the filter rules: coverage by the fill rule, vertex colours
// with perspective, magnified and minified texture sampling, the texture stage defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <texload/software_device.h>

namespace {

struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD TL_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(TLVertex) == 28, "the demo's vertex layout");

int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }

// An offscreen device with a lockable back buffer, and a copy of the back buffer after drawing.
class Offscreen {
public:
    Offscreen(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8) : width(width), height(height) {
        SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
        profile.displayMode.Format = format;
        profile.Accept(D3DFMT_V8U8);  // creatable but not sampled
        EXPECT_EQ(CreateSoftwareDevice(profile, width, height, &device), D3D_OK);
        device->SetVertexShader(TL_FVF);
    }
    ~Offscreen() {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
    }

    void Clear(D3DCOLOR color) { EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 0, 0), D3D_OK); }

    HRESULT Draw(D3DPRIMITIVETYPE type, const std::vector<TLVertex>& v, UINT primitives) {
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        HRESULT hr = device->DrawPrimitiveUP(type, primitives, v.data(), sizeof(TLVertex));
        EXPECT_EQ(device->EndScene(), D3D_OK);
        Read();
        return hr;
    }

    // A quad as a fan: top-left, top-right, bottom-right, bottom-left.
    HRESULT Quad(float x0, float y0, float x1, float y1, D3DCOLOR color = 0xFFFFFFFF, float u0 = 0,
                 float v0 = 0, float u1 = 1, float v1 = 1) {
        return Draw(D3DPT_TRIANGLEFAN,
                    {{x0, y0, 0.5f, 1, color, u0, v0},
                     {x1, y0, 0.5f, 1, color, u1, v0},
                     {x1, y1, 0.5f, 1, color, u1, v1},
                     {x0, y1, 0.5f, 1, color, u0, v1}},
                    2);
    }

    void Read() {
        pixels.assign(size_t(width) * height, 0);
        IDirect3DSurface8* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                        width * 4);
        back->UnlockRect();
        back->Release();
    }

    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int Covered(uint32_t background) const {
        int n = 0;
        for (uint32_t p : pixels) n += (p & 0xFFFFFF) != (background & 0xFFFFFF);
        return n;
    }

    // A managed texture whose levels are filled by fill(level, x, y) -> A8R8G8B8.
    template <class Fill>
    IDirect3DTexture8* Texture(UINT w, UINT h, UINT levels, Fill fill, D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, pool, &t), D3D_OK);
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            t->GetLevelDesc(l, &desc);
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = fill(l, x, y);
            t->UnlockRect(l);
        }
        return t;
    }

    void Filters(DWORD mag, DWORD min, DWORD mip) {
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, mag);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, min);
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
    }

    UINT width, height;
    IDirect3DDevice8* device = nullptr;
    std::vector<uint32_t> pixels;
};

constexpr D3DCOLOR BLACK = 0xFF000000;

TEST(Rasteriser, CoverageFollowsTheTopLeftRule) {
    // Pixel centres sit at integer coordinates; a centre on a top or left edge is inside,
    // one on a right or bottom edge is not.
    struct Case {
        const char* name;
        std::vector<TLVertex> triangle;
        std::vector<std::pair<int, int>> inside;  // checked pixels
        std::vector<std::pair<int, int>> outside;
        int count;
    };
    auto v = [](float x, float y) { return TLVertex{x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0}; };
    const Case cases[] = {
        // Right angle at the top-left: top edge y=0 and left edge x=0 are in, the diagonal out.
        {"top-left corner", {v(0, 0), v(4, 0), v(0, 4)}, {{0, 0}, {3, 0}, {0, 3}, {1, 2}}, {{4, 0}, {2, 2}, {0, 4}}, 10},
        // Right angle at the bottom-right: the diagonal is now a left/top edge, x=4 and y=4 are out.
        {"bottom-right corner", {v(4, 0), v(4, 4), v(0, 4)}, {{3, 1}, {2, 2}, {3, 3}}, {{4, 0}, {4, 3}, {3, 4}, {1, 2}}, 6},
        // Edges halfway between centres: x > 0.5, y > 0.5, and x + y = 5 on the diagonal is out.
        {"half offset", {v(0.5f, 0.5f), v(4.5f, 0.5f), v(0.5f, 4.5f)}, {{1, 1}, {3, 1}, {1, 3}}, {{0, 0}, {4, 1}, {1, 4}}, 6},
        // A sliver thinner than a pixel between centres covers nothing.
        {"sliver", {v(1.2f, 0), v(1.8f, 0), v(1.5f, 8)}, {}, {{1, 2}, {2, 2}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen o(8, 8);
        o.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        o.Clear(BLACK);
        ASSERT_EQ(o.Draw(D3DPT_TRIANGLELIST, c.triangle, 1), D3D_OK);
        for (auto [x, y] : c.inside) EXPECT_EQ(o.At(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
        for (auto [x, y] : c.outside) EXPECT_EQ(o.At(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        EXPECT_EQ(o.Covered(BLACK), c.count);
    }
}

TEST(Rasteriser, SharedEdgesCoverEveryPixelOnce) {
    // A fan of 16 triangles around an off-grid centre, drawn with additive blending: a pixel
    // drawn twice would show twice the colour, a gap none.
    Offscreen o(40, 40);
    o.Clear(BLACK);
    o.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    o.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    o.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const float cx = 19.37f, cy = 20.11f, r = 17.3f;
    std::vector<TLVertex> fan = {{cx, cy, 0.5f, 1, 0xFF202020, 0, 0}};
    const int n = 16;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * i / n;  // clockwise on the screen, as y grows downwards
        fan.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a)), 0.5f, 1, 0xFF202020, 0, 0});
    }
    ASSERT_EQ(o.Draw(D3DPT_TRIANGLEFAN, fan, n), D3D_OK);
    int once = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const uint32_t p = o.At(x, y) & 0xFFFFFF;
            ASSERT_TRUE(p == 0 || p == 0x202020) << x << "," << y << " " << std::hex << p;
            const double d = std::hypot(x - cx, y - cy);
            if (d < r * std::cos(M_PI / n) - 0.01) {
                EXPECT_EQ(p, 0x202020u) << "gap at " << x << "," << y;
            }
            once += p != 0;
        }
    }
    EXPECT_GT(once, 800);
}

TEST(Rasteriser, ListStripAndFanDrawTheSameQuad) {
    auto v = [](float x, float y, D3DCOLOR c) { return TLVertex{x, y, 0.5f, 1, c, 0, 0}; };
    const TLVertex a = v(1.5f, 2.25f, 0xFFFF0000), b = v(13.75f, 1.5f, 0xFF00FF00),
                   c = v(14.5f, 12.5f, 0xFF0000FF), d = v(2.25f, 13.5f, 0xFFFFFFFF);
    Offscreen fan(16, 16), list(16, 16), strip(16, 16);
    for (Offscreen* o : {&fan, &list, &strip}) o->Clear(BLACK);
    ASSERT_EQ(fan.Draw(D3DPT_TRIANGLEFAN, {a, b, c, d}, 2), D3D_OK);
    ASSERT_EQ(list.Draw(D3DPT_TRIANGLELIST, {a, b, c, a, c, d}, 2), D3D_OK);
    // The same two triangles as a strip; its second triangle (c, a, d) is wound the other way
    // round and still drawn.
    ASSERT_EQ(strip.Draw(D3DPT_TRIANGLESTRIP, {b, c, a, d}, 2), D3D_OK);
    EXPECT_GT(fan.Covered(BLACK), 120);
    EXPECT_EQ(fan.pixels, list.pixels);
    EXPECT_EQ(fan.pixels, strip.pixels);

    // Counter-clockwise triangles are culled by default and drawn without culling.
    Offscreen ccw(16, 16);
    ccw.Clear(BLACK);
    ASSERT_EQ(ccw.Draw(D3DPT_TRIANGLEFAN, {a, d, c, b}, 2), D3D_OK);
    EXPECT_EQ(ccw.Covered(BLACK), 0);
    ccw.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(ccw.Draw(D3DPT_TRIANGLEFAN, {a, d, c, b}, 2), D3D_OK);
    EXPECT_EQ(ccw.pixels, list.pixels);
}

TEST(Rasteriser, VertexColoursInterpolateWithPerspective) {
    // No texture bound: the default stage modulates opaque white by the diffuse colour.
    Offscreen o(64, 32);
    o.Clear(BLACK);
    const float w0 = 1.0f, w1 = 0.25f;
    ASSERT_EQ(o.Draw(D3DPT_TRIANGLELIST,
                     {{0, 0, 0.5f, w0, 0xFFFF0000, 0, 0},
                      {64, 0, 0.5f, w1, 0xFF0000FF, 0, 0},
                      {0, 32, 0.5f, w0, 0xFF00FF00, 0, 0}},
                     1),
              D3D_OK);
    EXPECT_EQ(o.At(0, 0) & 0xFFFFFF, 0xFF0000u);  // the vertex's own colour
    // Along the top edge red fades into blue, weighted by rhw: at screen fraction t the blue
    // share is t w1 / ((1 - t) w0 + t w1).
    for (int x : {8, 16, 32, 48, 60}) {
        const double t = x / 64.0;
        const double blue = t * w1 / ((1 - t) * w0 + t * w1);
        EXPECT_NEAR(Channel(o.At(x, 0), 0), 255 * blue, 1.0) << x;
        EXPECT_NEAR(Channel(o.At(x, 0), 16), 255 * (1 - blue), 1.0) << x;
    }
    // Down the left edge (equal rhw) green grows linearly.
    for (int y : {4, 16, 28}) EXPECT_NEAR(Channel(o.At(0, y), 8), 255.0 * y / 32, 1.0) << y;

    // Flat shading takes the colour of one vertex for the whole triangle.
    o.device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(o.Draw(D3DPT_TRIANGLELIST,
                     {{0, 0, 0.5f, 1, 0xFF123456, 0, 0}, {64, 0, 0.5f, 1, 0xFF0000FF, 0, 0},
                      {0, 32, 0.5f, 1, 0xFF00FF00, 0, 0}},
                     1),
              D3D_OK);
    EXPECT_EQ(o.At(30, 5) & 0xFFFFFF, 0x123456u);
}

// Bilinear sampling with wrapping, as the test computes it: texel centres at half-integer
// texel coordinates.
double Bilinear(const uint32_t* texels, int w, int h, double u, double v, int shift) {
    const double s = u * w - 0.5, t = v * h - 0.5;
    const int x0 = int(std::floor(s)), y0 = int(std::floor(t));
    const double fx = s - x0, fy = t - y0;
    auto at = [&](int x, int y) {
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        return double(Channel(texels[y * w + x], shift));
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(Sampler, MagnifiedTextureIsBilinearAndModulated) {
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Offscreen o(16, 16);
    IDirect3DTexture8* t = o.Texture(2, 2, 1, [&](UINT, UINT x, UINT y) { return texels[y * 2 + x]; });
    o.device->SetTexture(0, t);
    o.Filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    o.Clear(BLACK);
    const D3DCOLOR diffuse = 0xFFFF80FF;  // halves green
    ASSERT_EQ(o.Quad(0, 0, 16, 16, diffuse), D3D_OK);
    for (int y = 0; y < 16; y += 3) {
        for (int x = 0; x < 16; x += 3) {
            const double u = x / 16.0, v = y / 16.0;
            EXPECT_NEAR(Channel(o.At(x, y), 16), Bilinear(texels, 2, 2, u, v, 16), 1.0) << x << "," << y;
            EXPECT_NEAR(Channel(o.At(x, y), 8), Bilinear(texels, 2, 2, u, v, 8) * 128 / 255, 1.0) << x << "," << y;
            EXPECT_NEAR(Channel(o.At(x, y), 0), Bilinear(texels, 2, 2, u, v, 0), 1.0) << x << "," << y;
        }
    }
    // Point magnification picks the texel under the pixel centre, wrapping past 1.
    o.Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    ASSERT_EQ(o.Quad(0, 0, 16, 16, 0xFFFFFFFF, 0, 0, 2, 1), D3D_OK);
    for (int x = 0; x < 16; ++x) {
        const int texel = (x / 4) % 2;  // u = 2 x / 16: texel floor(2 u) mod 2
        EXPECT_EQ(o.At(x, 0) & 0xFFFFFF, texels[texel] & 0xFFFFFF) << x;
    }
    t->Release();
}

TEST(Sampler, MinifiedTextureBlendsTheTwoNearestLevels) {
    // Solid levels make the bilinear part trivial and show which levels were read.
    const uint32_t levelColor[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                    0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
    struct Case {
        float width, height;  // screen size of the 64x64 texture
        DWORD mip;
        double lod;           // log2 of the larger texels-per-pixel ratio
    };
    const Case cases[] = {
        {24, 24, D3DTEXF_LINEAR, std::log2(64.0 / 24)},
        {24, 48, D3DTEXF_LINEAR, std::log2(64.0 / 24)},  // the larger ratio decides
        {48, 12, D3DTEXF_LINEAR, std::log2(64.0 / 12)},
        {0.9f, 0.9f, D3DTEXF_LINEAR, 6.0},               // beyond the last level: clamped
        {24, 24, D3DTEXF_POINT, 1.0},                    // nearest level to 1.415
        {20, 20, D3DTEXF_POINT, 2.0},                    // nearest level to 1.678
        {24, 24, D3DTEXF_NONE, 0.0},                     // no mipmapping: level 0
        {128, 128, D3DTEXF_LINEAR, 0.0},                 // magnified: level 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mip " << c.mip);
        Offscreen o(128, 128);
        IDirect3DTexture8* t = o.Texture(64, 64, 0, [&](UINT level, UINT, UINT) { return levelColor[level]; });
        o.device->SetTexture(0, t);
        o.Filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, c.mip);
        o.Clear(BLACK);
        ASSERT_EQ(o.Quad(0, 0, c.width, c.height), D3D_OK);
        double lod = c.lod > 6 ? 6 : c.lod;
        const int l0 = int(std::floor(lod));
        const int l1 = l0 < 6 ? l0 + 1 : 6;
        const double f = lod - l0;
        const uint32_t got = o.At(0, 0);
        for (int shift : {16, 8, 0}) {
            const double expected = Channel(levelColor[l0], shift) * (1 - f) + Channel(levelColor[l1], shift) * f;
            EXPECT_NEAR(Channel(got, shift), expected, 1.0) << "channel " << shift;
        }
        t->Release();
    }
}

TEST(Sampler, DefaultStageTakesAlphaFromTheTexture) {
    Offscreen o(8, 8, D3DFMT_A8R8G8B8);
    IDirect3DTexture8* t = o.Texture(1, 1, 1, [](UINT, UINT, UINT) { return 0x80C08040u; });
    o.device->SetTexture(0, t);
    o.Clear(0);
    ASSERT_EQ(o.Quad(0, 0, 8, 8, 0x40FF8000), D3D_OK);
    // Colour: texture times diffuse; alpha: the texture's (select argument 1), not the product.
    const uint32_t p = o.At(3, 3);
    EXPECT_EQ(Channel(p, 24), 0x80);
    EXPECT_NEAR(Channel(p, 16), 0xC0, 1);
    EXPECT_NEAR(Channel(p, 8), 0x80 * 0x80 / 255.0, 1);
    EXPECT_EQ(Channel(p, 0), 0);
    t->Release();
}

TEST(Sampler, ReadsBlockCompressedAndUpdatedTextures) {
    Offscreen o(8, 8);
    o.Filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);

    // One DXT1 block: colour 0 red, colour 1 blue, rows of indices 0, 1, 2, 3.
    IDirect3DTexture8* dxt = nullptr;
    ASSERT_EQ(o.device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::memcpy(lr.pBits, block, 8);
    dxt->UnlockRect(0);
    o.device->SetTexture(0, dxt);
    o.Clear(BLACK);
    ASSERT_EQ(o.Quad(0, 0, 4, 4), D3D_OK);
    EXPECT_EQ(o.At(1, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(o.At(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(o.At(1, 2) & 0xFFFFFF, 0xAA0055u);  // two thirds red
    EXPECT_EQ(o.At(1, 3) & 0xFFFFFF, 0x5500AAu);
    dxt->Release();

    // Every level of a system-memory texture arrives in the default-pool one.
    const uint32_t colors[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    IDirect3DTexture8* staging =
        o.Texture(8, 8, 0, [&](UINT level, UINT, UINT) { return colors[level]; }, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(o.device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    ASSERT_EQ(o.device->UpdateTexture(staging, target), D3D_OK);
    EXPECT_EQ(o.device->SetTexture(0, staging), D3DERR_INVALIDCALL);  // system memory: not drawable
    o.device->SetTexture(0, target);
    for (UINT level = 0; level < 4; ++level) {
        const float size = float(8 >> level);  // one texel per pixel of that level: lod = level
        ASSERT_EQ(o.Quad(0, 0, size, size), D3D_OK);
        EXPECT_EQ(o.At(0, 0) & 0xFFFFFF, colors[level] & 0xFFFFFF) << level;
    }
    o.device->SetTexture(0, nullptr);
    target->Release();
    staging->Release();
}

TEST(Device, DrawingAndClearingReportMisuse) {
    Offscreen o(8, 8);
    IDirect3DDevice8* d = o.device;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(TLVertex), 0, TL_FVF, D3DPOOL_DEFAULT, &vb), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL);  // no stream
    ASSERT_EQ(d->SetStreamSource(0, vb, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL);  // outside a scene
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 3), D3DERR_INVALIDCALL);  // 5 vertices of 4
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0xFFFFFFFF, 2), D3DERR_INVALIDCALL);
    BYTE* data;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL);  // buffer locked
    vb->Unlock();
    IDirect3DTexture8* bump = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump), D3D_OK);
    d->SetTexture(0, bump);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_WRONGTEXTUREFORMAT);
    d->SetTexture(0, nullptr);
    bump->Release();
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), E_NOTIMPL);  // untransformed vertices
    d->SetVertexShader(TL_FVF);
    ASSERT_EQ(d->EndScene(), D3D_OK);
    EXPECT_EQ(d->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // offscreen: nothing to show
    d->SetStreamSource(0, nullptr, 0);
    vb->Release();

    EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth buffer
    EXPECT_EQ(d->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 0, 0), D3DERR_INVALIDCALL);
    o.Clear(BLACK);
    const D3DRECT rects[2] = {{1, 1, 3, 2}, {6, 6, 20, 20}};  // the second is clipped
    ASSERT_EQ(d->Clear(2, rects, D3DCLEAR_TARGET, 0xFF0000FF, 0, 0), D3D_OK);
    o.Read();
    EXPECT_EQ(o.Covered(BLACK), 2 + 4);
    EXPECT_EQ(o.At(2, 1), 0xFF0000FFu);
    EXPECT_EQ(o.At(7, 7), 0xFF0000FFu);
}

}  // namespace
