/*
 * Tests the noise modifiers against a global timer that stays frozen except when the fixture moves
 * it by hand. CNoiseRotation and CNoiseTranslation change an object's world matrix.
 * MaxNoiseModifier moves mesh vertices, starting from a cache of undeformed positions that
 * GetCache exposes. Each test builds a one-quad GeomObject, sets the modifier's parameters,
 * advances the clock and then calls Apply, so Apply always sees time that has moved since the
 * previous call. Expected values are rebuilt from PerlinNoise3 with the inputs the modifier is
 * expected to use.
 */
#include "Scene/NoiseModifiers.h"

#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/SamplePackage.h"
#include "Utils/PerlinNoise.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace noise_modifiers_test {

namespace {

using ScenePackWriter::CScenePackageWriter;

// The global timer only moves when the frame loop updates it; these tests
// keep it frozen and move it by hand.
class NoiseModifiersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts at clock 0, so the Advance steps alone decide the noise time.
        GetGlobalTimer()->SetTime(0.0f);
        // The camera is static and shared by all MaxNoiseModifier instances, so it is cleared
        // before and after each test; otherwise one test's camera would reach the next.
        MaxNoiseModifier::SetCamera(nullptr);
    }
    void TearDown() override { MaxNoiseModifier::SetCamera(nullptr); }

    static void Advance(float seconds)
    {
        CTimer* timer = GetGlobalTimer();
        // Nothing else moves the clock in these tests, so two calls of Advance(0.5f) leave it at
        // exactly 1.0.
        timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
    }

    // A geometry object with one quad (corners (0,0,0) .. (1,1,0)) placed at x.
    std::unique_ptr<GeomObject> MakeQuad(const std::string& name, float x = 0.0f)
    {
        CScenePackageWriter writer;
        ScenePack::GeomObject& message = writer.AddGeomObject(name, ScenePackWriter::Translation(x, 0, 0));
        writer.AddMesh(message, SceneTest::QuadMesh(""));
        // The object is built straight from the package message, with no parent. Its world matrix
        // is computed once here so tests can compare matrices immediately.
        auto object = std::make_unique<GeomObject>(message, nullptr);
        object->UpdateWorldMatrix(nullptr);
        return object;
    }

    static D3DXVECTOR3 Vertex(GeomObject& object, unsigned index)
    {
        Mesh* mesh = object.GetMesh(0);
        D3DXVECTOR3 p;
        // Copies the first three floats of vertex index, stepping through the managed buffer by
        // the mesh's stride. Vertex 1 therefore starts at byte offset stride.
        std::memcpy(&p, mesh->GetManagedVertexBuffer()->GetData() + index * mesh->GetStride(), sizeof p);
        return p;
    }
};

} // namespace

TEST_F(NoiseModifiersTest, ZeroAmplitudeRotationLeavesTheWorldMatrix)
{
    auto object = MakeQuad("Rope", 5.0f);
    const D3DXMATRIX before = object->GetWorldMatrix();
    CNoiseRotation rotation;
    rotation.SetAmplitude(0.0f);
    rotation.SetFrequency(1.0f);
    Advance(0.3f);
    rotation.Apply(object.get());
    // memcmp demands a bit-identical matrix, not merely a nearly equal one.
    EXPECT_EQ(std::memcmp(&before, &object->GetWorldMatrix(), sizeof before), 0);
}

TEST_F(NoiseModifiersTest, RotationFollowsEachObjectsPosition)
{
    auto first = MakeQuad("A", 0.0f);
    auto second = MakeQuad("B", 0.37f);
    CNoiseRotation rotation;
    // With amplitude 1 on Z alone, the rotation angle equals the raw noise value, so it can be
    // compared directly.
    rotation.SetAmplitude(D3DXVECTOR3(0.0f, 0.0f, 1.0f));  // about Z only
    rotation.SetFrequency(1.0f);
    Advance(0.25f);
    rotation.Apply(first.get());
    rotation.Apply(second.get());
    // Z runs along PerlinNoise3(clock, x * frequency, y * frequency).
    const float angleA = PerlinNoise3(0.25f, 0.0f, 0.0f);
    const float angleB = PerlinNoise3(0.25f, 0.37f, 0.0f);
    // The offset of 0.37 must give a different noise sample; otherwise the two checks below could
    // not tell the objects apart.
    EXPECT_NE(angleA, angleB);
    // atan2(_12, _11) recovers the Z rotation angle from the upper-left block of a row-major D3DX
    // matrix.
    EXPECT_NEAR(std::atan2(first->GetWorldMatrix()._12, first->GetWorldMatrix()._11), angleA, 1e-5f);
    EXPECT_NEAR(std::atan2(second->GetWorldMatrix()._12, second->GetWorldMatrix()._11), angleB, 1e-5f);
    EXPECT_NEAR(second->GetWorldMatrix()._41, 0.37f, 1e-6f);  // turned about its own origin
}

TEST_F(NoiseModifiersTest, TranslationOffsetsInWorldSpace)
{
    auto object = MakeQuad("Lamp", 2.0f);
    CNoiseTranslation translation;
    translation.SetRange(D3DXVECTOR3(0.0f, 0.0f, 4.0f), D3DXVECTOR3(0.0f, 0.0f, 4.0f));  // z is always 4
    Advance(0.1f);
    translation.Apply(object.get());
    const D3DXMATRIX& w = object->GetWorldMatrix();
    // The x and y ranges are 0..0 here, yet each expects 0.5. For x that offset is added to the
    // quad's own x of 2.
    EXPECT_FLOAT_EQ(w._41, 2.0f + 0.5f);  // inactive axes give half the scale
    EXPECT_FLOAT_EQ(w._42, 0.5f);
    EXPECT_FLOAT_EQ(w._43, 4.0f);
}

TEST_F(NoiseModifiersTest, VertexNoiseNeedsPassingTime)
{
    auto object = MakeQuad("Smoke");
    const D3DXVECTOR3 before = Vertex(*object, 1);
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.5f, D3DXVECTOR3(2.0f, 3.0f, 4.0f), false);
    // With zero elapsed time, Apply must leave the vertex exactly where it was.
    noise.Apply(object.get());  // no time has passed yet
    EXPECT_EQ(Vertex(*object, 1).x, before.x);

    Advance(0.5f);
    noise.Apply(object.get());
    // The frozen timer reports no frame time, so the phase stays 0 and the
    // seed alone is the noise's time coordinate.
    for (unsigned v = 0; v < 4; ++v) {
        // The cache holds each vertex's undeformed position, one list per object and one entry per
        // vertex.
        const MaxNoiseModifier::CacheEntry& e = noise.GetCache()[0][v];
        const D3DXVECTOR3 p = Vertex(*object, v);
        // Each axis samples noise at the other two coordinates, with the seed 0.5 as the third
        // argument, and scales it by that axis's strength. x uses (y, z), y uses (x, z) and z uses
        // (x, y).
        EXPECT_FLOAT_EQ(p.x, e.x + PerlinNoise3(e.y, e.z, 0.5f) * 2.0f);
        EXPECT_FLOAT_EQ(p.y, e.y + PerlinNoise3(e.x, e.z, 0.5f) * 3.0f);
        EXPECT_FLOAT_EQ(p.z, e.z + PerlinNoise3(e.x, e.y, 0.5f) * 4.0f);
    }
}

TEST_F(NoiseModifiersTest, DistanceFadeHalvesHalfwayAndNeedsACamera)
{
    const D3DXVECTOR3 strength(2.0f, 3.0f, 4.0f);
    auto reference = MakeQuad("Reference");
    MaxNoiseModifier full;
    full.SetParameters(1.0f, 1.0f, 0.5f, strength, false);

    auto faded = MakeQuad("Faded");
    MaxNoiseModifier fading;
    fading.SetParameters(1.0f, 1.0f, 0.5f, strength, false);
    // Fading runs between distances 10 and 30.
    fading.SetDistanceFade(true, 10.0f, 30.0f);

    Advance(0.5f);
    fading.Apply(faded.get());  // no camera: nothing at all
    // Vertex 1 of the quad sits at x = 1. An unchanged x shows that no displacement happened
    // without a camera.
    EXPECT_EQ(Vertex(*faded, 1).x, 1.0f);

    Camera camera("Viewer");
    D3DXMATRIX at;
    // The camera is 20 from the quad, so (20 - 10) / (30 - 10) = 0.5 of the fade range gives half
    // the full displacement.
    D3DXMatrixTranslation(&at, 0.0f, 20.0f, 0.0f);  // halfway between 10 and 30
    camera.SetWorldMatrix(at);
    MaxNoiseModifier::SetCamera(&camera);
    Advance(0.5f);
    full.Apply(reference.get());
    fading.Apply(faded.get());
    for (unsigned v = 0; v < 4; ++v) {
        // A fresh quad supplies the undeformed base, so the two displacements can be compared by
        // themselves.
        const D3DXVECTOR3 base = Vertex(*MakeQuad("Base"), v);
        const D3DXVECTOR3 a = Vertex(*reference, v) - base;
        const D3DXVECTOR3 b = Vertex(*faded, v) - base;
        EXPECT_NEAR(b.x, 0.5f * a.x, 1e-5f);
        EXPECT_NEAR(b.y, 0.5f * a.y, 1e-5f);
        EXPECT_NEAR(b.z, 0.5f * a.z, 1e-5f);
    }

    D3DXMatrixTranslation(&at, 0.0f, 31.0f, 0.0f);  // beyond far: no update
    camera.SetWorldMatrix(at);
    const D3DXVECTOR3 before = Vertex(*faded, 2);
    // A new seed would change the displacement, so an unchanged y proves that Apply skipped the
    // object entirely.
    fading.SetSeed(0.9f);
    Advance(0.5f);
    fading.Apply(faded.get());
    EXPECT_EQ(Vertex(*faded, 2).y, before.y);
}

TEST_F(NoiseModifiersTest, NewSeedRebuildsFromTheUndeformedShape)
{
    const D3DXVECTOR3 strength(2.0f, 3.0f, 4.0f);
    auto object = MakeQuad("Smoke");
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.5f, strength, false);
    Advance(0.5f);
    noise.Apply(object.get());
    noise.SetSeed(0.8f);
    Advance(0.5f);
    // After SetSeed, this Apply must start from the cached undeformed positions. Starting from the
    // already displaced vertices would not match a fresh quad driven by seed 0.8.
    noise.Apply(object.get());

    auto fresh = MakeQuad("Fresh");
    MaxNoiseModifier direct;
    direct.SetParameters(1.0f, 1.0f, 0.8f, strength, false);
    // The phase stays 0 under the frozen timer, so the extra clock time does not change the
    // comparison.
    Advance(0.5f);
    direct.Apply(fresh.get());
    for (unsigned v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(Vertex(*object, v).x, Vertex(*fresh, v).x);
        EXPECT_FLOAT_EQ(Vertex(*object, v).z, Vertex(*fresh, v).z);
    }
}

TEST_F(NoiseModifiersTest, RadialFalloffWeighsBySquaredDistanceAndIgnoresOtherObjects)
{
    auto object = MakeQuad("Plume");
    MaxNoiseModifier noise;
    // The last argument turns on radial falloff.
    noise.SetParameters(1.0f, 1.0f, 0.5f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), true);
    Advance(0.5f);
    noise.Apply(object.get());
    const auto& cache = noise.GetCache();
    ASSERT_EQ(cache.size(), 1u);
    ASSERT_EQ(cache[0].size(), 4u);
    for (unsigned v = 0; v < 4; ++v) {
        const MaxNoiseModifier::CacheEntry& e = cache[0][v];
        // The far corner (1, 1, 0) has the largest distance, sqrt 2.
        EXPECT_FLOAT_EQ(e.weight, (e.x * e.x + e.y * e.y) / 2.0f);
        if (e.x == 0.0f && e.y == 0.0f) {
            // Its weight is 0, so every displacement is scaled to nothing.
            EXPECT_EQ(Vertex(*object, v).x, 0.0f);  // the origin does not move
        }
    }

    Camera camera("Cam");
    Light light("Lamp");
    MaxNoiseModifier other;
    other.SetStrength(D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    Advance(0.5f);
    other.Apply(&camera);
    other.Apply(&light);
    // Applying to a Camera or a Light adds no cache list, so only geometry objects get vertex
    // noise.
    EXPECT_TRUE(other.GetCache().empty());
}

} // namespace noise_modifiers_test
