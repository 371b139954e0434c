/*
 * Tests conversion between flexible vertex format codes and vertex declarations: vertex sizes, the
 * element list D3DXDeclaratorFromFVF builds, and D3DXFVFFromDeclarator turning that list back into
 * the same code. A table of codes with expected offsets, types, usages and usage indices drives
 * the first test. The second test checks that codes with no declaration, and declarations with no
 * code, are refused with D3DERR_INVALIDCALL.
 */
#include "Platform/D3DX/D3DXFvf.h"

#include <gtest/gtest.h>

#include <vector>

namespace d3_dx_fvf_test {

namespace {

// One expected declaration element; stream and method are always checked against 0 and
// D3DDECLMETHOD_DEFAULT, so they are not stored.
struct Element
{
    WORD offset;
    BYTE type, usage, index;
};

struct Case
{
    const char* name;
    DWORD fvf;
    UINT size;
    std::vector<Element> elements;
};

} // namespace

TEST(D3DXFvf, SizesDeclarationsAndRoundTrips)
{
    // Sizes add up element by element; for example XYZ|NORMAL|TEX1 is 12 + 12 + 8 = 32. With XYZB4
    // and LASTBETA_UBYTE4 the fourth beta becomes 4 bytes of indices after three float weights: 12
    // + 12 + 4 + 12 + 8 = 48. XYZB1 with LASTBETA_D3DCOLOR leaves no weights at all, only a colour
    // of indices.
    const Case cases[] = {
        {"XYZ|NORMAL|TEX1", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"XYZRHW|DIFFUSE|TEX1", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28,
         {{0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0},
          {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
          {20, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"XYZ|DIFFUSE", D3DFVF_XYZ | D3DFVF_DIFFUSE, 16,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0}}},
        {"XYZB4|LASTBETA_UBYTE4|NORMAL|TEX1", D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, 0},
          {24, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0},
          {28, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
          {40, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"XYZB1|LASTBETA_D3DCOLOR", D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR, 16,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0}}},
        {"XYZB2", D3DFVF_XYZB2, 20,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT, 0}}},
        {"XYZ|TEX2 sizes 3 and 1", D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 28,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
          {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, 0},
          {24, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, 1}}},
        {"XYZ|TEX1 size 4", D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 28,
         {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 0}}},
        {"XYZW|PSIZE|SPECULAR", D3DFVF_XYZW | D3DFVF_PSIZE | D3DFVF_SPECULAR, 24,
         {{0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0},
          {16, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0},
          {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << c.name;
        // MAX_FVF_DECL_SIZE leaves room for every element plus the end marker.
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        ASSERT_EQ(D3DXDeclaratorFromFVF(c.fvf, decl), D3D_OK) << c.name;
        // An ASSERT ends the whole test, so a list of the wrong length never has its elements read
        // past the end marker.
        ASSERT_EQ(D3DXGetDeclLength(decl), c.elements.size()) << c.name;
        for (size_t i = 0; i < c.elements.size(); ++i) {
            const Element& want = c.elements[i];
            EXPECT_EQ(decl[i].Stream, 0) << c.name << " #" << i;
            EXPECT_EQ(decl[i].Offset, want.offset) << c.name << " #" << i;
            EXPECT_EQ(decl[i].Type, want.type) << c.name << " #" << i;
            EXPECT_EQ(decl[i].Method, D3DDECLMETHOD_DEFAULT) << c.name << " #" << i;
            EXPECT_EQ(decl[i].Usage, want.usage) << c.name << " #" << i;
            EXPECT_EQ(decl[i].UsageIndex, want.index) << c.name << " #" << i;
        }
        // The entry after the last element must be D3DDECL_END, whose stream is 0xFF.
        EXPECT_EQ(decl[c.elements.size()].Stream, 0xFF) << c.name;
        EXPECT_EQ(D3DXGetDeclVertexSize(decl, 0), c.size) << c.name;
        // Stream 1 has no elements, so its vertex size is 0.
        EXPECT_EQ(D3DXGetDeclVertexSize(decl, 1), 0u) << c.name;
        DWORD back = 0;
        EXPECT_EQ(D3DXFVFFromDeclarator(decl, &back), D3D_OK) << c.name;
        // The round trip must restore every bit, including the texture coordinate size fields.
        EXPECT_EQ(back, c.fvf) << c.name;
    }
}

TEST(D3DXFvf, CodesAndDeclarationsWithoutCounterpartAreRefused)
{
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    // Refused: XYZB5 on its own (five float weights); LASTBETA_UBYTE4 with no betas; both LASTBETA
    // flags at once; 9 in the texture count field at bits 8 to 11, above the 8 sets; and the
    // reserved bit.
    for (DWORD fvf : {DWORD(D3DFVF_XYZB5), DWORD(D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4),
                      DWORD(D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR), DWORD(0x9 << 8),
                      DWORD(D3DFVF_XYZ | D3DFVF_RESERVED0)})
        EXPECT_EQ(D3DXDeclaratorFromFVF(fvf, decl), D3DERR_INVALIDCALL) << std::hex << fvf;
    // XYZB5 with its last beta as indices is expressible: four weights and the indices.
    EXPECT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4, decl), D3D_OK);
    // 12 bytes of position + 16 for four float weights + 4 for UBYTE4 indices = 32.
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4), 32u);

    // None of these three has a format code: an element in stream 1, a normal at 16 leaving a
    // 4-byte gap after the 12-byte position, and a tangent usage.
    const D3DVERTEXELEMENT9 secondStream[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END};
    const D3DVERTEXELEMENT9 gap[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                     {0, 16, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                     D3DDECL_END};
    const D3DVERTEXELEMENT9 tangent[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                         D3DDECL_END};
    for (const D3DVERTEXELEMENT9* d : {secondStream, gap, tangent}) {
        DWORD fvf = 123;
        EXPECT_EQ(D3DXFVFFromDeclarator(d, &fvf), D3DERR_INVALIDCALL);
        // On refusal the output is set to 0, not left at 123.
        EXPECT_EQ(fvf, 0u);
    }
    // Size is counted per stream: stream 1 holds one FLOAT2, 8 bytes; the gapped declaration ends
    // at 16 + 12 = 28, gap included.
    EXPECT_EQ(D3DXGetDeclVertexSize(secondStream, 1), 8u);
    EXPECT_EQ(D3DXGetDeclVertexSize(gap, 0), 28u);
}

} // namespace d3_dx_fvf_test
