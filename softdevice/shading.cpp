// Shading: the fixed-function texture stages, and output merging (blending and the alpha
// test).
#include "raster_internal.h"

namespace softdevice {
namespace {

// Shade carries one pixel through the texture stages, keeping its working colours in a
// StageInputs: each stage fills texture, reads operands through Argument, combines them channel by
// channel with Operate, and stores the result in current or temp for later stages. UsesTexture
// answers from a stage's states alone whether that stage may read its texture. BlendFactor, Blend
// and AlphaTestPasses share no state with that path and work only on the values passed in.
struct StageInputs {
    Color diffuse, specular, current, temp, texture, factor;
};

Color Argument(DWORD arg, const StageInputs& in) {
    Color c;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: c = in.diffuse; break;
        case D3DTA_CURRENT: c = in.current; break;
        case D3DTA_TEXTURE: c = in.texture; break;
        case D3DTA_TFACTOR: c = in.factor; break;
        case D3DTA_SPECULAR: c = in.specular; break;
        case D3DTA_TEMP: c = in.temp; break;
        // An unlisted selector reads as transparent black, which the complement flag below turns
        // into opaque white.
        default: c = Color{0, 0, 0, 0}; break;
    }
    // Both modifiers may be set together: an alpha of 0.25 then gives 0.75 in all four channels.
    if (arg & D3DTA_COMPLEMENT) c = Color{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (arg & D3DTA_ALPHAREPLICATE) c = Color{c.a, c.a, c.a, c.a};
    return c;
}

// One channel of a texture operation; alphas are the blend factors some operations use.
inline float Operate(DWORD op, float a1, float a2, const StageInputs& in, float current) {
    // Results may leave 0 to 1 (MODULATE4X can reach 4, SUBTRACT -1), so Shade clamps what comes
    // back.
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 * a2;
        case D3DTOP_MODULATE2X: return 2 * a1 * a2;
        case D3DTOP_MODULATE4X: return 4 * a1 * a2;
        case D3DTOP_ADD: return a1 + a2;
        // Treats 0.5 as zero: 0.75 and 0.25 give 0.5, and an a2 of 0.5 leaves a1 unchanged.
        case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
        case D3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
        case D3DTOP_SUBTRACT: return a1 - a2;
        // Equals 1 - (1 - a1) * (1 - a2), so inputs within 0 to 1 cannot exceed 1: 0.5 and 0.5
        // give 0.75.
        case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return a1 * in.diffuse.a + a2 * (1 - in.diffuse.a);
        case D3DTOP_BLENDTEXTUREALPHA: return a1 * in.texture.a + a2 * (1 - in.texture.a);
        case D3DTOP_BLENDFACTORALPHA: return a1 * in.factor.a + a2 * (1 - in.factor.a);
        // Here a1 is not scaled, as it is taken to be multiplied by the texture's alpha already.
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - in.texture.a);
        case D3DTOP_BLENDCURRENTALPHA: return a1 * in.current.a + a2 * (1 - in.current.a);
        default: return current;
    }
}

}  // namespace

// Errs towards true: an argument naming the texture counts even when the stage's operation ignores
// that argument.
bool UsesTexture(const DWORD* st) {
    const DWORD args[] = {st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2], st[D3DTSS_ALPHAARG1],
                          st[D3DTSS_ALPHAARG2]};
    for (DWORD a : args)
        if ((a & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    // These operations read in.texture.a inside Operate even if no argument selects the texture.
    // An operation added there that does the same must be listed here too.
    if (st[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHA ||
        st[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHAPM ||
        st[D3DTSS_ALPHAOP] == D3DTOP_BLENDTEXTUREALPHA ||
        st[D3DTSS_ALPHAOP] == D3DTOP_BLENDTEXTUREALPHAPM)
        return true;
    return false;
}

// The six pointers are arrays indexed by texture coordinate set, not by stage, so several stages
// may share one set.
Color Rasterizer::Shade(const Color& diffuse, const Color& specular, const double* u,
                        const double* v, const double* dudx, const double* dvdx,
                        const double* dudy, const double* dvdy) const {
    StageInputs in;
    in.diffuse = diffuse;
    in.specular = specular;
    // Lets the first stage read the vertex colour as current; with no stages, diffuse itself is
    // the result before specular.
    in.current = diffuse;
    in.temp = Color{0, 0, 0, 0};
    in.factor = factor;
    // With no texture bound a stage reads opaque white, so vertex colours show through.
    in.texture = Color{1, 1, 1, 1};
    for (UINT i = 0; i < stageCount; ++i) {
        const DWORD* st = state.stageStates[i];
        if (stageTextured[i]) {
            const StageSampler& s = samplers[i];
            const UINT set = s.texSet < MAX_TEX_SETS ? s.texSet : 0;
            in.texture = Sample(s, u[set], v[set], dudx[set], dvdx[set], dudy[set], dvdy[set]);
        } else {
            // Resets the colour so that the sample of an earlier stage does not carry over.
            in.texture = Color{1, 1, 1, 1};
        }
        const Color c1 = Argument(st[D3DTSS_COLORARG1], in);
        const Color c2 = Argument(st[D3DTSS_COLORARG2], in);
        Color out;
        const DWORD cop = st[D3DTSS_COLOROP];
        // The result gathers in out, leaving in.current intact until the alpha is done, since the
        // alpha arguments and BLENDCURRENTALPHA need the previous stage's value.
        out.r = Clamp01(Operate(cop, c1.r, c2.r, in, in.current.r));
        out.g = Clamp01(Operate(cop, c1.g, c2.g, in, in.current.g));
        out.b = Clamp01(Operate(cop, c1.b, c2.b, in, in.current.b));
        const DWORD aop = st[D3DTSS_ALPHAOP];
        if (aop == D3DTOP_DISABLE) {
            out.a = in.current.a;
        } else {
            const float a1 = Argument(st[D3DTSS_ALPHAARG1], in).a;
            const float a2 = Argument(st[D3DTSS_ALPHAARG2], in).a;
            out.a = Clamp01(Operate(aop, a1, a2, in, in.current.a));
        }
        // A result sent to temp leaves current as it was, so it reaches the output only if a later
        // stage reads temp.
        if ((st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP)
            in.temp = out;
        else
            in.current = out;
    }
    Color result = in.current;
    // Specular is added after the last stage and to colour only; alpha stays as the stages left
    // it.
    if (specularAdd) {
        result.r = Clamp01(result.r + specular.r);
        result.g = Clamp01(result.g + specular.g);
        result.b = Clamp01(result.b + specular.b);
    }
    return result;
}

// --- Output merging --------------------------------------------------------------------

float BlendFactor(DWORD factor, const Color& src, const Color& dst, int channel) {
    auto pick = [channel](const Color& c) {
        return channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
    };
    switch (factor) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_ONE: return 1.0f;
        case D3DBLEND_SRCCOLOR: return pick(src);
        case D3DBLEND_INVSRCCOLOR: return 1 - pick(src);
        case D3DBLEND_SRCALPHA: return src.a;
        case D3DBLEND_INVSRCALPHA: return 1 - src.a;
        case D3DBLEND_DESTALPHA: return dst.a;
        case D3DBLEND_INVDESTALPHA: return 1 - dst.a;
        case D3DBLEND_DESTCOLOR: return pick(dst);
        case D3DBLEND_INVDESTCOLOR: return 1 - pick(dst);
        case D3DBLEND_SRCALPHASAT: {
            // With a source alpha of 0.75 and a destination alpha of 0.5, colour channels get 0.5
            // while alpha gets 1.
            const float f = src.a < 1 - dst.a ? src.a : 1 - dst.a;
            return channel == 3 ? 1.0f : f;
        }
        default: return 0.0f;
    }
}

// One pair of factors serves colour and alpha alike. Nothing is clamped here: ONE with ONE turns
// 0.75 and 0.5 into 1.25.
Color Blend(const DrawState& state, const Color& src, const Color& dst) {
    const DWORD* rs = state.renderStates;
    const float s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float fs = BlendFactor(rs[D3DRS_SRCBLEND], src, dst, c);
        const float fd = BlendFactor(rs[D3DRS_DESTBLEND], src, dst, c);
        switch (rs[D3DRS_BLENDOP]) {
            case 2: out[c] = s[c] * fs - d[c] * fd; break;              // subtract
            case 3: out[c] = d[c] * fd - s[c] * fs; break;              // reverse subtract
            // Min and max compare the raw channels and ignore both factors.
            case 4: out[c] = s[c] < d[c] ? s[c] : d[c]; break;          // min
            case 5: out[c] = s[c] > d[c] ? s[c] : d[c]; break;          // max
            default: out[c] = s[c] * fs + d[c] * fd; break;             // add
        }
    }
    return Color{out[0], out[1], out[2], out[3]};
}

// Compares integers exactly, so alpha and ref must be on the same scale.
bool AlphaTestPasses(DWORD func, uint32_t alpha, uint32_t ref) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return alpha < ref;
        case D3DCMP_EQUAL: return alpha == ref;
        case D3DCMP_LESSEQUAL: return alpha <= ref;
        case D3DCMP_GREATER: return alpha > ref;
        case D3DCMP_NOTEQUAL: return alpha != ref;
        case D3DCMP_GREATEREQUAL: return alpha >= ref;
        // D3DCMP_ALWAYS lands here, as does any unlisted value, so an unknown function rejects no
        // pixel.
        default: return true;
    }
}

}  // namespace softdevice
