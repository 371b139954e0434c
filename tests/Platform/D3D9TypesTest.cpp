/*
 * Fixes the platform's Direct3D 9 declarations to set layouts and values at compile time, then
 * tests the runtime helpers without a device. Those helpers are result-code names for logs, vertex
 * counts per primitive type, colour packing, default render, texture-stage and sampler states,
 * state-number validity, and performance events passed to a sink. If a structure offset or a
 * constant moves, the static_asserts stop the build instead of letting stored data or shader
 * register layouts go wrong at run time.
 */
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3D9Defaults.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace d3_d9_types_test {

// Layouts that stored data and the shader register file depend on.
static_assert(offsetof(D3DVERTEXELEMENT9, Type) == 4 && offsetof(D3DVERTEXELEMENT9, UsageIndex) == 7);
static_assert(offsetof(D3DLIGHT9, Position) == 52 && offsetof(D3DLIGHT9, Range) == 76);
static_assert(offsetof(D3DMATERIAL9, Power) == 64);
static_assert(offsetof(D3DCAPS9, MaxVertexW) == 112 && offsetof(D3DCAPS9, DevCaps2) == 212 &&
              offsetof(D3DCAPS9, VS20Caps) == 248 && offsetof(D3DCAPS9, MaxPixelShader30InstructionSlots) == 300);
// D3DMATRIX must be exactly 16 packed floats, the size that Near-style byte copies and constant
// uploads assume.
static_assert(sizeof(D3DMATRIX) == 64 && sizeof(GUID) == 16);

// Documented values that effect texts, caches and logs rely on.
static_assert(D3DERR_INVALIDCALL == static_cast<HRESULT>(0x8876086Cu));
static_assert(D3DERR_DEVICELOST == static_cast<HRESULT>(0x88760868u));
static_assert(D3DERR_DEVICENOTRESET == static_cast<HRESULT>(0x88760869u));
static_assert(D3DERR_NOTAVAILABLE == static_cast<HRESULT>(0x8876086Au));
static_assert(D3DERR_OUTOFVIDEOMEMORY == static_cast<HRESULT>(0x8876017Cu));
static_assert(D3DERR_WASSTILLDRAWING == static_cast<HRESULT>(0x8876021Cu));
static_assert(D3DFMT_DXT1 == 0x31545844u && D3DFMT_MULTI2_ARGB8 == 0x3154454Du && D3DFMT_YUY2 == 0x32595559u);
// D3DFVF_TEXCOORDSIZE3(0) sets the coordinate-size bits for set 0 to 1 at bit 16, giving 0x10000;
// added to XYZ (0x2) and TEX1 (0x100) that makes 0x10102.
static_assert((D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)) == 0x10102);
// Set n's two size bits sit at bit 16 + 2n: SIZE4(1) is 2 << 18 = 0x80000 and SIZE1(0) is 3 << 16
// = 0x30000.
static_assert(D3DFVF_TEXCOORDSIZE4(1) == 0x80000 && D3DFVF_TEXCOORDSIZE1(0) == 0x30000);
// The top 16 bits mark a pixel shader (0xFFFF) or a vertex shader (0xFFFE); the low bytes hold
// major and minor version.
static_assert(D3DPS_VERSION(1, 4) == 0xFFFF0104u && D3DVS_VERSION(1, 1) == 0xFFFE0101u);
// World matrix n is state 256 + n, so WORLDMATRIX(3) equals WORLD3.
static_assert(D3DTS_WORLDMATRIX(3) == D3DTS_WORLD3 && D3DTS_WORLD == 256);
// ARGB puts alpha in the top byte; XRGB always sets alpha to 0xFF.
static_assert(D3DCOLOR_ARGB(0x80, 0x10, 0x20, 0x30) == 0x80102030u && D3DCOLOR_XRGB(1, 2, 3) == 0xFF010203u);
static_assert(D3DTA_TEXTURE + D3DTA_COMPLEMENT == 18 && D3DRS_DEPTHBIAS == 195 && D3DRS_BLENDOPALPHA == 209);
static_assert(D3DDECL_END.Stream == 0xFF && D3DDECL_END.Type == D3DDECLTYPE_UNUSED);
// FloatToDword and DwordToFloat reinterpret bits rather than convert values, and both work in
// constant expressions.
static_assert(FloatToDword(1.0f) == 0x3F800000u && DwordToFloat(0x3F800000u) == 1.0f);

TEST(D3D9Types, ResultNamesForLogLines)
{
    const struct
    {
        HRESULT code;
        const char* name;
    } cases[] = {
        {S_OK, "S_OK"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {static_cast<HRESULT>(0x82000003u), "0x82000003"},
    };
    // A code with no known name is printed as eight-digit hex; STREQ compares text, so static and
    // formatted buffers both pass.
    for (const auto& c : cases)
        EXPECT_STREQ(D3DResultName(c.code), c.name);
}

TEST(D3D9Types, PrimitiveVertexCountsAndColourSaturation)
{
    // List: 3 vertices per triangle; strip: count + 2; line strip: count + 1; point list: one per
    // point. Zero primitives and the unknown type 9 both give 0.
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPT_TRIANGLELIST, 2), 6u);
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPT_TRIANGLESTRIP, 2), 4u);
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPT_LINESTRIP, 3), 4u);
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPT_POINTLIST, 1), 1u);
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPT_TRIANGLEFAN, 0), 0u);
    EXPECT_EQ(D3DPrimitiveVertexCount(D3DPRIMITIVETYPE(9), 1), 0u);
    // Out-of-range channels saturate instead of wrapping.
    EXPECT_EQ(D3DCOLOR_COLORVALUE(1.5f, -0.5f, 0.5f, 1.0f), 0xFFFF007Fu);
}

TEST(D3D9Types, StartingStatesAreTheDocumentedOnes)
{
    // The second argument changes only the ZENABLE default shown here: D3DZB_TRUE with true and
    // D3DZB_FALSE with false.
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_ZENABLE, true), DWORD(D3DZB_TRUE));
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_ZENABLE, false), DWORD(D3DZB_FALSE));
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_CULLMODE, true), DWORD(D3DCULL_CCW));
    // Float-valued states are returned as their bit patterns via FloatToDword.
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_FOGSTART, true), FloatToDword(0.0f));
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_FOGEND, true), FloatToDword(1.0f));
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_POINTSIZE_MAX, true), FloatToDword(64.0f));
    EXPECT_EQ(D3DDefaultRenderState(D3DRS_COLORWRITEENABLE, true), 0xFu);
    EXPECT_EQ(D3DDefaultTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    // Stage 0 modulates while later stages start disabled; TEXCOORDINDEX defaults to the stage's
    // own number, 5 for stage 5.
    EXPECT_EQ(D3DDefaultTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(D3DDefaultTextureStageState(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(D3DDefaultSamplerState(D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(D3DDefaultSamplerState(D3DSAMP_MIPFILTER), DWORD(D3DTEXF_NONE));

    int named = 0;
    // Counts the valid numbers in 0 to 255; exactly 103 must be accepted, and the listed gaps must
    // not be.
    for (DWORD state = 0; state < 256; ++state)
        named += D3DIsRenderState(state);
    EXPECT_EQ(named, 103);
    for (DWORD gap : {0u, 10u, 138u, 177u, 196u, 210u})
        EXPECT_FALSE(D3DIsRenderState(gap)) << gap;
    EXPECT_TRUE(D3DIsTextureStageState(D3DTSS_CONSTANT));
    EXPECT_FALSE(D3DIsTextureStageState(12));
    EXPECT_FALSE(D3DIsSamplerState(14));
}

namespace {

// Records "+name" for each begin and "-" for each end, so both order and nesting show in one
// vector.
struct RecordingSink : ID3DPerfEventSink
{
    std::vector<std::string> events;
    void BeginEvent(D3DCOLOR, const char* name) override { events.push_back(std::string("+") + name); }
    void EndEvent() override { events.push_back("-"); }
};

} // namespace

TEST(D3D9Types, PerfEventsNestAndIgnoreUnmatchedEnds)
{
    RecordingSink sink;
    D3DPERF_SetEventSink(&sink);
    // BeginEvent returns the nesting level of the event it opens, counting from 0.
    EXPECT_EQ(D3DPERF_BeginEvent(0, "Glow_render"), 0);
    EXPECT_EQ(D3DPERF_BeginEvent(0, "inner"), 1);
    // EndEvent returns the depth left after closing; with nothing open it returns -1 and does not
    // call the sink, which is why only two "-" are recorded.
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_EQ(D3DPERF_EndEvent(), -1);
    // Detaching the sink keeps the global from pointing at this stack object after the test
    // returns.
    D3DPERF_SetEventSink(nullptr);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"+Glow_render", "+inner", "-", "-"}));
}

} // namespace d3_d9_types_test
