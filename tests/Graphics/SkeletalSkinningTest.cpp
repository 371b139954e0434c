#include "Graphics/SkeletalSkinning.h"

#include "Graphics/ManagedBufferTest.h"
#include "Graphics/MeshSources.h"
#include "support/FakeMeshServices.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace skeletal_skinning_test {

using namespace TestSupport;

namespace {

// The blend written out one float at a time, as the loops must compute it.
void ReferenceSkin(UINT count, const BYTE* records, UINT recordStride, const SkinSourceTangent* tangents, float* dest,
                   UINT destFloats, float* tangentDest, const D3DXMATRIX* skin)
{
    for (UINT i = 0; i < count; ++i) {
        SkinSourceVertex r;
        std::memcpy(&r, records + i * recordStride, sizeof(r));
        float b[4][4] = {};
        bool any = false;
        for (UINT k = 0; k < std::max(1u, r.m_InfluenceCount); ++k) {
            if (r.m_Indices[k] == kNoBone)
                continue;
            any = true;
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    b[row][col] += r.m_Weights[k] * skin[r.m_Indices[k]].m[row][col];
        }
        if (!any)
            for (int d = 0; d < 4; ++d)
                b[d][d] = 1.0f;
        auto apply = [&](const float* v, int terms, int col) {
            float sum = 0.0f;
            for (int row = 0; row < terms; ++row)
                sum += v[row] * b[row][col];
            return sum;
        };
        float* out = dest + i * destFloats;
        for (int c = 0; c < 3; ++c) {
            out[c] = apply(r.m_Position, 4, c) / b[3][3];
            out[3 + c] = apply(r.m_Normal, 3, c);
        }
        out[6] = r.m_TexCoord0[0];
        out[7] = r.m_TexCoord0[1];
        if (recordStride == 80)
            std::memcpy(out + 8, records + i * recordStride + 64, 16);
        if (tangents)
            for (int c = 0; c < 4; ++c) {
                tangentDest[i * 8 + c] = apply(tangents[i].m_Tangent, 3, c);
                tangentDest[i * 8 + 4 + c] = apply(tangents[i].m_Binormal, 3, c);
            }
    }
}

D3DXMATRIX RandomAffine(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    D3DXMATRIX m;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[row][col] = value(random);
    m._14 = m._24 = m._34 = 0.0f;
    m._44 = 1.0f;
    return m;
}

} // namespace

TEST(SkinningTest, SseLoopsMatchTheScalarBlendOnRandomWeights)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f), unit(0.0f, 1.0f);
    std::vector<D3DXMATRIX> skin(kSkinPaletteSlots);
    for (D3DXMATRIX& m : skin)
        m = RandomAffine(random);

    for (UINT stride : {64u, 80u}) {
        const UINT count = 101;
        std::vector<BYTE> records(count * stride);
        std::vector<SkinSourceTangent> tangents(count);
        for (UINT i = 0; i < count; ++i) {
            SkinSourceVertex r{};
            for (int c = 0; c < 3; ++c) {
                r.m_Position[c] = value(random);
                r.m_Normal[c] = value(random);
                tangents[i].m_Tangent[c] = value(random);
                tangents[i].m_Binormal[c] = value(random);
            }
            r.m_Position[3] = 1.0f;
            r.m_InfluenceCount = 1 + random() % 4;
            float sum = 0.0f;
            for (UINT k = 0; k < 4; ++k) {
                r.m_Indices[k] = k < r.m_InfluenceCount ? BYTE(random() % kSkinPaletteSlots) : kNoBone;
                r.m_Weights[k] = k < r.m_InfluenceCount ? 0.05f + unit(random) : 0.0f;
                sum += r.m_Weights[k];
            }
            for (float& w : r.m_Weights)
                w /= sum;
            r.m_TexCoord0[0] = unit(random);
            r.m_TexCoord0[1] = unit(random);
            std::memcpy(records.data() + i * stride, &r, sizeof(r));
            if (stride == 80)
                for (int f = 0; f < 4; ++f) {
                    const float t = unit(random);
                    std::memcpy(records.data() + i * stride + 64 + 4 * f, &t, 4);
                }
        }
        const UINT floats = stride == 80 ? 12 : 8;
        const UINT destStride = floats * 4 + 4;  // a byte tail the loops must leave alone
        std::vector<BYTE> dest(count * destStride, 0xAB), plain(count * destStride, 0xAB);
        std::vector<float> frames(count * 8), expectedFrames(count * 8), expected(count * floats);
        SkeletalSkinning::SkinVerticesWithTangents(count, records.data(), stride, tangents.data(),
                                                               dest.data(), destStride,
                                                               reinterpret_cast<BYTE*>(frames.data()), skin.data());
        SkeletalSkinning::SkinVertices(count, records.data(), stride, plain.data(), destStride,
                                                   skin.data());
        ReferenceSkin(count, records.data(), stride, tangents.data(), expected.data(), floats, expectedFrames.data(),
                      skin.data());
        for (UINT i = 0; i < count; ++i) {
            float got[12];
            std::memcpy(got, dest.data() + i * destStride, floats * 4);
            for (UINT f = 0; f < floats; ++f) {
                const float want = expected[i * floats + f];
                EXPECT_NEAR(got[f], want, 1e-5f * std::max(1.0f, std::fabs(want))) << "vertex " << i << " float " << f;
            }
            EXPECT_EQ(0, std::memcmp(dest.data() + i * destStride, plain.data() + i * destStride, floats * 4));
            EXPECT_EQ(dest[i * destStride + floats * 4], 0xAB);
            for (int f = 0; f < 8; ++f)
                EXPECT_NEAR(frames[i * 8 + f], expectedFrames[i * 8 + f],
                            1e-5f * std::max(1.0f, std::fabs(expectedFrames[i * 8 + f])));
        }
    }
}

TEST(SkinningTest, TwoInfluencesDivideThePositionButNotTheNormal)
{
    // Weights (0.5, 0.25, 0) on slots 3 and 7: slot 3 of the record gets the
    // remaining 0.25 but names no bone, so the used weights add up to 0.75.
    MeshSkinVertex skinVertex{{0.5f, 0.25f, 0.0f}, {3, 7, kNoBone, kNoBone}};
    const float vertex[8] = {1, 2, 3, 0, 1, 0, 0.25f, 0.75f};
    std::vector<BYTE> vertices(sizeof(vertex));
    std::memcpy(vertices.data(), vertex, sizeof(vertex));
    std::vector<BYTE> records;
    std::vector<SkinSourceTangent> tangents;
    const UINT stride = BuildSkinSourceRecords(&records, &tangents, vertices, 0x112, {skinVertex}, nullptr,
                                               IdentityMatrix());
    ASSERT_EQ(stride, 64u);
    SkinSourceVertex record;
    std::memcpy(&record, records.data(), sizeof(record));
    EXPECT_EQ(record.m_InfluenceCount, 2u);
    EXPECT_NEAR(record.m_Weights[3], 0.25f, 1e-6f);

    std::vector<D3DXMATRIX> skin(kSkinPaletteSlots, IdentityMatrix());
    skin[3] = TranslationMatrix(4, 0, 0);
    D3DXMatrixScaling(&skin[7], 2, 2, 2);
    float out[8];
    SkeletalSkinning::SkinVertices(1, records.data(), stride, reinterpret_cast<BYTE*>(out), 32,
                                               skin.data());
    // (0.5 (p + (4,0,0)) + 0.25 (2p)) / 0.75
    EXPECT_NEAR(out[0], (0.5f * 5 + 0.25f * 2) / 0.75f, 1e-5f);
    EXPECT_NEAR(out[1], (0.5f * 2 + 0.25f * 4) / 0.75f, 1e-5f);
    EXPECT_NEAR(out[4], 0.5f + 0.25f * 2, 1e-5f);  // normal: not divided
    EXPECT_EQ(out[6], 0.25f);
}

TEST(SkinningTest, LayoutsAndPaletteSlots)
{
    const Skinning::FvfLayout twoSets(0x212);
    EXPECT_EQ(twoSets.m_Stride, 40u);
    EXPECT_EQ(twoSets.m_TexCoordOffsets[1], 32u);
    const Skinning::FvfLayout mixed(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2 | (3u << 16));
    EXPECT_EQ(mixed.m_TexCoordFloats[0], 1u);
    EXPECT_EQ(mixed.m_TexCoordOffsets[1], 32u);

    CFakeMeshNode first("Hip"), second("Knee");
    first.m_World = TranslationMatrix(1, 0, 0);
    auto modifier = std::make_unique<SkeletalSkinning>();
    LogCapture log;
    modifier->AddBone(&first, BYTE(300));
    modifier->AddBone(&second, BYTE(300));
    modifier->AddBone(&second, 255);
    EXPECT_EQ(modifier->GetSlotsInUse(), 45);
    EXPECT_NE(log.Text().find("Error: bone Knee with index 44 is already present!\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Error: bone Knee has index 255"), std::string::npos);
    first.m_World = TranslationMatrix(1, 5, 0);
    modifier->UpdateSkinMatrices();
    EXPECT_FLOAT_EQ(modifier->GetSkinMatrices()[44]._42, 5.0f);
    EXPECT_FLOAT_EQ(modifier->GetSkinMatrices()[44]._41, 0.0f);
    EXPECT_FLOAT_EQ(modifier->GetSkinMatrices()[10]._11, 1.0f);  // a free slot stays identity
}

namespace {


// A geometry object as the skinning sees it.
class FakeSkinnedObject : public ISkinnedObject
{
public:
    const IMeshNode& GetSkinNode() const override { return m_Node; }
    std::vector<Mesh*> GetSkinMeshes() const override { return m_Meshes; }
    void SetWorldMatrix(const D3DXMATRIX& world) override { m_Node.m_World = world; }
    bool IsTransformFrozen() const override { return m_bFrozen; }
    void InvalidateTransform() override
    {
        m_bFrozen = false;
        ++m_Invalidations;
    }
    void HideBone(const IMeshNode& bone) override { m_Hidden.push_back(bone.GetName()); }

    CFakeMeshNode m_Node{"Statue"};
    std::vector<Mesh*> m_Meshes;
    bool m_bFrozen = false;
    int m_Invalidations = 0;
    std::vector<std::string> m_Hidden;
};

// A skinned package vertex with two texture sets (56 bytes).
struct TwoSetSkinnedVertex
{
    float x, y, z;
    float w0, w1, w2;
    BYTE bones[4];
    float nx, ny, nz;
    float u0, v0, u1, v1;
};
constexpr DWORD kTwoSetSkinnedFvf = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX2;

class SkinnedMeshTest : public ManagedBufferTest
{
protected:
    void SetUp() override
    {
        ManagedBufferTest::SetUp();
        m_Scene.AddNode(m_Arm);
        m_Scene.AddNode(m_Leg);
        m_Object.m_Node.m_World = TranslationMatrix(0, 0, 2);
    }
    void TearDown() override
    {
        SkeletalSkinning::SetSkinningEnabled(true);
        ManagedBufferTest::TearDown();
    }
    // Three vertices that follow palette slot 0 alone.
    Mesh* Build(std::vector<MeshBone> bones, UINT index = 0)
    {
        MeshTest::SourceData data;
        data.fvf = MeshTest::kSkinnedFvf;
        data.SetVertices(std::vector<MeshTest::SkinnedVertex>{{0, 0, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 0, 0},
                                                              {1, 0, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 1, 0},
                                                              {0, 1, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 0, 1}});
        data.SetIndices({0, 1, 2}, 2);
        data.bones = std::move(bones);
        return Keep(data, index);
    }
    Mesh* BuildTwoSets(UINT index = 0)
    {
        MeshTest::SourceData data;
        data.fvf = kTwoSetSkinnedFvf;
        data.SetVertices(std::vector<TwoSetSkinnedVertex>{
            {0, 0, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 0.1f, 0.2f, 0.3f, 0.4f},
            {1, 0, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 0.5f, 0.6f, 0.7f, 0.8f},
            {0, 1, 0, 1, 0, 0, {0, 255, 255, 255}, 0, 0, 1, 0.9f, 1.0f, 1.1f, 1.2f}});
        data.SetIndices({0, 1, 2}, 2);
        data.bones = {{"Arm", 0}};
        return Keep(data, index);
    }
    Mesh* Keep(const MeshTest::SourceData& data, UINT index)
    {
        m_Meshes.push_back(std::make_unique<Mesh>(data.Source(), &m_Scene, &m_Object.m_Node, index, false));
        m_Object.m_Meshes.push_back(m_Meshes.back().get());
        return m_Meshes.back().get();
    }
    static std::vector<float> Floats(const Mesh& mesh, UINT vertex)
    {
        const BYTE* data = mesh.GetManagedVertexBuffer()->GetData() + std::size_t(vertex) * mesh.GetStride();
        std::vector<float> out(mesh.GetStride() / 4);
        std::memcpy(out.data(), data, mesh.GetStride());
        return out;
    }

    CFakeMeshScene m_Scene;
    FakeSkinnedObject m_Object;
    CFakeMeshNode m_Arm{"Arm"};
    CFakeMeshNode m_Leg{"Leg"};
    CManualClock m_Clock;
    std::vector<std::unique_ptr<Mesh>> m_Meshes;
};

} // namespace

TEST_F(SkinnedMeshTest, SetupAndSkinMoveVerticesWithTheBoneInWorldSpace)
{
    Mesh* skinned = Build({{"Arm", 0}, {"Ghost", 1}});
    Build({}, 1);
    SkeletalSkinning modifier;
    LogCapture log;
    modifier.Setup(m_Object, m_Scene);
    EXPECT_NE(log.Text().find("Error: mesh 1 of object Statue doesn't contain bones!\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Error: can't find bone object Ghost\n"), std::string::npos);
    ASSERT_EQ(modifier.GetMeshStates().size(), 1u);
    EXPECT_FALSE(modifier.NeedsSetup(m_Object.m_Meshes));

    m_Arm.m_World = TranslationMatrix(0, 5, 0);
    modifier.Skin();
    const std::vector<float> second = Floats(*skinned, 1);
    EXPECT_FLOAT_EQ(second[0], 1.0f);
    EXPECT_FLOAT_EQ(second[1], 5.0f);
    EXPECT_FLOAT_EQ(second[2], 2.0f);  // world space: the owner's offset is in
    EXPECT_FLOAT_EQ(second[5], 1.0f);
    EXPECT_FLOAT_EQ(second[6], 1.0f);

    // Another mesh in the place of the one set up means a new set-up.
    std::swap(m_Object.m_Meshes[0], m_Object.m_Meshes[1]);
    EXPECT_TRUE(modifier.NeedsSetup(m_Object.m_Meshes));
}

// Skinning runs only when the modifier's clock moved on; the world matrix
// goes to identity at every enabled step.
TEST_F(SkinnedMeshTest, ApplySkinsOnlyWhenTimePassed)
{
    Mesh* mesh = Build({{"Arm", 0}});
    SkeletalSkinning modifier(&m_Clock);
    const std::vector<float> bindPose = Floats(*mesh, 1);

    modifier.Apply(m_Object, m_Scene);  // set-up; no time has passed
    EXPECT_TRUE(modifier.IsSetupDone());
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m_Object.m_Node.m_World));
    EXPECT_EQ(Floats(*mesh, 1), bindPose);

    m_Arm.m_World = TranslationMatrix(0, 5, 0);
    m_Object.m_Node.m_World = TranslationMatrix(9, 9, 9);
    modifier.Apply(m_Object, m_Scene);
    EXPECT_EQ(Floats(*mesh, 1), bindPose) << "no time passed, no rewrite";
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m_Object.m_Node.m_World));

    m_Clock.m_Time = 1.0 / 30.0;
    modifier.Apply(m_Object, m_Scene);
    std::vector<float> skinned = Floats(*mesh, 1);
    EXPECT_FLOAT_EQ(skinned[0], 1.0f);
    EXPECT_FLOAT_EQ(skinned[1], 5.0f);
    EXPECT_FLOAT_EQ(skinned[2], 2.0f);

    m_Arm.m_World = TranslationMatrix(0, 7, 0);
    m_Object.m_bFrozen = true;
    modifier.Apply(m_Object, m_Scene);
    EXPECT_EQ(Floats(*mesh, 1), skinned) << "the timer restarted at the last pass";
    EXPECT_EQ(m_Object.m_Invalidations, 1);
    EXPECT_FALSE(m_Object.m_bFrozen);

    m_Clock.m_Time = 2.0 / 30.0;
    modifier.Apply(m_Object, m_Scene);
    EXPECT_FLOAT_EQ(Floats(*mesh, 1)[1], 7.0f);
}

// Disabled, the modifier still sets up (bones hidden, layouts converted)
// and then leaves the object alone; the process-wide switch stops even that.
TEST_F(SkinnedMeshTest, DisabledModifierAndSwitchedOffSkinning)
{
    Mesh* mesh = BuildTwoSets();
    const D3DXMATRIX placed = m_Object.m_Node.m_World;

    SkeletalSkinning::SetSkinningEnabled(false);
    SkeletalSkinning off(&m_Clock);
    m_Clock.m_Time = 1.0;
    off.Apply(m_Object, m_Scene);
    EXPECT_FALSE(off.IsSetupDone());
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));
    EXPECT_TRUE(m_Object.m_Hidden.empty());
    SkeletalSkinning::SetSkinningEnabled(true);

    SkeletalSkinning disabled(&m_Clock);
    disabled.SetEnabled(false);
    m_Arm.m_World = TranslationMatrix(0, 5, 0);
    m_Clock.m_Time = 2.0;
    const std::vector<BYTE> before = mesh->GetVertexData();
    disabled.Apply(m_Object, m_Scene);
    EXPECT_TRUE(disabled.IsSetupDone());
    EXPECT_EQ(mesh->GetFVF(), Skinning::kSkinnedThreeSetFvf);
    EXPECT_EQ(m_Object.m_Hidden, std::vector<std::string>{"Arm"});
    EXPECT_EQ(std::memcmp(&m_Object.m_Node.m_World, &placed, sizeof placed), 0);
    EXPECT_FLOAT_EQ(Floats(*mesh, 1)[1], 0.0f) << "not skinned";
}

// A two-set mesh takes the three-set layout: 48 bytes a vertex in a buffer of
// its own, sets 0 and 1 kept, set 2 zero, and all 48 bytes skinned.
TEST_F(SkinnedMeshTest, TwoSetMeshTakesTheThreeSetLayout)
{
    Mesh* mesh = BuildTwoSets();
    SkeletalSkinning modifier(&m_Clock);
    modifier.Apply(m_Object, m_Scene);
    EXPECT_EQ(mesh->GetFVF(), 0x312u);
    EXPECT_EQ(mesh->GetStride(), 48u);
    const ManagedVertexBufferPtr& buffer = mesh->GetManagedVertexBuffer();
    EXPECT_EQ(buffer->GetName(), "Statuemesh00_skeletal");
    EXPECT_EQ(buffer->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(buffer->GetFormat(), 0x312u);
    ASSERT_EQ(mesh->GetVertexData().size(), 3u * 48);
    EXPECT_EQ(std::memcmp(mesh->GetVertexData().data(), buffer->GetData(), 3 * 48), 0);
    const std::vector<float> converted = Floats(*mesh, 2);
    EXPECT_EQ(std::vector<float>(converted.begin() + 6, converted.end()),
              (std::vector<float>{0.9f, 1.0f, 1.1f, 1.2f, 0.0f, 0.0f}));
    ASSERT_EQ(modifier.GetMeshStates().size(), 1u);
    EXPECT_EQ(modifier.GetMeshStates()[0].m_RecordStride, 80u);

    // Garbage in set 2 shows that the pass writes the whole 48 bytes.
    BYTE* data = buffer->Lock(true);
    const float junk[2] = {7.0f, 7.0f};
    std::memcpy(data + 2 * 48 + 40, junk, sizeof junk);
    m_Arm.m_World = TranslationMatrix(0, 5, 0);
    m_Clock.m_Time = 0.5;
    modifier.Apply(m_Object, m_Scene);
    const std::vector<float> skinned = Floats(*mesh, 2);
    const std::vector<float> expected = {0, 6, 2, 0, 0, 1, 0.9f, 1.0f, 1.1f, 1.2f, 0, 0};
    ASSERT_EQ(skinned.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(skinned[i], expected[i], 1e-5f) << "float " << i;
}

// Bones are bound by the first mesh's list: a geometry bone is hidden, a
// second bone on an occupied slot is refused, slot 255 does not exist.
TEST_F(SkinnedMeshTest, PaletteFromTheFirstMeshsBones)
{
    CFakeMeshNode spare{"Spare"};
    m_Scene.AddNode(spare);
    Build({{"Arm", BYTE(300)}, {"Leg", BYTE(300 & 0xFF)}, {"Spare", 255}, {"Lost", 3}});
    Build({{"Leg", 9}}, 1);  // the second mesh's list is not read
    SkeletalSkinning modifier(&m_Clock);
    LogCapture log;
    modifier.Apply(m_Object, m_Scene);
    EXPECT_EQ(modifier.GetBone(44), &m_Arm);
    EXPECT_EQ(modifier.GetBone(9), nullptr);
    EXPECT_EQ(modifier.GetSlotsInUse(), 45);
    EXPECT_NE(log.Text().find("Error: bone Leg with index 44 is already present!\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Error: bone Spare has index 255"), std::string::npos);
    EXPECT_NE(log.Text().find("Error: can't find bone object Lost\n"), std::string::npos);
    EXPECT_EQ(m_Object.m_Hidden, (std::vector<std::string>{"Arm", "Leg", "Spare"}));
}

TEST(SkinningTest, ServedLayouts)
{
    const struct
    {
        DWORD fvf;
        bool served;
    } cases[] = {
        {0x112, true},
        {0x212, true},
        {0x312, true},
        {0x212 | (1u << 18), true},              // two sets, set 1 of three floats: copied in part
        {0x412 | (2u << 22), true},              // set 3 (four floats) is not written
        {0x212 | (3u << 18), false},             // set 1 of one float
        {0x312 | (1u << 18), false},             // set 1 of three floats is written in place
        {0x112 | (3u << 16), false},             // set 0 of one float
        {0x152, false},                          // vertex colour between normal and sets
        {0x102, false},                          // no normal
        {0x012, false},                          // no texture set
        {D3DFVF_XYZRHW | 0x110, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Skinning::IsSkinnableLayout(c.fvf), c.served) << std::hex << c.fvf;
}

} // namespace skeletal_skinning_test
