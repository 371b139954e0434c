// The fixed-function pipeline drawn through the GL device, against Direct3D's
// formulas: directional, point and spot lights on a tessellated quad, vertex
// and table fog at known depths, texture-stage operations, and texture
// coordinates generated from camera-space position through a projected
// texture transform.
//
// The scene is a quad in the z = 0.5 plane seen through identity view and
// projection matrices, so world x, y are clip x, y, and grid vertex (i, j)
// of a 16 x 16 grid lands on the centre of pixel (4i, 4j) of the 64 x 64
// target, where the Gouraud-shaded colour is the vertex's own.
#include "support/GLDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace gl_device_fixed_function_test {

using namespace TestSupport;

namespace {

// The quad is cut into 16 x 16 cells, so each row and column has 17 vertices and the grid has 17 *
// 17 = 289, whose largest index, 288, fits the 16-bit indices DrawLitGrid uses.
constexpr int kGrid = 16;
// One depth for the lit grid and for the plain quads of the later tests; with identity matrices it
// lies inside the 0..1 depth range, so nothing is clipped.
constexpr float kPlaneZ = 0.5f;

// Laid out to match D3DFVF_XYZ | D3DFVF_NORMAL: position first, then normal, with
// sizeof(LitVertex) passed as the stride.
struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
};

// A minimal vector for the CPU reference lighting in LitChannel.
struct Vec3
{
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// Needs a non-zero length. The callers pass a light direction, or an offset from a light at z =
// -0.5 to a vertex at z = 0.5, which is never zero.
Vec3 Normalized(Vec3 a)
{
    const float l = Length(a);
    return {a.x / l, a.y / l, a.z / l};
}

// World position of grid vertex (i, j): x to the right, y up, row j = 0 at the top.
Vec3 GridPosition(int i, int j)
{
    // Worked: (8, 8) is (0, 0, 0.5), the centre; (0, 0) is (-1, 1, 0.5), the top-left corner; (2,
    // 8) is (-0.75, 0, 0.5).
    return {-1.0f + 2.0f * float(i) / kGrid, 1.0f - 2.0f * float(j) / kGrid, kPlaneZ};
}

// Direct3D's vertex lighting of a white diffuse material facing -z, without
// ambient or specular light: the light's diffuse colour times N.L, the
// attenuation and the spot factor.
float LitChannel(const D3DLIGHT9& light, float lightDiffuse, Vec3 position)
{
    // Every vertex DrawLitGrid sends has this normal, so one fixed normal serves all of them.
    const Vec3 normal{0.0f, 0.0f, -1.0f};
    Vec3 toLight;
    float attenuation = 1.0f, spot = 1.0f;
    // A directional light shines along Direction, so the vector toward the light is its negation.
    // With (0.6, 0, 0.8), N.L = 0.8 at every vertex, and the colour (1, 0.5, 0.25) lights as (0.8,
    // 0.4, 0.2) across the whole quad.
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        toLight = Normalized(Vec3{-light.Direction.x, -light.Direction.y, -light.Direction.z});
    } else {
        const Vec3 offset = Vec3{light.Position.x, light.Position.y, light.Position.z} - position;
        const float distance = Length(offset);
        // A vertex beyond Range gets nothing from this light, whatever the attenuation would give.
        if (distance > light.Range)
            return 0.0f;
        toLight = Normalized(offset);
        // Worked for the point light at the centre vertex: offset (0.25, -0.25, -1), distance
        // 1.0607, attenuation 1 / (0.5 + 0.5 * 1.0607) = 0.971, N.L = 1 / 1.0607 = 0.943, so the
        // channel is about 0.915.
        attenuation = 1.0f / (light.Attenuation0 + light.Attenuation1 * distance +
                              light.Attenuation2 * distance * distance);
        if (light.Type == D3DLIGHT_SPOT) {
            const Vec3 axis = Normalized(Vec3{light.Direction.x, light.Direction.y, light.Direction.z});
            // rho is the cosine between the spot's axis and the direction from the light to the
            // vertex; that direction is toLight negated.
            const float rho = -Dot(toLight, axis);
            // Theta and Phi are whole cone angles, so their halves are compared with rho.
            const float inner = std::cos(light.Theta / 2.0f), outer = std::cos(light.Phi / 2.0f);
            // Full light inside the inner cone, none outside the outer, and a Falloff-power ramp
            // between. With Theta 0.6 and Phi 1.6 the limits are cos 0.3 = 0.955 and cos 0.8 =
            // 0.697. Vertex (5, 10) has rho 0.912, which gives (0.912 - 0.697) / 0.259, about
            // 0.83.
            spot = rho > inner ? 1.0f
                   : rho <= outer
                       ? 0.0f
                       : std::pow((rho - outer) / (inner - outer), light.Falloff);
        }
    }
    // The max drops light arriving from behind the surface, and the clamp models colour
    // saturation.
    return std::clamp(lightDiffuse * std::max(0.0f, Dot(normal, toLight)) * attenuation * spot, 0.0f, 1.0f);
}

std::uint32_t ToColour(float r, float g, float b)
{
    // Rounds to the nearest of 255 steps: 0.5 becomes 127.5 and then 128.
    const auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // Packs opaque A8R8G8B8, the form ColourNear compares against the pixels read back.
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

class GLDeviceFixedFunctionTest : public GLDeviceFixture
{
protected:
    // Depth testing and culling are off for every test here, so each draw reaches the target
    // whatever its winding or the depth buffer's contents.
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        ASSERT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }

    // The tessellated quad with normals, lit.
    std::vector<std::uint32_t> DrawLitGrid()
    {
        // Vertices go row-major from the top row, so vertex (i, j) sits at index j * 17 + i.
        std::vector<LitVertex> vertices;
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                const Vec3 p = GridPosition(i, j);
                vertices.push_back(LitVertex{p.x, p.y, p.z, 0.0f, 0.0f, -1.0f});
            }
        std::vector<WORD> indices;
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                // a and b are a cell's top corners, c and d its bottom ones. Cell (0, 0) gives 0,
                // 1, 17, 18, and the last cell gives 270, 271, 287, 288.
                const WORD a = WORD(j * (kGrid + 1) + i), b = WORD(a + 1), c = WORD(a + kGrid + 1), d = WORD(c + 1);
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        // Cleared to opaque black, so any vertex a light does not reach reads as black, matching
        // LitChannel's 0.
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        // 289 vertices from index 0, and 1536 / 3 = 512 triangles, two per cell.
        EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()),
                                                   UINT(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                                   vertices.data(), sizeof(LitVertex)),
                  D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        // Callers index the returned pixels row-major, 64 to a row.
        return ReadTarget();
    }

    // A full-target quad of one colour at depth z, through the matrices.
    void DrawPlane(float z, D3DCOLOR colour)
    {
        // The field order matches D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1.
        struct Vertex
        {
            float x, y, z;
            D3DCOLOR colour;
            float u, v;
        };
        // Strip order top-left, top-right, bottom-left, bottom-right spans the whole clip square,
        // so every pixel gets the colour. u and v run 0 to 1 from the top-left.
        const Vertex quad[4] = {{-1, 1, z, colour, 0, 0}, {1, 1, z, colour, 1, 0}, {-1, -1, z, colour, 0, 1},
                                {1, -1, z, colour, 1, 1}};
        ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
        // Draws only, with no BeginScene, so callers bracket it with a scene of their own.
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }

    // A texture of one colour, or of 2 x 2 quadrant colours.
    IDirect3DTexture9* SolidTexture(D3DCOLOR colour) { return QuadrantTexture({colour, colour, colour, colour}); }
    // The colours go in the order top-left, top-right, bottom-left, bottom-right (index y * 2 +
    // x). Rows are stepped by Pitch, since a locked row can be wider than its texels. The caller
    // owns the returned reference and must release it.
    IDirect3DTexture9* QuadrantTexture(std::array<D3DCOLOR, 4> colours)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    colours[std::size_t(y * 2 + x)];
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
};

} // namespace

TEST_F(GLDeviceFixedFunctionTest, LightsFollowTheDirect3DFormula)
{
    // A white diffuse material with no ambient light, so the device's result carries exactly the
    // terms LitChannel models.
    D3DMATERIAL9 material{};
    material.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(m_device->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_AMBIENT, 0), D3D_OK);

    D3DLIGHT9 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = D3DCOLORVALUE{1.0f, 0.5f, 0.25f, 1.0f};
    directional.Direction = D3DVECTOR{0.6f, 0.0f, 0.8f};
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    point.Position = D3DVECTOR{0.25f, -0.25f, -0.5f};
    point.Range = 10.0f;
    point.Attenuation0 = 0.5f;
    point.Attenuation1 = 0.5f;
    // The spot starts as a copy of the point light (its range and diffuse colour), then gets its
    // own position and cone. Attenuation0 1 and Attenuation1 0 make its attenuation exactly 1.
    D3DLIGHT9 spot = point;
    spot.Type = D3DLIGHT_SPOT;
    spot.Position = D3DVECTOR{0.0f, 0.0f, -0.5f};
    spot.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    spot.Attenuation0 = 1.0f;
    spot.Attenuation1 = 0.0f;
    spot.Theta = 0.6f;
    spot.Phi = 1.6f;
    spot.Falloff = 1.0f;

    // Each pass replaces light 0, so only one light shapes each draw.
    for (const D3DLIGHT9& light : {directional, point, spot}) {
        SCOPED_TRACE(light.Type);
        ASSERT_EQ(m_device->SetLight(0, &light), D3D_OK);
        ASSERT_EQ(m_device->LightEnable(0, TRUE), D3D_OK);
        const std::vector<std::uint32_t> pixels = DrawLitGrid();
        // Vertices across the quad: centre, edges, corners, inside and
        // outside the spot's cones.
        const int samples[][2] = {{8, 8}, {2, 8}, {14, 3}, {1, 1}, {12, 12}, {9, 6}, {5, 10}};
        for (const auto& sample : samples) {
            const Vec3 p = GridPosition(sample[0], sample[1]);
            const std::uint32_t expected = ToColour(LitChannel(light, light.Diffuse.r, p),
                                                    LitChannel(light, light.Diffuse.g, p),
                                                    LitChannel(light, light.Diffuse.b, p));
            // Vertex (i, j) is read at row 4j, column 4i. For example, (14, 3) is pixels[12 * 64 +
            // 56]. The tolerance is 2 per channel.
            EXPECT_TRUE(ColourNear(pixels[std::size_t(sample[1] * 4) * 64 + sample[0] * 4], expected, 2))
                << "vertex " << sample[0] << "," << sample[1];
        }
    }
}

TEST_F(GLDeviceFixedFunctionTest, FogAtKnownDepths)
{
    // With lighting off, the white vertex colour reaches the fog stage unchanged.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu), D3D_OK);
    // Float render states are passed as their bit patterns, hence FloatToDword.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGSTART, FloatToDword(0.0f)), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGEND, FloatToDword(1.0f)), D3D_OK);
    // The density affects only the EXP and EXP2 cases.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGDENSITY, FloatToDword(2.0f)), D3D_OK);
    // Fog factor f keeps f of the colour (white) and takes 1 - f of the fog (blue).
    const auto fogged = [](float f) { return ToColour(f, f, 1.0f); };
    struct Case
    {
        D3DRENDERSTATETYPE mode;  // FOGVERTEXMODE or FOGTABLEMODE
        DWORD value;
        float depth;
        float factor;
    };
    // Linear: f = (end - depth) / (end - start), so 0.25 gives 0.75. EXP: exp(-density * depth) =
    // exp(-2 * 0.25). EXP2: exp(-(density * depth)^2) = exp(-(2 * 0.5)^2).
    const Case cases[] = {
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR, 0.25f, 0.75f},
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR, 0.75f, 0.25f},
        {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR, 0.6f, 0.4f},
        // The identity projection is not perspective: table fog reads depth.
        {D3DRS_FOGTABLEMODE, D3DFOG_EXP, 0.25f, std::exp(-0.5f)},
        {D3DRS_FOGTABLEMODE, D3DFOG_EXP2, 0.5f, std::exp(-1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Both modes go back to NONE before each case sets one, so no earlier case's mode stays
        // active beside it.
        ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE), D3D_OK);
        ASSERT_EQ(m_device->SetRenderState(c.mode, c.value), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        DrawPlane(c.depth, 0xFFFFFFFFu);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        // The plane has one depth everywhere, so any pixel carries the same fog factor.
        EXPECT_TRUE(ColourNear(Pixel(20, 20), fogged(c.factor), 2));
    }
}

TEST_F(GLDeviceFixedFunctionTest, TextureStageOperations)
{
    ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    // Texture (0.8, 0.4, 0.2), diffuse (0.5, 0.5, 1.0), factor (0.25, 0.75, 0.5, alpha 0.25).
    IDirect3DTexture9* texture = SolidTexture(0xFFCC6633u);
    const D3DCOLOR diffuse = 0xFF8080FFu;
    ASSERT_EQ(m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x4040BF80u), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    // Each array holds the exact byte over 255, so 0x80 gives 0.502, not 0.5.
    const float t[3] = {0.8f, 0.4f, 0.2f}, d[3] = {128 / 255.0f, 128 / 255.0f, 1.0f};
    const float f[3] = {64 / 255.0f, 191 / 255.0f, 128 / 255.0f}, fa = 64 / 255.0f;
    struct Case
    {
        const char* name;
        DWORD op, arg1, arg2;
        std::uint32_t expected;
    };
    // Applies a per-channel formula to red, green and blue, then packs with ToColour, whose clamp
    // models saturation. For ADD, blue 0.2 + 1.0 gives 1; for SUBTRACT, 0.2 - 1.0 gives 0.
    const auto each = [&](auto fn) { return ToColour(fn(0), fn(1), fn(2)); };
    const Case cases[] = {
        {"MODULATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, each([&](int i) { return t[i] * d[i]; })},
        {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, each([&](int i) { return 2 * t[i] * d[i]; })},
        {"ADD", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, each([&](int i) { return t[i] + d[i]; })},
        {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, each([&](int i) { return t[i] - d[i]; })},
        {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_TFACTOR,
         each([&](int i) { return t[i] + f[i] - 0.5f; })},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         each([&](int i) { return t[i] * fa + d[i] * (1 - fa); })},
        {"SELECTARG2 complement", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR | D3DTA_COMPLEMENT,
         each([&](int i) { return 1 - f[i]; })},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, each([&](int) {
             // Both arguments are read as signed vectors, and the scaled dot product goes to every
             // channel. Here it is 4 * (0.3 * 0.002 - 0.1 * 0.002 - 0.3 * 0.5) = -0.6, clamped to
             // 0, so the expected colour is black.
             float dot = 0;
             for (int i = 0; i < 3; ++i)
                 dot += (t[i] - 0.5f) * (d[i] - 0.5f);
             return std::clamp(4 * dot, 0.0f, 1.0f);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only stage 0's colour operation and arguments change per case; its alpha setup stays as
        // it is.
        ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.op), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2), D3D_OK);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        DrawPlane(kPlaneZ, diffuse);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        // The plane covers the target, so its centre pixel stands for all of them.
        EXPECT_TRUE(ColourNear(Pixel(32, 32), c.expected, 2));
    }

    // Two stages: the texture, then modulated by the factor in stage 1.
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR), D3D_OK);
    // Stage 1 passes on stage 0's alpha, so only the colour is modulated.
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(m_device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT), D3D_OK);
    // No Clear is needed, since the full-target quad overwrites every pixel.
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawPlane(kPlaneZ, diffuse);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(ColourNear(Pixel(32, 32), each([&](int i) { return t[i] * f[i]; }), 2));

    // The texture is unbound before the test's reference is released.
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
}

TEST_F(GLDeviceFixedFunctionTest, CameraSpacePositionThroughAProjectedTextureTransform)
{
    ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    const D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
    // Red top-left, green top-right, blue bottom-left, white bottom-right.
    IDirect3DTexture9* texture = QuadrantTexture({kRed, kGreen, kBlue, kWhite});
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    // COLORARG1 keeps its starting value, the texture, so the stage shows texels alone.
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), D3D_OK);
    // (x, y, z, 1) * M = (x + 1, 1 - y, 0, 2): after the projective divide
    // u = (x + 1) / 2 and v = (1 - y) / 2 map the screen onto the texture.
    // Without the divide every coordinate would clamp to the far texel.
    D3DMATRIX projector{};
    projector._11 = 1.0f;
    projector._22 = -1.0f;
    projector._41 = 1.0f;
    projector._42 = 1.0f;
    projector._44 = 2.0f;
    ASSERT_EQ(m_device->SetTransform(D3DTS_TEXTURE0, &projector), D3D_OK);
    // Under the identity view, the camera-space position is the vertex's own (x, y, 0.5, 1). The z
    // term meets zeros in the third row of the matrix and drops out.
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION), D3D_OK);
    // COUNT4 keeps all four outputs, and PROJECTED divides the first ones by the fourth, which is
    // 2 here.
    ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED),
              D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DrawPlane(kPlaneZ, kWhite);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    // Pixel (10, 10) has centre x = 10.5 / 32 - 1 = -0.67 and y = 0.67, so u = v = 0.16: the red
    // texel. Pixel (50, 50) has u = v = 0.79: white. Each point is far from any texel boundary, so
    // it is checked exactly.
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 10], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 50], kGreen, 0));
    EXPECT_TRUE(ColourNear(pixels[50 * 64 + 10], kBlue, 0));
    EXPECT_TRUE(ColourNear(pixels[50 * 64 + 50], kWhite, 0));
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
}

} // namespace gl_device_fixed_function_test
