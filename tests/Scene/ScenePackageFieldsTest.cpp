/*
 * Checks the conversions that turn fields of a parsed scene package into engine values: ambient
 * colours packed into 32-bit words, texture map names and addressing bits, projection matrices
 * decoded into camera settings, animation frame times placed into slots, material metadata parsed
 * as JSON with its diffuse mix, and light types and matrices. Each test feeds hand-built protobuf
 * messages or matrices straight to one converter, with no package file involved. The projection
 * test also sends matrices made by the package writer back through the decoder, so writer and
 * reader must agree. Converters that log are judged by the exact text captured.
 */
#include "Scene/ScenePackageFields.h"

#include "scenepack/ScenePackageWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace scene_package_fields_test {

using TestSupport::LogCapture;

namespace {

// Fills all four channels, so a test can give an alpha that the conversion must ignore.
ScenePack::Color MakeColor(float r, float g, float b, float a)
{
    ScenePack::Color c;
    c.set_r(r);
    c.set_g(g);
    c.set_b(b);
    c.set_a(a);
    return c;
}

// Copies the writer's sixteen floats in order into the row-major D3DMATRIX, so element 12 lands in
// _41.
D3DMATRIX ToD3D(const ScenePackWriter::Matrix& m)
{
    D3DMATRIX out;
    std::copy(m.begin(), m.end(), &out.m[0][0]);
    return out;
}

} // namespace

TEST(ScenePackageFieldsTest, AmbientBecomesAnOpaqueByteColour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Alpha always comes out 0xFF, whatever the input alpha, NaN included. 0.5 scales to 127.5 and
    // lands on 0x80, values above 1 clamp to 0xFF, negatives clamp to 0 and a NaN channel becomes
    // 0, so (2.0, 0.5, -1.0) packs as FF, FF, 80, 00 in alpha, red, green, blue order.
    EXPECT_EQ(AmbientToColor(MakeColor(0.5f, 0.5f, 0.5f, 0.0f)), 0xFF808080u);
    EXPECT_EQ(AmbientToColor(MakeColor(255, 255, 255, 1)), 0xFFFFFFFFu);
    EXPECT_EQ(AmbientToColor(MakeColor(2.0f, 0.5f, -1.0f, 1)), 0xFFFF8000u);
    EXPECT_EQ(AmbientToColor(MakeColor(nan, 1.0f, 0.0f, nan)), 0xFF00FF00u);
}

TEST(ScenePackageFieldsTest, MapKindsAndAddressBits)
{
    EXPECT_EQ(GetMapKind("Diffuse"), EMapKind::Diffuse);
    EXPECT_EQ(GetMapKind("EnvAlpha"), EMapKind::EnvAlpha);
    EXPECT_EQ(GetMapKind("Specular"), EMapKind::Specular);
    EXPECT_EQ(GetMapKind("diffuse"), EMapKind::Unknown);  // exact names only
    EXPECT_TRUE(IsMapKindTaken(EMapKind::EnvAlpha));
    EXPECT_FALSE(IsMapKindTaken(EMapKind::Projection));

    struct Case
    {
        std::int32_t bits;
        DWORD u, v;
        bool merge, hard;
    };
    // Each row gives an addressing word and the U, V and alpha flags it must decode to: 2 alone
    // sets only the merge flag, 40 gives 3 on both axes, and 1|4|48 gives U 2, V 4 and the
    // hard-alpha flag.
    const Case cases[] = {
        {0, 1, 1, false, false},
        {40, 3, 3, false, false},
        {2, 1, 1, true, false},
        {1 | 4 | 48, 2, 4, false, true},
        {0x10000 | 40, 3, 3, false, false},  // only the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TextureAddressing a = DecodeAddressModes(c.bits);
        EXPECT_EQ(a.m_AddressU, c.u);
        EXPECT_EQ(a.m_AddressV, c.v);
        EXPECT_EQ(a.m_bMergeAlpha, c.merge);
        EXPECT_EQ(a.m_bHardAlpha, c.hard);
    }
}

TEST(ScenePackageFieldsTest, CameraProjectionDecodes)
{
    // A left-handed perspective built by hand: _22 = 2 is the cotangent of half the vertical field
    // of view, so FovY = 2·atan(0.5); aspect = _22/_11 = 2/1.5 = 4/3; with _33 = far/(far-near) =
    // 2 and _43 = -near·far/(far-near) = -2, near = -_43/_33 = 1 and far = 2.
    D3DMATRIX m{};
    m._11 = 1.5f;
    m._22 = 2.0f;
    m._33 = 2.0f;
    m._34 = 1.0f;
    m._43 = -2.0f;
    CameraProjection p;
    ASSERT_TRUE(DecodeCameraProjection(m, &p));
    EXPECT_FALSE(p.m_bOrthographic);
    EXPECT_FLOAT_EQ(p.m_Aspect, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(p.m_FovY, 2.0f * std::atan(0.5f));
    EXPECT_FLOAT_EQ(p.m_Near, 1.0f);
    EXPECT_FLOAT_EQ(p.m_Far, 2.0f);

    // The writer's projections decode to what they were made from.
    ASSERT_TRUE(DecodeCameraProjection(ToD3D(ScenePackWriter::PerspectiveFovLH(0.9f, 1.6f, 0.5f, 800.0f)), &p));
    // Far comes back through _33 - 1, about 0.000625 for planes 0.5 and 800, so float rounding is
    // magnified and its tolerance is the widest.
    EXPECT_NEAR(p.m_FovY, 0.9f, 1e-5f);
    EXPECT_NEAR(p.m_Aspect, 1.6f, 1e-5f);
    EXPECT_NEAR(p.m_Near, 0.5f, 1e-3f);
    EXPECT_NEAR(p.m_Far, 800.0f, 0.5f);
    // The orthographic writer matrix must decode as orthographic, with width, height and both
    // planes equal within float precision.
    ASSERT_TRUE(DecodeCameraProjection(ToD3D(ScenePackWriter::OrthoLH(40.0f, 30.0f, 1.0f, 101.0f)), &p));
    EXPECT_TRUE(p.m_bOrthographic);
    EXPECT_FLOAT_EQ(p.m_Width, 40.0f);
    EXPECT_FLOAT_EQ(p.m_Height, 30.0f);
    EXPECT_FLOAT_EQ(p.m_Near, 1.0f);
    EXPECT_FLOAT_EQ(p.m_Far, 101.0f);

    // Both altered matrices are refused: _33 = 1 means far/(far-near) = 1, a far plane at
    // infinity, and _44 = -1 puts a term where the perspective matrix above has 0.
    D3DMATRIX flat = m;
    flat._33 = 1.0f;  // far plane at infinity
    EXPECT_FALSE(DecodeCameraProjection(flat, &p));
    flat = m;
    flat._44 = -1.0f;
    EXPECT_FALSE(DecodeCameraProjection(flat, &p));
}

TEST(ScenePackageFieldsTest, MatrixFrameStepRule)
{
    struct Case
    {
        std::vector<int> times;
        int end;
        bool ok;
        float counting, length;
        std::vector<unsigned> slots;
    };
    // The float nearest 1000/30, a thirtieth of a second in milliseconds.
    const float thirtieth = 33.333332f;
    // Rows give frame times, end time, and the expected step, slot length and slots. Times 0, 33,
    // 66, 132 step by a thirtieth and 132/33.33 ≈ 3.96 rounds to slot 4; times 0, 34, 68, 136 land
    // on the same slots, but end 140 over last slot 4 makes the slot length 35. Times 0, 10, 30,
    // 35 step by the 5 ms gap, putting 35 in slot 7. Repeated times, no frames, and a 1 ms step
    // across two million are refused.
    const Case cases[] = {
        {{0}, 0, true, 0.0f, 0.0f, {0}},
        {{0, 33, 66, 132}, 132, true, thirtieth, thirtieth, {0, 1, 2, 4}},
        {{0, 34, 68, 136}, 140, true, thirtieth, 35.0f, {0, 1, 2, 4}},
        {{0, 10, 30, 35}, 35, true, 5.0f, 5.0f, {0, 2, 6, 7}},
        {{0, 10, 25}, 30, true, 10.0f, 10.0f, {0, 1, 3}},  // 1.5 steps round up
        {{0, 10, 10}, 10, false, 0, 0, {}},
        {{}, 0, false, 0, 0, {}},
        {{0, 1, 2000000}, 0, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.times));
        ScenePack::ObjectProperties object;
        for (int t : c.times)
            object.add_matrixframe()->set_time(t);
        object.set_animtimeend(c.end);
        MatrixFrameSteps steps;
        ASSERT_EQ(ComputeMatrixFrameSteps(object, &steps), c.ok);
        // A refused row leaves the steps unspecified, so nothing more is compared.
        if (!c.ok)
            continue;
        EXPECT_FLOAT_EQ(steps.m_CountingStep, c.counting);
        EXPECT_FLOAT_EQ(steps.m_SlotLength, c.length);
        EXPECT_EQ(steps.m_FrameSlot, c.slots);
        // The slot count is the last frame's slot plus one, e.g. 5 for slots 0, 1, 2, 4.
        EXPECT_EQ(steps.m_SlotCount, c.slots.back() + 1);
    }
}

TEST(ScenePackageFieldsTest, MetadataThatIsNotJsonIsLoggedNotThrown)
{
    struct Case
    {
        const char* text;
        bool parses;
    };
    // Parsing is strict JSON: an unclosed object, a comment, empty text and two values in a row
    // all fail, while any single value, an array included, passes.
    const Case cases[] = {
        {R"({"a": 1})", true},
        {"[1, 2]", true},
        {R"({"a": 1)", false},
        {"{} // note", false},  // comments are not allowed
        {"", false},
        {"{} {}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // The package, kind and item names feed only the log line; a bad text gives nullopt and a
        // line instead of an exception.
        std::optional<nlohmann::json> json = ParseMetadata(c.text, "PKG.SSS", "material", "Brick");
        EXPECT_EQ(json.has_value(), c.parses);
        if (c.parses)
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_EQ(log.Text().rfind("SCENE: package \"PKG.SSS\", material \"Brick\": metadata is not valid JSON (", 0),
                      0u)
                << log.Text();
    }
}

TEST(ScenePackageFieldsTest, DiffuseMixFromMaterialMetadata)
{
    struct Case
    {
        const char* json;
        bool present;
        int type;
        float index;
        const char* log;
    };
    // Mode names map to numbers, OVERLAY 2, ADD 3, COLOR 4, SCREEN 5, and an unknown or non-string
    // mode gives 1 with an error line. The index takes a number, true reads as 1, and a string
    // gives 0 with a note. Without a mode, or when the metadata is not an object, there is no mix,
    // even if an index is given.
    const Case cases[] = {
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 2})", true, 2, 2.0f, ""},
        {R"({"diffuseMixMode": "SCREEN"})", true, 5, 0.0f, ""},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": true})", true, 3, 1.0f, ""},
        {R"({"diffuseMixMode": "Bogus"})", true, 1, 0.0f, "Error: Unknown color mix mode: Bogus in material M.\n"},
        {R"({"diffuseMixMode": 4})", true, 1, 0.0f, "Error: Unknown color mix mode: 4 in material M.\n"},
        {R"({"diffuseMixMode": "COLOR", "diffuseMixIndex": "x"})", true, 4, 0.0f,
         "SCENE: material \"M\": diffuseMixIndex \"x\" is neither a number nor a boolean; 0 is used.\n"},
        {R"({"diffuseMixIndex": 3})", false, 0, 0.0f, ""},
        {"[1]", false, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        LogCapture log;
        // Every row's text is valid JSON, so parse does not throw here and only ReadDiffuseMix's
        // handling is under test.
        std::optional<DiffuseMix> mix = ReadDiffuseMix(nlohmann::json::parse(c.json), "M");
        ASSERT_EQ(mix.has_value(), c.present);
        if (c.present) {
            EXPECT_EQ(mix->m_Type, c.type);
            EXPECT_EQ(mix->m_Index, c.index);
        }
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST(ScenePackageFieldsTest, LightTypesAndMatrices)
{
    // The three package light types become the numbers 1, 2 and 3 of D3DLIGHTTYPE.
    EXPECT_EQ(GetD3DLightType(ScenePack::Light_Type_POINT), 1u);
    EXPECT_EQ(GetD3DLightType(ScenePack::Light_Type_SPOT), 2u);
    EXPECT_EQ(GetD3DLightType(ScenePack::Light_Type_DIRECTIONAL), 3u);

    ScenePack::Matrix matrix;
    for (float v : ScenePackWriter::Translation(1, 2, 3))
        matrix.add_values(v);
    // A translation's x and z end up in _41 and _43, the fourth row of the result.
    D3DMATRIX m;
    ASSERT_TRUE(ReadMatrix(matrix, &m));
    EXPECT_EQ(m._41, 1.0f);
    EXPECT_EQ(m._43, 3.0f);
    // A seventeenth value makes the matrix refused, so exactly sixteen values are needed.
    matrix.add_values(0.0f);
    EXPECT_FALSE(ReadMatrix(matrix, &m));
}

} // namespace scene_package_fields_test
