// The fixed-function programs drawing through a headless GL context, compared
// with the Direct3D formulas evaluated on the CPU: lights, fog, alpha test,
// texture stage operations, coordinate generation and transforms, clip planes
// and the pixel-centre convention. Most cases draw one-pixel points, so each
// pixel shows one vertex's result without interpolation in between.
//
// [SECTION] Harness: vertices, colours, the fixture
// [SECTION] Lighting
// [SECTION] Fog
// [SECTION] Alpha test
// [SECTION] Texture stages
// [SECTION] Coordinates: generation, transforms, projection, pixel centres
// [SECTION] Programs of the device's own and the cache
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/GL/FixedFunction.h"
#include "support/FixedFunctionStateBlock.h"
#include "support/HeadlessGL.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fixed_function_pixel_test {

using namespace Platform::GL;
using TestSupport::FixedFunctionStateBlock;
using TestSupport::HeadlessGL;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Harness: vertices, colours, the fixture
//-----------------------------------------------------------------------------

constexpr int kSize = 16;
// A drawn pixel is told from an untouched one by comparing with this value, the colour every
// BindTarget clears to.
constexpr std::uint32_t kClear = 0x00000000;

// One interleaved layout serves every draw; Draw binds only the attributes the selected program
// has locations for, at these offsets. Colours are ARGB DWORDs, and position has four floats so
// pre-transformed vertices carry rhw in [3].
struct Vertex
{
    float position[4] = {};
    float normal[3] = {};
    std::uint32_t diffuse = 0xFFFFFFFF;
    std::uint32_t specular = 0;
    float texCoord[4] = {};
    float blendWeight[3] = {};
    std::uint8_t blendIndices[4] = {};
};

struct Rgba
{
    // Channels are floats on the 0..1 scale.
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba FromColor(std::uint32_t c)
{
    // Unpacks an ARGB DWORD, e.g. 0x80C04020 gives r 192/255, g 64/255, b 32/255, a 128/255.
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

float Saturate(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

Rgba Saturate(Rgba c)
{
    return {Saturate(c.r), Saturate(c.g), Saturate(c.b), Saturate(c.a)};
}

std::uint32_t ToColor(Rgba c)
{
    // Clamps before rounding, so out-of-range formula results pack as 0 or 255; e.g. 0.5 rounds to
    // byte 128.
    c = Saturate(c);
    auto byte = [](float v) { return std::uint32_t(std::lround(v * 255.0f)); };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// Channel-wise comparison with a tolerance in 0..255 steps.
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
{
    // Walks the bytes from blue (shift 0) to alpha (shift 24); the first channel off by more than
    // the tolerance fails with both colours in hex.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF);
        const int e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof(text), "got %08X, expected %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Each test gets the shared headless context, a freshly cleared 16x16 target and Direct3D-style GL
// state; textures made through BindNewTexture are deleted in TearDown, and programs come from one
// pipeline shared by every test of the program.
class FixedFunctionPixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_GL = HeadlessGL::Get();
        // Without a context the test is skipped, and m_GL stays null for TearDown.
        if (!m_GL)
            GTEST_SKIP() << "no headless OpenGL 4.5 context on this machine";
        m_GL->BindTarget(kSize, kSize, kClear);
        // The device's conventions: Direct3D clip space and origin, first
        // vertex provoking, program point size, sprites from the top-left.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glEnable(GL_PROGRAM_POINT_SIZE);
        glEnable(GL_POINT_SPRITE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        // Depth testing and culling are off, so every point and quad draws whatever its depth and
        // winding.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        if (!m_Vao) {
            glGenVertexArrays(1, &m_Vao);
            glGenBuffers(1, &m_Vbo);
        }
    }

    // Draw enables clip distances but never disables them, so they are switched off here before
    // the next test.
    void TearDown() override
    {
        for (GLuint texture : m_Textures)
            glDeleteTextures(1, &texture);
        m_Textures.clear();
        for (int i = 0; i < 6; ++i)
            glDisable(GL_CLIP_DISTANCE0 + i);
        // Later tests in this program make their own contexts (GLX among
        // them), which cannot become current while this one is.
        if (m_GL)
            m_GL->Release();
    }

    // A function-local static, so its program cache lives across tests; the tests that count cache
    // use or adopt programs make a pipeline of their own.
    static FixedFunctionPipeline& Pipeline()
    {
        static FixedFunctionPipeline pipeline;
        return pipeline;
    }

    // Selects a program for the block's state and inputs, uploads its uniforms, enables the clip
    // distances named in CLIPPLANEENABLE, streams the vertices and binds only the attributes the
    // program reads. A failing ASSERT inside returns from Draw only; the calling test continues.
    void Draw(FixedFunctionStateBlock& b, GLenum mode, const std::vector<Vertex>& vertices)
    {
        // Set before Select because it is part of the state the program is chosen by.
        b.state.drawingPoints = mode == GL_POINTS;
        const FixedFunctionProgram* program = Pipeline().Select(b.state, b.inputs);
        ASSERT_NE(program, nullptr);
        glUseProgram(program->program);
        Pipeline().Upload(*program, b.state);
        for (int i = 0; i < 6; ++i)
            if (b.renderStates[D3DRS_CLIPPLANEENABLE] & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);

        glBindVertexArray(m_Vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_Vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STREAM_DRAW);
        // Every attribute is turned off first, so one left on by an earlier program cannot read a
        // stale pointer.
        for (GLuint i = 0; i < 16; ++i)
            glDisableVertexAttribArray(i);
        auto bind = [](int location, GLint size, GLenum type, bool normalized, std::size_t offset) {
            // A negative location means the program does not read that input.
            if (location < 0)
                return;
            glEnableVertexAttribArray(GLuint(location));
            glVertexAttribPointer(GLuint(location), size, type, normalized, sizeof(Vertex),
                                  reinterpret_cast<const void*>(offset));
        };
        // Pre-transformed positions read x, y, z and rhw; untransformed ones read three
        // components, and GL supplies w = 1.
        bind(program->locationPosition, b.inputs.positionT ? 4 : 3, GL_FLOAT, false, offsetof(Vertex, position));
        bind(program->locationNormal, 3, GL_FLOAT, false, offsetof(Vertex, normal));
        // GL_BGRA as the size reads the DWORD's bytes as blue, green, red, alpha, the memory order
        // of an ARGB colour, normalised to 0..1.
        bind(program->locationDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, true, offsetof(Vertex, diffuse));
        bind(program->locationSpecular, GL_BGRA, GL_UNSIGNED_BYTE, true, offsetof(Vertex, specular));
        // Only coordinate set 0 is fed, so any stage reading coordinates uses TEXCOORDINDEX 0.
        bind(program->locationTexCoord[0], b.inputs.texCoordSize[0], GL_FLOAT, false, offsetof(Vertex, texCoord));
        bind(program->locationBlendWeight, b.inputs.blendWeights, GL_FLOAT, false, offsetof(Vertex, blendWeight));
        bind(program->locationBlendIndices, 4, GL_UNSIGNED_BYTE, false, offsetof(Vertex, blendIndices));
        glDrawArrays(mode, 0, GLsizei(vertices.size()));
        // A GL error from any step of the setup or draw fails the test here.
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // A texture of ARGB texels, row 0 at the top, bound to `unit`.
    void Texture(int unit, int width, int height, const std::vector<std::uint32_t>& texels, bool linear)
    {
        BindNewTexture(unit);
        // BGRA bytes let each ARGB texel land with its channels in place; rows go up in order, so
        // row 0 of the vector is the first row uploaded.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        Filter(linear);
    }

    // A 1x1 signed bump texel (du, dv in -128..127), as the device binds V8U8.
    void BumpTexture(int unit, signed char du, signed char dv)
    {
        BindNewTexture(unit);
        const signed char texel[2] = {du, dv};
        // A row is only 2 bytes, so alignment 1 is needed for this upload; 4 is restored so later
        // uploads keep the default.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // RG8_SNORM turns a byte b into b / 127, so 64 reads as about 0.504.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8_SNORM, 1, 1, 0, GL_RG, GL_BYTE, texel);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        Filter(false);
    }

    void BindNewTexture(int unit)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // Recorded so TearDown deletes it.
        m_Textures.push_back(texture);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    static void Filter(bool linear)
    {
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // Clamping makes coordinates beyond 0..1 take the edge texels, which the lookups through
        // QuadrantAt rely on.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Unit 0 is made active again so later GL calls start from the default unit.
        glActiveTexture(GL_TEXTURE0);
    }

    // Returns the packing that ToColor produces, since every comparison sets the two side by side.
    std::uint32_t Pixel(int x, int y) const { return m_GL->ReadPixel(x, y); }

    HeadlessGL* m_GL = nullptr;
    GLuint m_Vao = 0;
    GLuint m_Vbo = 0;
    std::vector<GLuint> m_Textures;
};

// A pre-transformed vertex on the centre of pixel (x, y).
Vertex ScreenVertex(float x, float y, std::uint32_t diffuse, float rhw = 1.0f)
{
    Vertex v;
    v.position[0] = x;
    v.position[1] = y;
    // Depth 0.5 sits inside the 0..1 range; with depth testing off it only has to survive
    // clipping.
    v.position[2] = 0.5f;
    // rhw defaults to 1; the table-fog case passes 1 / z so that 1 / rhw is the eye distance.
    v.position[3] = rhw;
    v.diffuse = diffuse;
    return v;
}

//-----------------------------------------------------------------------------
// [SECTION] Lighting
//-----------------------------------------------------------------------------

// Camera space for the lighting cases: a rigid world and view transform, and
// an orthographic projection that puts camera (x, y) = (px - 8, 8 - py) on
// the centre of pixel (px, py).
struct LightScene
{
    D3DXMATRIX world, view, worldView, inverseWorldView;

    explicit LightScene(FixedFunctionStateBlock& b)
    {
        D3DXMATRIX rotation, translation;
        // D3DX multiplies row vectors, so in each product the left factor applies first: world
        // rotates by 0.7 rad about z and then translates, view rotates by 0.4 rad about y and then
        // translates.
        D3DXMatrixRotationZ(&rotation, 0.7f);
        D3DXMatrixTranslation(&translation, 1.0f, -2.0f, 3.0f);
        world = rotation * translation;
        D3DXMatrixRotationY(&rotation, 0.4f);
        D3DXMatrixTranslation(&translation, 0.5f, 0.0f, 6.0f);
        view = rotation * translation;
        worldView = world * view;
        // At uses the inverse to carry a chosen camera-space point back to object space, so that
        // the device's transforms bring it to the intended pixel.
        D3DXMatrixInverse(&inverseWorldView, nullptr, &worldView);
        b.world[0] = world;
        b.view = view;
        D3DXMATRIX projection;
        D3DXMatrixOrthoLH(&projection, float(kSize), float(kSize), 0.0f, 100.0f);
        b.projection = projection;
    }

    // The object-space vertex whose camera-space position lands on pixel
    // (px, py) at camera depth z, with the given camera-space normal.
    Vertex At(int px, int py, float z, D3DXVECTOR3 cameraNormal) const
    {
        // E.g. pixel (5, 5) at depth z is camera point (-3, 3, z).
        const D3DXVECTOR3 camera(float(px) - kSize / 2, kSize / 2 - float(py), z);
        D3DXVECTOR3 object, normal;
        D3DXVec3TransformCoord(&object, &camera, &inverseWorldView);
        // World and view only rotate and translate, so the inverse's upper 3x3 carries the camera
        // normal back exactly, and transforming forward by worldView gives the same camera normal
        // again.
        D3DXVec3TransformNormal(&normal, &cameraNormal, &inverseWorldView);
        Vertex v;
        v.position[0] = object.x;
        v.position[1] = object.y;
        v.position[2] = object.z;
        v.normal[0] = normal.x;
        v.normal[1] = normal.y;
        v.normal[2] = normal.z;
        return v;
    }
};

// The Direct3D lighting equation for material colours, in camera space.
Rgba LightVertex(const FixedFunctionStateBlock& b, const D3DXVECTOR3& p, const D3DXVECTOR3& n)
{
    // Light positions and directions are given in world space and are taken into camera space with
    // the view matrix, where p and n already are.
    const D3DXMATRIX view(b.view);
    const bool specularOn = b.renderStates[D3DRS_SPECULARENABLE] != 0;
    // Without a local viewer every vertex looks along the fixed -z direction; with one, toward the
    // camera origin from p.
    D3DXVECTOR3 toViewer(0.0f, 0.0f, -1.0f);
    if (b.renderStates[D3DRS_LOCALVIEWER]) {
        const D3DXVECTOR3 back = -p;
        D3DXVec3Normalize(&toViewer, &back);
    }
    D3DXVECTOR3 ambient(0, 0, 0), diffuse(0, 0, 0), specular(0, 0, 0);
    // Eight light slots; disabled ones contribute nothing.
    for (int i = 0; i < 8; ++i) {
        if (!b.lightEnabled[i])
            continue;
        const D3DLIGHT9& light = b.lights[i];
        D3DXVECTOR3 direction;
        const D3DXVECTOR3 worldDirection(light.Direction.x, light.Direction.y, light.Direction.z);
        D3DXVec3TransformNormal(&direction, &worldDirection, &view);
        D3DXVec3Normalize(&direction, &direction);
        // A directional light keeps factor 1: no range, attenuation or cone.
        D3DXVECTOR3 toLight = -direction;
        float factor = 1.0f;
        if (light.Type != D3DLIGHT_DIRECTIONAL) {
            D3DXVECTOR3 position;
            const D3DXVECTOR3 worldPosition(light.Position.x, light.Position.y, light.Position.z);
            D3DXVec3TransformCoord(&position, &worldPosition, &view);
            toLight = position - p;
            const float d = D3DXVec3Length(&toLight);
            toLight /= d;
            // Beyond Range a light contributes nothing, its ambient term included.
            if (d > light.Range)
                continue;
            // E.g. the point case's 0.5, 0.05 and 0.01 at distance 5 give 1 / (0.5 + 0.25 + 0.25)
            // = 1.
            factor = 1.0f / (light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d);
            if (light.Type == D3DLIGHT_SPOT) {
                const D3DXVECTOR3 fromLight = -toLight;
                // rho is the cosine between the spot axis and the ray from light to vertex; past
                // cos(Theta/2) the light is full, at or below cos(Phi/2) it is zero, and between
                // them the ratio is raised to Falloff. The spot case's Theta 0.5 and Phi 1.4 put
                // the edges at cosines of about 0.969 and 0.765.
                const float rho = D3DXVec3Dot(&direction, &fromLight);
                const float cosTheta = std::cos(light.Theta / 2), cosPhi = std::cos(light.Phi / 2);
                factor *= rho > cosTheta ? 1.0f
                          : rho <= cosPhi ? 0.0f
                                          : std::pow((rho - cosPhi) / (cosTheta - cosPhi), light.Falloff);
            }
        }
        // A light's ambient is also scaled by attenuation and the spot factor.
        ambient += D3DXVECTOR3(light.Ambient.r, light.Ambient.g, light.Ambient.b) * factor;
        // The Lambert term is clamped at zero, so a light behind the surface adds no diffuse.
        diffuse += D3DXVECTOR3(light.Diffuse.r, light.Diffuse.g, light.Diffuse.b) *
                   (std::max(D3DXVec3Dot(&n, &toLight), 0.0f) * factor);
        if (specularOn) {
            D3DXVECTOR3 half;
            const D3DXVECTOR3 sum = toViewer + toLight;
            // Blinn's half vector between viewer and light; specular counts only where n·h > 0,
            // raised to the material's Power.
            D3DXVec3Normalize(&half, &sum);
            const float nh = D3DXVec3Dot(&n, &half);
            specular += D3DXVECTOR3(light.Specular.r, light.Specular.g, light.Specular.b) *
                        (nh > 0.0f ? std::pow(nh, b.material.Power) * factor : 0.0f);
        }
    }
    const D3DMATERIAL9& m = b.material;
    // The global ambient render state is an ARGB colour.
    const Rgba global = FromColor(b.renderStates[D3DRS_AMBIENT]);
    // Emissive, plus material ambient times the global and lights' ambient, plus material diffuse
    // times the summed diffuse light; alpha is the material's diffuse alpha.
    Rgba color0{m.Emissive.r + m.Ambient.r * (global.r + ambient.x) + m.Diffuse.r * diffuse.x,
                m.Emissive.g + m.Ambient.g * (global.g + ambient.y) + m.Diffuse.g * diffuse.y,
                m.Emissive.b + m.Ambient.b * (global.b + ambient.z) + m.Diffuse.b * diffuse.z, m.Diffuse.a};
    color0 = Saturate(color0);
    // Untextured starting stages show the diffuse colour; the specular colour
    // is added after them.
    if (specularOn) {
        // The specular sum is clamped on its own and added to the already clamped colour, and the
        // result is clamped once more.
        color0.r += Saturate(m.Specular.r * specular.x);
        color0.g += Saturate(m.Specular.g * specular.y);
        color0.b += Saturate(m.Specular.b * specular.z);
    }
    return Saturate(color0);
}

TEST_F(FixedFunctionPixelTest, LightsFollowTheDirect3DEquation)
{
    struct Case
    {
        const char* name;
        std::function<void(D3DLIGHT9&)> light;
        bool specular;
        bool localViewer;
    };
    const Case cases[] = {
        {"directional",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_DIRECTIONAL;
             l.Direction = {0.3f, -0.5f, 1.0f};
         },
         false, true},
        {"directional, specular, non-local viewer",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_DIRECTIONAL;
             l.Direction = {-0.2f, 0.1f, 1.0f};
         },
         true, false},
        {"point with range and attenuation",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_POINT;
             l.Position = {0.0f, 1.0f, -4.0f};
             l.Range = 10.5f;
             l.Attenuation0 = 0.5f;
             l.Attenuation1 = 0.05f;
             l.Attenuation2 = 0.01f;
         },
         true, true},
        {"spot with penumbra and falloff",
         [](D3DLIGHT9& l) {
             l.Type = D3DLIGHT_SPOT;
             l.Position = {0.0f, 0.0f, -6.0f};
             l.Direction = {0.0f, 0.0f, 1.0f};
             l.Range = 100.0f;
             l.Attenuation0 = 1.0f;
             l.Theta = 0.5f;
             l.Phi = 1.4f;
             l.Falloff = 2.0f;
         },
         true, true},
    };
    for (const Case& c : cases) {
        FixedFunctionStateBlock b;
        const LightScene scene(b);
        b.inputs.normal = true;
        b.renderStates[D3DRS_AMBIENT] = 0x00182028;
        b.renderStates[D3DRS_SPECULARENABLE] = c.specular;
        b.renderStates[D3DRS_LOCALVIEWER] = c.localViewer;
        b.material.Diffuse = {0.8f, 0.6f, 0.4f, 0.5f};
        b.material.Ambient = {0.5f, 0.4f, 0.3f, 1.0f};
        b.material.Specular = {0.6f, 0.6f, 0.5f, 1.0f};
        b.material.Emissive = {0.05f, 0.0f, 0.1f, 0.0f};
        b.material.Power = 6.0f;
        D3DLIGHT9& light = b.lights[2];
        light.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
        light.Specular = {0.8f, 0.8f, 0.9f, 1.0f};
        light.Ambient = {0.1f, 0.2f, 0.1f, 1.0f};
        c.light(light);
        b.lightEnabled[2] = true;

        // Each case draws into a freshly cleared target.
        m_GL->BindTarget(kSize, kSize, kClear);
        std::vector<Vertex> vertices;
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> camera;
        for (int k = 0; k < 24; ++k) {
            // Rows 2, 5, 8 and 11 take six points each, odd columns for k < 12 and even ones
            // after; e.g. k = 13 gives (4, 8). No two points share a pixel.
            const int px = 1 + (k % 6) * 2 + k / 12, py = 2 + (k / 6) * 3;
            // Depths run from 1 to 14.8, so attenuation and the local viewer see different
            // distances.
            const float z = 1.0f + 0.6f * float(k);
            // The normals vary with k but all keep z = -1 before normalising, so they face the
            // camera broadly.
            D3DXVECTOR3 n(std::sin(0.9f * float(k)) * 0.8f, std::cos(1.3f * float(k)) * 0.6f, -1.0f);
            D3DXVec3Normalize(&n, &n);
            vertices.push_back(scene.At(px, py, z, n));
            // The CPU formula gets the camera-space point and normal the vertex was built from.
            camera.emplace_back(D3DXVECTOR3(float(px) - kSize / 2, kSize / 2 - float(py), z), n);
        }
        Draw(b, GL_POINTS, vertices);
        for (int k = 0; k < 24; ++k) {
            const int px = 1 + (k % 6) * 2 + k / 12, py = 2 + (k / 6) * 3;
            const Rgba expected = LightVertex(b, camera[k].first, camera[k].second);
            EXPECT_TRUE(Near(Pixel(px, py), ToColor(expected))) << c.name << ", vertex " << k;
        }
    }
}

TEST_F(FixedFunctionPixelTest, VertexColourSourcesFeedTheMaterial)
{
    FixedFunctionStateBlock b;
    const LightScene scene(b);
    // The vertex supplies a diffuse colour, which COLORVERTEX lets stand in for the material.
    b.inputs.normal = b.inputs.diffuse = true;
    b.lights[0].Type = D3DLIGHT_DIRECTIONAL;
    b.lights[0].Direction = {0.0f, 0.0f, 1.0f};
    b.lights[0].Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    b.lightEnabled[0] = true;
    b.material.Diffuse = {0.1f, 0.1f, 0.1f, 1.0f};

    // DIFFUSEMATERIALSOURCE starts at COLOR1: the vertex colour wins while
    // COLORVERTEX is on, the material after it is switched off.
    for (BOOL colorVertex : {TRUE, FALSE}) {
        b.renderStates[D3DRS_COLORVERTEX] = colorVertex;
        m_GL->BindTarget(kSize, kSize, kClear);
        Vertex v = scene.At(5, 5, 4.0f, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
        v.diffuse = 0x80C08040;
        Draw(b, GL_POINTS, {v});
        // The normal faces the camera; the light shines along world +z.
        D3DXVECTOR3 lightCamera;
        const D3DXVECTOR3 lightWorld(0.0f, 0.0f, 1.0f);
        D3DXVec3TransformNormal(&lightCamera, &lightWorld, &scene.view);
        // With n = (0, 0, -1) and toLight the negated light direction, n·toLight reduces to the
        // camera-space direction's z over its length, clamped at zero.
        const float nl = std::max(0.0f, lightCamera.z / D3DXVec3Length(&lightCamera));
        // Alpha comes from whichever colour is the diffuse source.
        const Rgba source = colorVertex ? FromColor(v.diffuse) : Rgba{0.1f, 0.1f, 0.1f, 1.0f};
        EXPECT_TRUE(Near(Pixel(5, 5), ToColor({source.r * nl, source.g * nl, source.b * nl, source.a})))
            << "COLORVERTEX " << colorVertex;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Fog
//-----------------------------------------------------------------------------

TEST_F(FixedFunctionPixelTest, FogBlendsTowardTheFogColour)
{
    constexpr std::uint32_t kColor = 0xFFC08040;
    constexpr std::uint32_t kFog = 0xFF2060A0;
    struct Case
    {
        const char* name;
        DWORD vertexMode;
        DWORD tableMode;
        bool range;
        std::function<float(float depth)> factor;
    };
    // Linear fog from 3 to 11 gives e.g. 0.5 at depth 7; exp gives e^(-0.15 d) and exp2 e^(-(0.15
    // d)^2).
    const float start = 3.0f, end = 11.0f, density = 0.15f;
    const Case cases[] = {
        {"vertex linear", D3DFOG_LINEAR, D3DFOG_NONE, false, [&](float d) { return (end - d) / (end - start); }},
        {"vertex exp", D3DFOG_EXP, D3DFOG_NONE, false, [&](float d) { return std::exp(-density * d); }},
        {"vertex exp2 by range", D3DFOG_EXP2, D3DFOG_NONE, true,
         [&](float d) { return std::exp(-(density * d) * (density * d)); }},
        {"table linear", D3DFOG_NONE, D3DFOG_LINEAR, false, [&](float d) { return (end - d) / (end - start); }},
        {"table exp", D3DFOG_NONE, D3DFOG_EXP, false, [&](float d) { return std::exp(-density * d); }},
    };
    for (const Case& c : cases) {
        FixedFunctionStateBlock b;
        // Lighting is off, so the vertex diffuse colour reaches fog unchanged.
        b.renderStates[D3DRS_LIGHTING] = FALSE;
        b.renderStates[D3DRS_FOGENABLE] = TRUE;
        b.renderStates[D3DRS_FOGCOLOR] = kFog;
        b.renderStates[D3DRS_FOGVERTEXMODE] = c.vertexMode;
        b.renderStates[D3DRS_FOGTABLEMODE] = c.tableMode;
        b.renderStates[D3DRS_RANGEFOGENABLE] = c.range;
        // Float render states are stored as their bit patterns.
        b.renderStates[D3DRS_FOGSTART] = FloatToDword(start);
        b.renderStates[D3DRS_FOGEND] = FloatToDword(end);
        b.renderStates[D3DRS_FOGDENSITY] = FloatToDword(density);
        b.inputs.diffuse = true;
        D3DXMATRIX projection;
        std::vector<Vertex> vertices;
        std::vector<float> depths;
        const bool table = c.tableMode != D3DFOG_NONE;
        if (table) {
            // Table fog reads the eye distance (w) under a perspective
            // projection; pre-transformed vertices carry it as 1 / rhw.
            D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
            b.inputs.positionT = true;
        } else {
            D3DXMatrixOrthoLH(&projection, float(kSize), float(kSize), 0.0f, 100.0f);
        }
        b.projection = projection;
        for (int k = 0; k < 14; ++k) {
            // Columns 0..13, rows cycling 1, 6, 11; e.g. k = 4 lands on (4, 6).
            const int px = k, py = 1 + k % 3 * 5;
            // Depths 1..14 run from before the start at 3 to past the end at 11, where the factor
            // saturates to 1 and 0.
            const float z = 1.0f + float(k);
            Vertex v;
            if (table) {
                v = ScreenVertex(float(px), float(py), kColor, 1.0f / z);
                depths.push_back(z);
            } else {
                v.position[0] = float(px) - kSize / 2;
                v.position[1] = kSize / 2 - float(py);
                v.position[2] = z;
                v.diffuse = kColor;
                // Range fog measures the full distance: k = 0 sits at (-8, 7, 1), so sqrt(64 + 49
                // + 1), about 10.68, instead of 1.
                depths.push_back(c.range ? std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                                     z * z)
                                         : z);
            }
            vertices.push_back(v);
        }
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, vertices);
        const Rgba color = FromColor(kColor), fog = FromColor(kFog);
        for (int k = 0; k < 14; ++k) {
            // f weighs the vertex colour and 1 - f the fog colour; alpha is left alone.
            const float f = Saturate(c.factor(depths[k]));
            const Rgba expected{f * color.r + (1 - f) * fog.r, f * color.g + (1 - f) * fog.g,
                                f * color.b + (1 - f) * fog.b, color.a};
            EXPECT_TRUE(Near(Pixel(k, 1 + k % 3 * 5), ToColor(expected))) << c.name << ", depth " << depths[k];
        }
    }
}

TEST_F(FixedFunctionPixelTest, PreTransformedFogComesFromTheSpecularAlpha)
{
    FixedFunctionStateBlock b;
    b.inputs.positionT = b.inputs.diffuse = b.inputs.specular = true;
    b.renderStates[D3DRS_FOGENABLE] = TRUE;
    b.renderStates[D3DRS_FOGCOLOR] = 0xFF0000FF;
    Vertex v = ScreenVertex(3, 4, 0xFFFF0000);
    v.specular = 0x40000000;  // fog factor 64 / 255
    Draw(b, GL_POINTS, {v});
    const float f = 64.0f / 255.0f;
    // A red vertex under blue fog: red keeps f, and blue takes 1 - f from the fog.
    EXPECT_TRUE(Near(Pixel(3, 4), ToColor({f, 0.0f, 1.0f - f, 1.0f})));
}

//-----------------------------------------------------------------------------
// [SECTION] Alpha test
//-----------------------------------------------------------------------------

TEST_F(FixedFunctionPixelTest, AlphaTestComparesTheAlphaByteWithTheReference)
{
    // Alphas on each side of and equal to the reference 100, plus both extremes.
    const int alphas[] = {0, 1, 99, 100, 101, 254, 255};
    // Indexed by D3DCMP value minus one, NEVER being 1 and ALWAYS 8.
    const std::function<bool(int, int)> funcs[] = {
        [](int, int) { return false; },          [](int a, int r) { return a < r; },
        [](int a, int r) { return a == r; },     [](int a, int r) { return a <= r; },
        [](int a, int r) { return a > r; },      [](int a, int r) { return a != r; },
        [](int a, int r) { return a >= r; },     [](int, int) { return true; },
    };
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func) {
        FixedFunctionStateBlock b;
        b.inputs.positionT = b.inputs.diffuse = true;
        b.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
        b.renderStates[D3DRS_ALPHAFUNC] = func;
        b.renderStates[D3DRS_ALPHAREF] = 100;
        std::vector<Vertex> vertices;
        for (int i = 0; i < 7; ++i)
            vertices.push_back(ScreenVertex(float(i), 2, (std::uint32_t(alphas[i]) << 24) | 0x00FF00));
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, vertices);
        for (int i = 0; i < 7; ++i) {
            // Only the green channel is read, since the alpha written differs from point to point.
            const bool drawn = (Pixel(i, 2) & 0x00FF00) != 0;
            EXPECT_EQ(drawn, funcs[func - 1](alphas[i], 100)) << "function " << func << ", alpha " << alphas[i];
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Texture stages
//-----------------------------------------------------------------------------

struct StageInputs
{
    // The values a stage argument can name: texture, diffuse, specular, texture factor, per-stage
    // constant and the current result.
    Rgba texture, diffuse, specular, factor, constant, current;
};

// Direct3D's operations on one channel; `arg` holds arg0..arg2, `s` the
// stage's other inputs (the alphas the blend operations read).
float Combine(DWORD op, const float arg[3], const float arg1Alpha, const StageInputs& s, bool alpha)
{
    // a1 and a2 are arg1 and arg2; a0 is arg0, read only by MULTIPLYADD and LERP.
    const float a1 = arg[1], a2 = arg[2], a0 = arg[0];
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 * a2;
    case D3DTOP_MODULATE2X: return 2 * a1 * a2;
    case D3DTOP_MODULATE4X: return 4 * a1 * a2;
    case D3DTOP_ADD: return a1 + a2;
    case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
    case D3DTOP_SUBTRACT: return a1 - a2;
    case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 * s.diffuse.a + a2 * (1 - s.diffuse.a);
    case D3DTOP_BLENDTEXTUREALPHA: return a1 * s.texture.a + a2 * (1 - s.texture.a);
    case D3DTOP_BLENDFACTORALPHA: return a1 * s.factor.a + a2 * (1 - s.factor.a);
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - s.texture.a);
    case D3DTOP_BLENDCURRENTALPHA: return a1 * s.current.a + a2 * (1 - s.current.a);
    // For the alpha channel these four return arg1; arg1Alpha is arg1's alpha, which they use on
    // the colour channels.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? a1 : a1 + arg1Alpha * a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? a1 : a1 * a2 + arg1Alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? a1 : (1 - arg1Alpha) * a2 + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? a1 : (1 - a1) * a2 + arg1Alpha;
    case D3DTOP_MULTIPLYADD: return a0 + a1 * a2;
    case D3DTOP_LERP: return a0 * a1 + (1 - a0) * a2;
    }
    return -1.0f;
}

TEST_F(FixedFunctionPixelTest, EveryStageOperationMatchesItsFormula)
{
    // Texel, diffuse and factor differ in every channel, so swapping arguments shows in the
    // result.
    const std::uint32_t texel = 0x80C04020, diffuse = 0xC0608040, factor = 0x60A0C0E0;
    Texture(0, 1, 1, {texel}, false);
    // Stage 0's CURRENT is the diffuse colour; specular and constant stay zero, as no argument
    // names them.
    const StageInputs in{FromColor(texel), FromColor(diffuse), {}, FromColor(factor), {}, FromColor(diffuse)};
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
            continue;  // these involve the next stage; see below
        FixedFunctionStateBlock b;
        b.inputs.positionT = b.inputs.diffuse = true;
        // Marks stage 0 as sampling a 2D texture, the 1x1 texel bound above.
        b.state.textureKind[0] = TextureKind::Tex2D;
        b.renderStates[D3DRS_TEXTUREFACTOR] = factor;
        DWORD* stage = b.Stage(0);
        // Colour and alpha take the same operation, so each draw checks both.
        stage[D3DTSS_COLOROP] = stage[D3DTSS_ALPHAOP] = op;
        // TFACTOR as arg0 is read only by MULTIPLYADD and LERP.
        stage[D3DTSS_COLORARG0] = stage[D3DTSS_ALPHAARG0] = D3DTA_TFACTOR;
        stage[D3DTSS_COLORARG1] = stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, {ScreenVertex(4, 4, diffuse)});

        Rgba expected;
        if (op == D3DTOP_DOTPRODUCT3) {
            // Four times the dot product of the arguments biased by -0.5, replicated into alpha
            // too; these inputs give about 0.246, byte 63 in every channel.
            const float dp = 4 * ((in.texture.r - 0.5f) * (in.diffuse.r - 0.5f) +
                                  (in.texture.g - 0.5f) * (in.diffuse.g - 0.5f) +
                                  (in.texture.b - 0.5f) * (in.diffuse.b - 0.5f));
            expected = {dp, dp, dp, dp};
        } else {
            // The pointer to member takes the same channel from each input, in the arg0, arg1,
            // arg2 order set on the stage; arg1 is the texture, so its alpha is arg1's alpha.
            auto channel = [&](float Rgba::*c, bool alpha) {
                const float args[3] = {in.factor.*c, in.texture.*c, in.diffuse.*c};
                return Saturate(Combine(op, args, in.texture.a, in, alpha));
            };
            expected = {channel(&Rgba::r, false), channel(&Rgba::g, false), channel(&Rgba::b, false),
                        channel(&Rgba::a, true)};
        }
        EXPECT_TRUE(Near(Pixel(4, 4), ToColor(expected))) << "operation " << op;
    }
}

TEST_F(FixedFunctionPixelTest, StagesChainThroughCurrentTempAndModifiers)
{
    const std::uint32_t texel0 = 0xFF804020, texel1 = 0x40FFC080, diffuse = 0xFF306090, specular = 0x00402010;
    const std::uint32_t constant = 0x80101010;
    // One texel per unit: texel0 for stage 0, texel1 for stage 1.
    Texture(0, 1, 1, {texel0}, false);
    Texture(1, 1, 1, {texel1}, false);
    const Rgba t0 = FromColor(texel0), t1 = FromColor(texel1), d = FromColor(diffuse), s = FromColor(specular);
    const Rgba k = FromColor(constant);

    struct Case
    {
        const char* name;
        std::function<void(FixedFunctionStateBlock&)> setup;
        Rgba expected;
    };
    const Case cases[] = {
        // Stage 0 keeps the texture in TEMP; stage 1 writes diffuse to
        // CURRENT; stage 2 adds them.
        {"temp result",
         [](FixedFunctionStateBlock& b) {
             b.Stage(0)[D3DTSS_RESULTARG] = D3DTA_TEMP;
             b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
             b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
             b.Stage(2)[D3DTSS_COLOROP] = D3DTOP_ADD;
             b.Stage(2)[D3DTSS_COLORARG1] = D3DTA_CURRENT;
             b.Stage(2)[D3DTSS_COLORARG2] = D3DTA_TEMP;
             // Stage 2 leaves alpha alone, so the alpha is the diffuse alpha stage 1 selected.
             b.Stage(2)[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
         },
         Saturate({t0.r + d.r, t0.g + d.g, t0.b + d.b, d.a})},
        {"complement and alpha replicate",
         [](FixedFunctionStateBlock& b) {
             // COMPLEMENT gives 1 - x and ALPHAREPLICATE copies alpha into every channel; stage 0
             // keeps its starting MODULATE, so the colour is (1 - t0) times the constant's alpha
             // 0x80/255, and the alpha 1 - s.a is 1, as the specular alpha is 0.
             b.Stage(0)[D3DTSS_COLORARG1] = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
             b.Stage(0)[D3DTSS_COLORARG2] = D3DTA_CONSTANT | D3DTA_ALPHAREPLICATE;
             b.Stage(0)[D3DTSS_CONSTANT] = 0x80101010;
             b.Stage(0)[D3DTSS_ALPHAARG1] = D3DTA_SPECULAR | D3DTA_COMPLEMENT;
         },
         {(1 - t0.r) * k.a, (1 - t0.g) * k.a, (1 - t0.b) * k.a, 1 - s.a}},
        {"second texture blended by its alpha, specular added",
         [](FixedFunctionStateBlock& b) {
             // Stage 0 keeps its starting texture times diffuse; stage 1 mixes texture 1 over that
             // by texture 1's alpha, 0x40/255, and specular is added after the stages.
             b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_BLENDTEXTUREALPHA;
             b.Stage(1)[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
             b.Stage(1)[D3DTSS_COLORARG2] = D3DTA_CURRENT;
             b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
             b.renderStates[D3DRS_SPECULARENABLE] = TRUE;
         },
         Saturate({t1.r * t1.a + t0.r * d.r * (1 - t1.a) + s.r, t1.g * t1.a + t0.g * d.g * (1 - t1.a) + s.g,
                   t1.b * t1.a + t0.b * d.b * (1 - t1.a) + s.b, d.a})},
        {"premodulate with the next texture",
         [](FixedFunctionStateBlock& b) {
             // Stage 0's alpha passes through unchanged, hence t0.a in the expected colour.
             b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_PREMODULATE;
             b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_COLORARG1] = D3DTA_CURRENT;
             b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
             b.Stage(1)[D3DTSS_ALPHAARG1] = D3DTA_CURRENT;
         },
         {t0.r * t1.r, t0.g * t1.g, t0.b * t1.b, t0.a}},
    };
    for (const Case& c : cases) {
        FixedFunctionStateBlock b;
        // Specular is an input in every case, yet only the case that enables SPECULARENABLE adds
        // it to its expected colour.
        b.inputs.positionT = b.inputs.diffuse = b.inputs.specular = true;
        b.state.textureKind[0] = b.state.textureKind[1] = TextureKind::Tex2D;
        c.setup(b);
        Vertex v = ScreenVertex(6, 7, diffuse);
        v.specular = specular;
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, {v});
        EXPECT_TRUE(Near(Pixel(6, 7), ToColor(c.expected))) << c.name;
    }
}

TEST_F(FixedFunctionPixelTest, UntexturedStageShowsTheVertexColour)
{
    // Starting stage states (texture times diffuse, texture alpha) with no
    // texture bound: the vertex colour and alpha come through.
    FixedFunctionStateBlock b;
    b.inputs.positionT = b.inputs.diffuse = true;
    Draw(b, GL_POINTS, {ScreenVertex(2, 3, 0x80402010)});
    // The vertex colour 0x80402010 comes through whole, alpha included.
    EXPECT_TRUE(Near(Pixel(2, 3), 0x80402010));
}

//-----------------------------------------------------------------------------
// [SECTION] Coordinates: generation, transforms, projection, pixel centres
//-----------------------------------------------------------------------------

// Quadrants of a 2x2 texture, read with point sampling.
constexpr std::uint32_t kQuadrant[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

std::uint32_t QuadrantAt(float u, float v)
{
    // Index = row * 2 + column, row 0 being the top of the texture; e.g. (0.7, 0.35) picks entry
    // 1.
    return kQuadrant[(v < 0.5f ? 0 : 2) + (u < 0.5f ? 0 : 1)];
}

TEST_F(FixedFunctionPixelTest, TextureCoordinatesAreGeneratedTransformedAndProjected)
{
    Texture(0, 2, 2, {kQuadrant[0], kQuadrant[1], kQuadrant[2], kQuadrant[3]}, false);
    FixedFunctionStateBlock b;
    b.renderStates[D3DRS_LIGHTING] = FALSE;
    b.state.textureKind[0] = TextureKind::Tex2D;
    b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    D3DXMATRIX view, projection;
    // The view moves every point 2 further away.
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 2.0f);
    D3DXMatrixOrthoLH(&projection, float(kSize), float(kSize), 0.0f, 100.0f);
    b.view = view;
    b.projection = projection;

    // Camera-space position through a projective matrix: (u, v) =
    // (0.25 x / z + 0.5, -0.25 y / z + 0.5). Without the division by z every
    // lookup below would clamp into another quadrant.
    b.Stage(0)[D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
    // With row vectors the product is (0.25x + 0.5z, -0.25y + 0.5z, ..., z), _34 putting camera z
    // in the fourth component; PROJECTED divides by it.
    b.Stage(0)[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT4 | D3DTTFF_PROJECTED;
    D3DXMATRIX m;
    m._11 = 0.25f;
    m._31 = 0.5f;
    m._22 = -0.25f;
    m._32 = 0.5f;
    m._34 = 1.0f;
    b.textureTransforms[0] = m;
    struct Point
    {
        int px, py;
        float z;
    };
    // E.g. (11, 5) at depth 5 is camera (3, 3), giving (0.65, 0.35), entry 1; undivided, u would
    // be 0.75 + 2.5 and clamp to the edge.
    const Point points[] = {{5, 5, 4.0f}, {11, 5, 5.0f}, {5, 11, 6.0f}, {11, 11, 3.0f}};
    std::vector<Vertex> vertices;
    for (const Point& p : points) {
        Vertex v;
        v.position[0] = float(p.px) - kSize / 2;
        v.position[1] = kSize / 2 - float(p.py);
        v.position[2] = p.z - 2.0f;  // the view moves it by 2
        vertices.push_back(v);
    }
    Draw(b, GL_POINTS, vertices);
    for (const Point& p : points) {
        const float x = float(p.px) - kSize / 2, y = kSize / 2 - float(p.py);
        EXPECT_TRUE(Near(Pixel(p.px, p.py), QuadrantAt(0.25f * x / p.z + 0.5f, -0.25f * y / p.z + 0.5f)))
            << "projected, pixel " << p.px << "," << p.py;
    }

    // A two-component set is padded to (u, v, 1, 0), so COUNT2 takes its
    // translation from the third row.
    b.inputs.texCoordCount = 1;
    b.inputs.texCoordSize[0] = 2;
    b.Stage(0)[D3DTSS_TEXCOORDINDEX] = 0;
    b.Stage(0)[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    D3DXMATRIX shift;
    D3DXMatrixIdentity(&shift);
    // (0.2, 0.1, 1, 0) times this matrix gives (0.2 + 0.5, 0.1 + 0.25) = (0.7, 0.35), entry 1.
    shift._31 = 0.5f;
    shift._32 = 0.25f;
    b.textureTransforms[0] = shift;
    // Vertex 0's position keeps the point on pixel (5, 5).
    Vertex v = vertices[0];
    v.texCoord[0] = 0.2f;
    v.texCoord[1] = 0.1f;
    m_GL->BindTarget(kSize, kSize, kClear);
    Draw(b, GL_POINTS, {v});
    EXPECT_TRUE(Near(Pixel(5, 5), QuadrantAt(0.7f, 0.35f))) << "2D transform";

    // Camera-space normals as coordinates (padded with w = 1).
    b.inputs.texCoordCount = 0;
    b.inputs.normal = true;
    b.Stage(0)[D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL;
    D3DXMATRIX half;
    // The view only translates, so the camera normal stays (-0.8, -0.6, 0); scaled and offset it
    // gives (0.5 - 0.32, 0.5 + 0.24) = (0.18, 0.74), entry 2.
    D3DXMatrixScaling(&half, 0.4f, -0.4f, 1.0f);
    half._41 = 0.5f;
    half._42 = 0.5f;
    b.textureTransforms[0] = half;
    v.normal[0] = -0.8f;
    v.normal[1] = -0.6f;
    m_GL->BindTarget(kSize, kSize, kClear);
    Draw(b, GL_POINTS, {v});
    EXPECT_TRUE(Near(Pixel(5, 5), QuadrantAt(0.5f - 0.32f, 0.5f + 0.24f))) << "camera-space normal";
}

TEST_F(FixedFunctionPixelTest, ScreenQuadMapsTexelsOntoPixels)
{
    // A pre-transformed quad from (-0.5, -0.5) to (15.5, 15.5), the usual way
    // to copy a texture onto the target: with Direct3D 9 pixel centres every
    // pixel samples its texel's centre, so even linear filtering gives the
    // texel unchanged, and row 0 of the texture lands on row 0 of the target.
    std::vector<std::uint32_t> texels(kSize * kSize);
    // Red grows with x and green with y, 16 a step, and blue mixes both, so each texel differs;
    // e.g. (3, 2) is red 48, green 32, blue 47.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            texels[y * kSize + x] = 0xFF000000u | std::uint32_t(x * 16) << 16 | std::uint32_t(y * 16) << 8 |
                                    std::uint32_t((x * 7 + y * 13) % 256);
    Texture(0, kSize, kSize, texels, true);
    FixedFunctionStateBlock b;
    b.inputs.positionT = true;
    b.inputs.texCoordCount = 1;
    b.inputs.texCoordSize[0] = 2;
    b.state.textureKind[0] = TextureKind::Tex2D;
    auto corner = [](float x, float y, float u, float v) {
        Vertex c = ScreenVertex(x, y, 0xFFFFFFFF);
        c.texCoord[0] = u;
        c.texCoord[1] = v;
        return c;
    };
    // 15.5, the far edge of pixel 15 under Direct3D 9 pixel centres.
    const float e = kSize - 0.5f;
    // Strip order top-left, top-right, bottom-left, bottom-right makes the two triangles of the
    // quad.
    Draw(b, GL_TRIANGLE_STRIP,
         {corner(-0.5f, -0.5f, 0, 0), corner(e, -0.5f, 1, 0), corner(-0.5f, e, 0, 1), corner(e, e, 1, 1)});
    for (int y = 0; y < kSize; y += 3)
        for (int x = 0; x < kSize; x += 3)
            EXPECT_TRUE(Near(Pixel(x, y), texels[y * kSize + x], 1)) << "pixel " << x << "," << y;
}

TEST_F(FixedFunctionPixelTest, VertexBlendingWeighsTheWorldMatrices)
{
    // Four worlds that move the origin to x = -4, 4, -6 and 6; the last
    // weight is one minus the others.
    FixedFunctionStateBlock b;
    const float shifts[4] = {-4.0f, 4.0f, -6.0f, 6.0f};
    for (int i = 0; i < 4; ++i) {
        D3DXMATRIX m;
        // z = 1 puts every point inside the orthographic depth range 0..100.
        D3DXMatrixTranslation(&m, shifts[i], 0.0f, 1.0f);
        b.world[i] = m;
    }
    D3DXMATRIX projection;
    D3DXMatrixOrthoLH(&projection, float(kSize), float(kSize), 0.0f, 100.0f);
    b.projection = projection;
    b.renderStates[D3DRS_LIGHTING] = FALSE;
    // One weight per vertex blends two matrices, by w and 1 - w.
    b.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_1WEIGHTS;
    b.inputs.blendWeights = 1;

    struct Case
    {
        bool indexed;
        float weight;
        std::uint8_t first, second;  // matrices of an indexed blend
    };
    const Case cases[] = {
        {false, 0.25f, 0, 0},  // x = -4 * 0.25 + 4 * 0.75 = 2
        {false, 0.75f, 0, 0},  // x = -2
        {true, 0.5f, 2, 3},    // x = 0
        {true, 0.5f, 3, 0},    // x = 1
    };
    for (const Case& c : cases) {
        b.renderStates[D3DRS_INDEXEDVERTEXBLENDENABLE] = c.indexed;
        // Indices are an input only in the indexed cases.
        b.inputs.blendIndices = c.indexed;
        Vertex v;
        v.blendWeight[0] = c.weight;
        v.blendIndices[0] = c.first;
        v.blendIndices[1] = c.second;
        const float x = c.indexed ? shifts[c.first] * c.weight + shifts[c.second] * (1 - c.weight)
                                  : shifts[0] * c.weight + shifts[1] * (1 - c.weight);
        v.position[1] = 3.0f;  // row 5
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, {v});
        // Camera x maps to column 8 + x, e.g. x = 2 to column 10.
        const int column = int(std::lround(8 + x));
        // The lit column and its two clear neighbours show the point landed on exactly that
        // column.
        EXPECT_NE(Pixel(column, 5), kClear) << "weight " << c.weight << ", indexed " << c.indexed;
        EXPECT_EQ(Pixel(column + 1, 5), kClear);
        EXPECT_EQ(Pixel(column - 1, 5), kClear);
    }
}

TEST_F(FixedFunctionPixelTest, ClipPlanesCutInWorldSpace)
{
    FixedFunctionStateBlock b;
    const LightScene scene(b);
    b.renderStates[D3DRS_LIGHTING] = FALSE;
    // Bit 2 only, so Draw enables clip distance 2 alone.
    b.renderStates[D3DRS_CLIPPLANEENABLE] = D3DCLIPPLANE2;
    // Keep world points with x + y >= 1.
    const float plane[4] = {1.0f, 1.0f, 0.0f, -1.0f};
    // The plane goes into slot 2, the one the bit enables.
    std::copy(plane, plane + 4, b.clipPlanes[2]);
    std::vector<Vertex> vertices;
    for (int k = 0; k < 16; ++k)
        vertices.push_back(scene.At(k, (k * 5) % kSize, 2.0f + float(k) * 0.3f, D3DXVECTOR3(0, 0, -1)));
    Draw(b, GL_POINTS, vertices);
    for (int k = 0; k < 16; ++k) {
        const D3DXVECTOR3 object(vertices[k].position[0], vertices[k].position[1], vertices[k].position[2]);
        D3DXVECTOR3 world;
        // The world position is recomputed from the object position the vertex carries.
        D3DXVec3TransformCoord(&world, &object, &scene.world);
        const float distance = world.x + world.y - 1.0f;
        // Points within 0.05 of the plane are skipped, as rounding could place them on either
        // side.
        if (std::abs(distance) < 0.05f)
            continue;
        EXPECT_EQ(Pixel(k, (k * 5) % kSize) != kClear, distance > 0.0f) << "vertex " << k;
    }
}

TEST_F(FixedFunctionPixelTest, PointSpritesSpanTheTextureFromTheTopLeft)
{
    Texture(0, 2, 2, {kQuadrant[0], kQuadrant[1], kQuadrant[2], kQuadrant[3]}, false);
    FixedFunctionStateBlock b;
    b.inputs.positionT = true;
    b.state.textureKind[0] = TextureKind::Tex2D;
    b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    b.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE;
    // Size is a float render state, stored as its bit pattern.
    b.renderStates[D3DRS_POINTSIZE] = FloatToDword(4.0f);
    // A 4-pixel sprite centred on (8, 8) covers pixels 6..9; its texture
    // coordinates run from (0, 0) at the top-left.
    Draw(b, GL_POINTS, {ScreenVertex(7.5f, 7.5f, 0xFFFFFFFF)});
    // Each 2x2 corner of the sprite shows one quadrant of the texture.
    EXPECT_TRUE(Near(Pixel(6, 6), kQuadrant[0]));
    EXPECT_TRUE(Near(Pixel(9, 6), kQuadrant[1]));
    EXPECT_TRUE(Near(Pixel(6, 9), kQuadrant[2]));
    EXPECT_TRUE(Near(Pixel(9, 9), kQuadrant[3]));
    // The pixels just outside the sprite stay clear.
    EXPECT_EQ(Pixel(5, 5), kClear);
    EXPECT_EQ(Pixel(10, 10), kClear);
}

TEST_F(FixedFunctionPixelTest, BumpMapOffsetsTheNextStagesCoordinates)
{
    // Stage 0 reads (du, dv) = (0.5, -0.25); stage 1 looks up at
    // (0.25, 0.75) + (du * M00 + dv * M10, du * M01 + dv * M11).
    BumpTexture(0, 64, -32);
    Texture(1, 2, 2, {kQuadrant[0], kQuadrant[1], kQuadrant[2], kQuadrant[3]}, false);
    FixedFunctionStateBlock b;
    b.inputs.positionT = true;
    b.inputs.texCoordCount = 2;
    b.inputs.texCoordSize[0] = b.inputs.texCoordSize[1] = 2;
    b.state.textureKind[0] = b.state.textureKind[1] = TextureKind::Tex2D;
    b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_BUMPENVMAP;
    b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    // Draw feeds only coordinate set 0, so stage 1 reads that set as well.
    b.Stage(1)[D3DTSS_TEXCOORDINDEX] = 0;
    struct Case
    {
        float m00, m01, m10, m11;
        std::uint32_t expected;
    };
    // The signed-normalised values 64 / 127, about 0.504, and -32 / 127, about -0.252.
    const float du = 64.0f / 127.0f, dv = -32.0f / 127.0f;
    // Traced: the zero matrix stays at (0.25, 0.75), entry 2; identity gives (0.754, 0.498), entry
    // 1; M11 = 2 gives v = 0.246, entry 0; M01 = 2 pushes v to about 1.76, which clamps into the
    // bottom row, entry 2.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, QuadrantAt(0.25f, 0.75f)},
        {1.0f, 0.0f, 0.0f, 1.0f, QuadrantAt(0.25f + du, 0.75f + dv)},
        {0.0f, 0.0f, 0.0f, 2.0f, QuadrantAt(0.25f, 0.75f + 2 * dv)},
        {0.0f, 2.0f, 0.0f, 0.0f, QuadrantAt(0.25f, 0.75f + 2 * du)},
    };
    for (const Case& c : cases) {
        // Matrix entries are float stage states, stored as their bit patterns.
        b.Stage(0)[D3DTSS_BUMPENVMAT00] = FloatToDword(c.m00);
        b.Stage(0)[D3DTSS_BUMPENVMAT01] = FloatToDword(c.m01);
        b.Stage(0)[D3DTSS_BUMPENVMAT10] = FloatToDword(c.m10);
        b.Stage(0)[D3DTSS_BUMPENVMAT11] = FloatToDword(c.m11);
        Vertex v = ScreenVertex(3, 3, 0xFFFFFFFF);
        v.texCoord[0] = 0.25f;
        v.texCoord[1] = 0.75f;
        m_GL->BindTarget(kSize, kSize, kClear);
        Draw(b, GL_POINTS, {v});
        EXPECT_TRUE(Near(Pixel(3, 3), c.expected)) << c.m00 << " " << c.m01 << " " << c.m10 << " " << c.m11;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Programs of the device's own and the cache
//-----------------------------------------------------------------------------

GLuint CompileOwn(GLenum type, const char* source)
{
    // A compile error is reported as a nonfatal failure and the shader is returned anyway.
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return shader;
}

GLuint LinkOwn(GLuint vertex, GLuint fragment)
{
    // As in CompileOwn, a link error fails the test without stopping it.
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    return program;
}

TEST_F(FixedFunctionPixelTest, HalvesPairWithTheDevicesOwnPrograms)
{
    // A pipeline of the test's own, so adopted programs never enter the shared cache.
    FixedFunctionPipeline pipeline;
    FixedFunctionStateBlock b;
    b.inputs.positionT = b.inputs.diffuse = true;
    // Arg1 is the texture factor for colour and alpha; with stage 0's starting MODULATE the colour
    // becomes factor times the interpolated colour, and alpha selects the factor's 0xFF.
    b.renderStates[D3DRS_TEXTUREFACTOR] = 0xFF80FF40;
    b.Stage(0)[D3DTSS_COLORARG1] = D3DTA_TFACTOR;
    b.Stage(0)[D3DTSS_ALPHAARG1] = D3DTA_TFACTOR;
    // A vertex array is bound even though the first draw reads no attributes.
    glBindVertexArray(m_Vao);

    // A translated vertex shader of the device's own with the fixed-function
    // pixel stages: it writes the varyings at the documented locations and
    // applies the half-pixel offset with the same uniform.
    const GLuint ownVertex = CompileOwn(GL_VERTEX_SHADER, R"(#version 450 compatibility
layout(location = 0) out vec4 color0;
layout(location = 1) out vec4 color1;
uniform vec2 ff_halfPixel;
void main()
{
    gl_Position = vec4(-0.5, 0.75, 0.5, 1.0);  // the centre of pixel (4, 2) in Direct3D terms
    gl_Position.xy += ff_halfPixel * gl_Position.w;
    gl_PointSize = 1.0;
    color0 = vec4(0.5, 1.0, 0.25, 1.0);
    color1 = vec4(0.0);
}
)");
    // Only the fragment half for this state, to be linked with the shader above.
    const GLuint fixedFragment = pipeline.SelectFragmentShader(b.state);
    ASSERT_NE(fixedFragment, 0u);
    const GLuint first = LinkOwn(ownVertex, fixedFragment);
    // Adopt registers the externally linked program and returns its record, which Upload needs to
    // fill the uniforms.
    const FixedFunctionProgram* adopted = pipeline.Adopt(first);
    glUseProgram(first);
    pipeline.Upload(*adopted, b.state);
    glDrawArrays(GL_POINTS, 0, 1);
    // Factor 0xFF80FF40 times (0.5, 1, 0.25) gives red 0.5 x 0x80, full green and blue 0.25 x
    // 0x40, on the 0..1 scale.
    EXPECT_TRUE(Near(Pixel(4, 2), ToColor({0.5f * 0x80 / 255.0f, 1.0f, 0.25f * 0x40 / 255.0f, 1.0f})));

    // The fixed-function vertex half with a pixel shader of the device's own.
    const GLuint fixedVertex = pipeline.SelectVertexShader(b.state, b.inputs);
    ASSERT_NE(fixedVertex, 0u);
    const GLuint ownFragment = CompileOwn(GL_FRAGMENT_SHADER, R"(#version 450 compatibility
layout(location = 0) in vec4 color0;
layout(location = 0) out vec4 result;
void main() { result = color0.bgra; }
)");
    const GLuint second = LinkOwn(fixedVertex, ownFragment);
    const FixedFunctionProgram* adoptedSecond = pipeline.Adopt(second);
    // The adopted fixed vertex half reads diffuse at the fixed location; with no normal among the
    // inputs its normal location is -1.
    EXPECT_EQ(adoptedSecond->locationDiffuse, kFixedFunctionAttribDiffuse);
    EXPECT_EQ(adoptedSecond->locationNormal, -1);
    glUseProgram(second);
    pipeline.Upload(*adoptedSecond, b.state);
    glBindBuffer(GL_ARRAY_BUFFER, m_Vbo);
    const Vertex v = ScreenVertex(9, 11, 0xFF204080);
    glBufferData(GL_ARRAY_BUFFER, sizeof(Vertex), &v, GL_STREAM_DRAW);
    for (GLuint i = 0; i < 16; ++i)
        glDisableVertexAttribArray(i);
    glEnableVertexAttribArray(kFixedFunctionAttribPosition);
    // Attributes are bound directly at the fixed locations, without Draw.
    glVertexAttribPointer(kFixedFunctionAttribPosition, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(kFixedFunctionAttribDiffuse);
    glVertexAttribPointer(kFixedFunctionAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, diffuse)));
    glDrawArrays(GL_POINTS, 0, 1);
    // The vertex colour reaches color0 as red 0x20, green 0x40, blue 0x80; the fragment shader's
    // bgra swizzle swaps red and blue, giving 0xFF804020.
    EXPECT_TRUE(Near(Pixel(9, 11), 0xFF804020));

    // Adopted programs are forgotten before deletion, so the pipeline holds no deleted names.
    pipeline.Forget(first);
    pipeline.Forget(second);
    glDeleteProgram(first);
    glDeleteProgram(second);
    glDeleteShader(ownVertex);
    glDeleteShader(ownFragment);
    pipeline.Invalidate();
}

TEST_F(FixedFunctionPixelTest, CacheBuildsEachStateOnce)
{
    FixedFunctionStateBlock b;
    b.inputs.positionT = b.inputs.diffuse = true;
    FixedFunctionPipeline pipeline;
    // The first Select builds a program: miss 1.
    const FixedFunctionProgram* first = pipeline.Select(b.state, b.inputs);
    b.renderStates[D3DRS_TEXTUREFACTOR] = 0x11223344;  // uniform only
    EXPECT_EQ(pipeline.Select(b.state, b.inputs), first);
    // A different colour operation needs another program: miss 2, against the one hit above.
    b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_ADD;
    const FixedFunctionProgram* second = pipeline.Select(b.state, b.inputs);
    EXPECT_NE(second, first);
    EXPECT_EQ(pipeline.GetCacheHits(), 1u);
    EXPECT_EQ(pipeline.GetCacheMisses(), 2u);
    EXPECT_EQ(pipeline.GetProgramCount(), 2u);
    // Invalidate drops every program the pipeline built.
    pipeline.Invalidate();
    EXPECT_EQ(pipeline.GetProgramCount(), 0u);
}

} // namespace

} // namespace fixed_function_pixel_test
