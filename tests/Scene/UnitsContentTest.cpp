// The generated units package and its walk grid against what the unit script,
// the animation events and the walk grid reader look up in them: the people
// with their skeletons, skins and clip frames, the hats, the points of
// interest and the walk surface.
#include "Scene/SceneFixture.h"
#include "Scene/ScenePackageReader.h"
#include "Graphics/Mesh.h"
#include "Scene/AnimationController.h"
#include "Scene/GeomObject.h"
#include "Utils/Timer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include "TestPaths.h"

namespace SceneTest::units_content_test {
namespace {

const std::filesystem::path kScene = std::filesystem::path(BC_BINARY_DIR) / "generated" / "scene";

const std::vector<std::string> kPeople = {"Unit_f01", "Unit_f02", "Unit_f03", "Unit_f04", "Unit_m01", "Unit_m02",
                                          "Unit_m03", "Unit_k01", "Unit_k02", "Unit_k03", "Unit_k04"};

const char* const kBones[] = {"_Bip01", "_Bip01 Pelvis", "_Bip01 Spine", "_Bip01 Neck", "_Bip01 Head",
                              "_Bip01 L Clavicle", "_Bip01 L UpperArm", "_Bip01 L Forearm", "_Bip01 L Hand",
                              "_Bip01 R Clavicle", "_Bip01 R UpperArm", "_Bip01 R Forearm", "_Bip01 R Hand",
                              "_Bip01 L Thigh", "_Bip01 L Calf", "_Bip01 L Foot",
                              "_Bip01 R Thigh", "_Bip01 R Calf", "_Bip01 R Foot"};

bool IsKid(const std::string& base)
{
    return base.rfind("Unit_k01", 0) == 0 || base.rfind("Unit_k04", 0) == 0;
}

// Milliseconds of a frame at 30 frames a second, as the package keys them.
int Ms(int frame)
{
    return int(std::lround(double(frame) * 1000.0 / 30.0));
}

const ScenePack::Scene& Units()
{
    static std::unique_ptr<ScenePack::Scene> scene = [] {
        std::string bytes = TestSupport::TempDir::Read(kScene / "units.sss");
        ScenePackageParse parse = ParseScenePackageBytes(bytes.data(), bytes.size(), "units.sss");
        EXPECT_TRUE(parse.m_bComplete);
        return std::move(parse.m_pMessage);
    }();
    return *scene;
}

const ScenePack::GeomObject* Find(const std::string& name)
{
    for (const auto& g : Units().geomobject())
        if (g.object().name() == name)
            return &g;
    return nullptr;
}

bool HasMaterial(const std::string& name)
{
    for (const auto& m : Units().material())
        if (m.name() == name)
            return true;
    return false;
}

using Mat = std::array<float, 16>;

Mat Mul(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[std::size_t(i * 4 + j)] += a[std::size_t(i * 4 + k)] * b[std::size_t(k * 4 + j)];
    return r;
}

// The object's local matrix at a time, blended element by element between
// the neighbouring keys as the engine plays them.
Mat LocalAt(const ScenePack::GeomObject& g, int ms)
{
    const auto& frames = g.object().matrixframe();
    auto values = [](const ScenePack::MatrixFrame& f) {
        Mat m{};
        for (int i = 0; i < 16; ++i)
            m[std::size_t(i)] = f.matrix().values(i);
        return m;
    };
    if (ms <= frames.Get(0).time())
        return values(frames.Get(0));
    for (int i = 1; i < frames.size(); ++i)
        if (ms <= frames.Get(i).time()) {
            Mat a = values(frames.Get(i - 1)), b = values(frames.Get(i));
            float u = float(ms - frames.Get(i - 1).time()) / float(frames.Get(i).time() - frames.Get(i - 1).time());
            for (std::size_t k = 0; k < 16; ++k)
                a[k] = a[k] * (1.0f - u) + b[k] * u;
            return a;
        }
    return values(frames.Get(frames.size() - 1));
}

Mat WorldAt(const std::string& name, int ms)
{
    const ScenePack::GeomObject* g = Find(name);
    EXPECT_NE(g, nullptr) << name;
    if (!g)
        return {};
    Mat m = LocalAt(*g, ms);
    if (g->object().has_parentname() && !g->object().parentname().empty())
        m = Mul(m, WorldAt(g->object().parentname(), ms));
    return m;
}

// A bone's pose relative to the person's model dummy (no placement).
std::array<float, 3> JointAt(const std::string& base, const char* bone, int frame)
{
    Mat m = LocalAt(*Find(base + bone), Ms(frame));
    for (const ScenePack::GeomObject* g = Find(Find(base + bone)->object().parentname());
         g && g->object().name() != base + "_Dummy01"; g = Find(g->object().parentname()))
        m = Mul(m, LocalAt(*g, Ms(frame)));
    return {m[12], m[13], m[14]};
}

float MaxDifference(const Mat& a, const Mat& b)
{
    float d = 0.0f;
    for (std::size_t k = 0; k < 16; ++k)
        d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

std::vector<std::array<float, 3>> Positions(const ScenePack::Mesh& mesh)
{
    std::size_t stride = mesh.vertices().size() / std::size_t(mesh.numvertices());
    std::vector<std::array<float, 3>> out(std::size_t(mesh.numvertices()));
    for (std::size_t i = 0; i < out.size(); ++i)
        std::memcpy(out[i].data(), mesh.vertices().data() + i * stride, 12);
    return out;
}

// -- Loading ------------------------------------------------------------------

std::string ProblemLines(const std::string& log)
{
    std::istringstream lines(log);
    std::string line, problems;
    while (std::getline(lines, line))
        if (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos ||
            line.find("FAILED") != std::string::npos || line.find("SCENE:") != std::string::npos)
            problems += line + "\n";
    return problems;
}

class UnitsSceneTest : public SceneFixture
{
};

TEST_F(UnitsSceneTest, LoadsWithEveryPersonBoundToItsSkeleton)
{
    TestSupport::LogCapture log;
    m_Files.Add("units.sss", TestSupport::TempDir::Read(kScene / "units.sss"));
    ASSERT_GT(m_pScene->ParseSceneFile("units.sss"), 0);
    m_pScene->Load("units.sss", nullptr);
    EXPECT_EQ(ProblemLines(log.Text()), "");

    GeomObject* walk = m_pScene->GetGeomObject("Unit_walk01");
    ASSERT_NE(walk, nullptr);
    EXPECT_GE(walk->GetNumMeshes(), 2u);
    for (const std::string& base : kPeople) {
        GeomObject* body = m_pScene->GetGeomObject(base);
        ASSERT_NE(body, nullptr) << base;
        ASSERT_NE(body->GetParent(), nullptr) << base;
        EXPECT_EQ(body->GetParent()->GetName(), base + "_Dummy01");
        ASSERT_EQ(body->GetNumMeshes(), 1u) << base;
        Mesh* mesh = body->GetMesh(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetSkinData().size(), std::size_t(mesh->GetVertexCount())) << base;
        ASSERT_EQ(mesh->GetBoneCount(), std::size(kBones)) << base;
        for (UINT i = 0; i < mesh->GetBoneCount(); ++i) {
            EXPECT_EQ(mesh->GetBoneIndex(i), i) << base;
            EXPECT_NE(m_pScene->FindObject(mesh->GetBone(i).m_Name, kObjectTypeAny), nullptr)
                << base << ": no bone object " << mesh->GetBone(i).m_Name;
        }
        Object* hand = m_pScene->FindObject(base + "_Bip01 R Hand", kObjectTypeAny);
        ASSERT_NE(hand, nullptr) << base;
        // The events at frames 81 and 152 need the hand's clip to run past them.
        EXPECT_GT(hand->GetAnimationTimeEnd(), std::uint32_t(Ms(152))) << base;
        EXPECT_GT(hand->GetFrameCount(), 2u) << base;
    }
}

TEST_F(UnitsSceneTest, KnockClipRaisesTheHandAndTheSkinGoesWithIt)
{
    // A person played as the unit script plays them: the clip table on the
    // root bone and the mesh, started for the whole skeleton.
    GetGlobalTimer()->SetTime(0.0f);
    m_Files.Add("units.sss", TestSupport::TempDir::Read(kScene / "units.sss"));
    m_pScene->Load("units.sss", nullptr);
    GeomObject* body = m_pScene->GetGeomObject("Unit_m01");
    Object* hand = m_pScene->FindObject("Unit_m01_Bip01 R Hand", kObjectTypeAny);
    ASSERT_TRUE(body && hand);
    m_pScene->GetRoot()->UpdateTransforms();
    const D3DXMATRIX rest = hand->GetWorldMatrix();
    Mesh* mesh = body->GetMesh(0);
    ASSERT_NE(mesh, nullptr);

    TestSupport::LogCapture log;
    AnimationController controller;
    controller.AddSkeletalAnimation("Stand", 75, 79, m_pScene.get(), "Unit_m01_Bip01", "Unit_m01");
    controller.AddSkeletalAnimation("Knock", 151, 201, m_pScene.get(), "Unit_m01_Bip01", "Unit_m01");
    ASSERT_EQ(controller.GetSkeletons().size(), 1u);
    ASSERT_TRUE(controller.Start("Knock", 1, 0.0f, true, false));
    GetGlobalTimer()->SetTime(25.0f / 30.0f);   // frame 176, the forearm up
    m_pScene->GetRoot()->UpdateTransforms();
    const D3DXMATRIX& raised = hand->GetWorldMatrix();
    EXPECT_GT(raised._43 - rest._43, 40.0f) << "the hand is not raised";
    EXPECT_LT(raised._42 - rest._42, -20.0f) << "the hand is not in front";
    EXPECT_EQ(ProblemLines(log.Text()), "");
    GetGlobalTimer()->SetTime(0.0f);
}

// -- Names and kinds ------------------------------------------------------------

TEST(UnitsContent, EveryPersonHasItsParts)
{
    for (const std::string& base : kPeople) {
        SCOPED_TRACE(base);
        const ScenePack::GeomObject* dummy = Find(base + "_Dummy01");
        ASSERT_NE(dummy, nullptr);
        EXPECT_EQ(dummy->meshframe_size(), 0);
        const ScenePack::GeomObject* body = Find(base);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->object().parentname(), base + "_Dummy01");
        ASSERT_EQ(body->meshframe_size(), 1);
        ASSERT_EQ(body->meshframe(0).mesh_size(), 1);
        const ScenePack::Mesh& mesh = body->meshframe(0).mesh(0);
        EXPECT_TRUE(HasMaterial(mesh.materialname()));
        ASSERT_EQ(mesh.bone_size(), int(std::size(kBones)));
        for (int i = 0; i < mesh.bone_size(); ++i) {
            EXPECT_EQ(mesh.bone(i).name(), base + kBones[i]);
            EXPECT_EQ(mesh.bone(i).index(), i);
            EXPECT_NE(Find(mesh.bone(i).name()), nullptr) << mesh.bone(i).name();
        }
        EXPECT_EQ(Find(base + "_Bip01")->object().parentname(), base + "_Dummy01");
        // The model stands at the origin, so the skin's rest pose is also its
        // world pose; the unit script places people on the walk surface.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(dummy->object().matrixframe(0).matrix().values(i), i % 5 == 0 ? 1.0f : 0.0f);
        // Rest pose facing -Y: the boots reach forward from the ankles, and
        // the right hand is on +X.
        float top = 0.0f, feetY = 0.0f;
        int feet = 0;
        for (const auto& p : Positions(mesh))
            top = std::max(top, p[2]);
        for (const auto& p : Positions(mesh))
            if (p[2] < 0.04f * top) {
                feetY += p[1];
                ++feet;
            }
        ASSERT_GT(feet, 0);
        EXPECT_LT(feetY / float(feet), -0.01f * top) << "the feet point backwards";
        EXPECT_GT(JointAt(base, "_Bip01 R Hand", 0)[0], 0.0f);
        EXPECT_TRUE(TestSupport::TextPattern("Unit_[mfk][0-9]{2,4}_Bip01 R Hand").Matches(base + "_Bip01 R Hand"));

        // The carrier holds the two skins of the clones, which exist with
        // their textures.
        const ScenePack::GeomObject* carrier = Find(base + "_mat01");
        ASSERT_NE(carrier, nullptr);
        std::set<std::string> carried;
        for (const auto& m : carrier->meshframe(0).mesh())
            carried.insert(m.materialname());
        EXPECT_EQ(carried, (std::set<std::string>{base + " 02", base + " 03"}));
        for (const char* skin : {" 02", " 03"})
            EXPECT_TRUE(HasMaterial(base + skin)) << skin;
    }
}

TEST(UnitsContent, HatsPointsOfInterestAndWalkSurfaceExist)
{
    for (const char* hat : {"Unit_hat01", "Unit_hat02"}) {
        const ScenePack::GeomObject* g = Find(hat);
        ASSERT_NE(g, nullptr) << hat;
        EXPECT_GT(g->meshframe(0).mesh_size(), 0) << hat;
        EXPECT_TRUE(HasMaterial(std::string(hat) + " 02")) << hat;
        ASSERT_NE(Find(std::string(hat) + "_mat01"), nullptr) << hat;
        // Worn on a head, so clones of the wearer carry their own copy.
        EXPECT_NE(g->object().parentname().find("_Bip01 Head"), std::string::npos) << hat;
    }
    for (const char* name : {"LookAtDummy_01", "LookAtDummy_02", "LookAtDummy_03", "LookAtDummy_04"}) {
        const ScenePack::GeomObject* g = Find(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(g->meshframe_size(), 0) << name;
    }
    const ScenePack::GeomObject* walk = Find("Unit_walk01");
    ASSERT_NE(walk, nullptr);
    EXPECT_GE(walk->meshframe(0).mesh_size(), 2);
    // The product hides it with everything below it: nothing else may hang there.
    for (const auto& g : Units().geomobject())
        EXPECT_NE(g.object().parentname(), "Unit_walk01") << g.object().name();
    // Doors and their dummies belong to the town package only.
    EXPECT_EQ(Find("Door01"), nullptr);
    EXPECT_EQ(Find("Out_Dummy01"), nullptr);
}

// -- Clips ---------------------------------------------------------------------

TEST(UnitsContent, EveryBoneKeysTheWholeClipTable)
{
    for (const std::string& base : kPeople)
        for (const char* bone : kBones) {
            const ScenePack::GeomObject* g = Find(base + bone);
            ASSERT_NE(g, nullptr) << base << bone;
            const auto& frames = g->object().matrixframe();
            ASSERT_GE(frames.size(), 2) << base << bone;
            // Frame 0 and 1 make the engine's step one thirtieth of a second.
            EXPECT_EQ(frames.Get(0).time(), 0);
            EXPECT_EQ(frames.Get(1).time(), 33);
            EXPECT_EQ(frames.Get(frames.size() - 1).time(), Ms(396)) << base << bone;
            EXPECT_EQ(g->object().animtimeend(), Ms(396));
        }
}

TEST(UnitsContent, LoopsCloseAndOtherClipsStartAndEndAtRest)
{
    struct Range
    {
        const char* clip;
        int start, end;
        bool kids, adults;
        bool fromRest;   // starts and ends in the rest pose (frame 0)
    };
    const Range ranges[] = {
        {"Look1", 0, 36, true, true, true},     {"Look2", 37, 73, true, true, true},
        {"Stand", 74, 79, true, false, true},   {"Stand", 75, 79, false, true, true},
        {"Open", 80, 150, true, true, true},    {"Knock", 151, 201, true, true, true},
        {"Talk1", 202, 242, true, true, true},  {"Talk2", 243, 293, true, true, true},
        {"Talk3", 294, 354, true, true, true},  {"Walk", 355, 379, true, false, false},
        {"Walk", 355, 391, false, true, false}, {"Run", 380, 396, true, false, false},
    };
    for (const std::string& base : kPeople)
        for (const Range& r : ranges) {
            if (IsKid(base) ? !r.kids : !r.adults)
                continue;
            for (const char* bone : kBones) {
                const ScenePack::GeomObject& g = *Find(base + bone);
                Mat a = LocalAt(g, Ms(r.start)), b = LocalAt(g, Ms(r.end));
                EXPECT_LT(MaxDifference(a, b), 0.02f) << base << bone << " " << r.clip << " does not close";
                if (r.fromRest) {
                    EXPECT_LT(MaxDifference(a, LocalAt(g, 0)), 0.02f) << base << bone << " " << r.clip;
                }
            }
        }
}

TEST(UnitsContent, ClipsMoveTheLimbsTheyAreAbout)
{
    // Person faces -Y with Z up; the right hand is on +X.
    for (const std::string& base : kPeople) {
        SCOPED_TRACE(base);
        auto rest = JointAt(base, "_Bip01 R Hand", 0);
        auto key = JointAt(base, "_Bip01 R Hand", 100);     // turning the key
        auto knock = JointAt(base, "_Bip01 R Hand", 176);   // knocking
        float height = JointAt(base, "_Bip01 Head", 0)[2];
        EXPECT_GT(rest[0], 0.0f) << "the right hand is on the person's right";
        EXPECT_LT(key[1], rest[1] - 0.15f * height) << "the hand reaches forward to the lock";
        EXPECT_GT(key[2], rest[2] + 0.1f * height);
        EXPECT_LT(knock[1], rest[1] - 0.15f * height) << "the hand knocks in front";
        EXPECT_GT(knock[2], rest[2] + 0.25f * height) << "the knocking hand is raised";
        // Walking swings the feet: half a cycle apart they lead in turn.
        auto footA = JointAt(base, "_Bip01 L Foot", 355 + (IsKid(base) ? 6 : 9));
        auto footB = JointAt(base, "_Bip01 L Foot", 355 + (IsKid(base) ? 18 : 27));
        EXPECT_GT(std::fabs(footA[1] - footB[1]), 0.12f * height) << "the stride is too short";
    }
}

TEST(UnitsContent, StridesMatchTheTunedSpeeds)
{
    // A planted foot travels back under the body by one step, the distance
    // the body moves in half a cycle at the speed the walk is played at
    // (the shipped tuning's original speeds), or the foot would slide.
    struct Gait
    {
        const char* who;
        int start, end;
        float speed;
    };
    const Gait gaits[] = {
        {"Unit_f01", 355, 391, 130.0f}, {"Unit_f04", 355, 391, 130.0f}, {"Unit_m02", 355, 391, 140.0f},
        {"Unit_k02", 355, 391, 110.0f}, {"Unit_k01", 355, 379, 110.0f}, {"Unit_k04", 380, 396, 300.0f},
    };
    for (const Gait& g : gaits) {
        float lo = 1e9f, hi = -1e9f;
        for (int frame = g.start; frame <= g.end; ++frame) {
            float y = JointAt(g.who, "_Bip01 L Foot", frame)[1];
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        float step = g.speed * float(g.end - g.start) / 30.0f * 0.5f;
        EXPECT_NEAR(hi - lo, step, 0.25f * step) << g.who << " frames " << g.start << "-" << g.end;
    }
}

// The mesh skinned on the processor as the engine does it: each vertex
// through the inverse of its bones' rest (frame 0) placement and their
// placement at the frame, blended by its weights.
struct SkinnedVertex
{
    std::array<float, 3> p;
    std::array<float, 4> w;
    std::array<std::uint8_t, 4> bones;
};

std::vector<SkinnedVertex> SkinOf(const ScenePack::Mesh& mesh)
{
    std::size_t stride = mesh.vertices().size() / std::size_t(mesh.numvertices());
    std::vector<SkinnedVertex> out(std::size_t(mesh.numvertices()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* v = mesh.vertices().data() + i * stride;
        std::memcpy(out[i].p.data(), v, 12);
        std::memcpy(out[i].w.data(), v + 12, 12);
        out[i].w[3] = 1.0f - out[i].w[0] - out[i].w[1] - out[i].w[2];
        std::memcpy(out[i].bones.data(), v + 24, 4);
    }
    return out;
}

Mat InverseRigid(const Mat& m)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[std::size_t(i * 4 + j)] = m[std::size_t(j * 4 + i)];
    for (int j = 0; j < 3; ++j)
        r[std::size_t(12 + j)] = -(m[12] * r[std::size_t(j)] + m[13] * r[std::size_t(4 + j)] + m[14] * r[std::size_t(8 + j)]);
    r[15] = 1.0f;
    return r;
}

std::array<float, 3> Transform(const Mat& m, const std::array<float, 3>& p)
{
    return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
            p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
}

TEST(UnitsContent, SkinFollowsTheBonesItIsWeightedTo)
{
    for (const std::string& base : kPeople) {
        SCOPED_TRACE(base);
        const ScenePack::Mesh& mesh = Find(base)->meshframe(0).mesh(0);
        std::vector<SkinnedVertex> skin = SkinOf(mesh);
        const int frame = 176;   // knocking, right forearm raised
        std::vector<Mat> palette;
        for (const char* bone : kBones)
            palette.push_back(Mul(InverseRigid(WorldAt(base + bone, 0)), WorldAt(base + bone, Ms(frame))));
        Mat dummy = WorldAt(base + "_Dummy01", 0), toModel = InverseRigid(dummy);
        float height = 0.0f;
        for (const auto& v : skin)
            height = std::max(height, v.p[2]);
        auto hand = Transform(toModel, {WorldAt(base + "_Bip01 R Hand", Ms(frame))[12],
                                        WorldAt(base + "_Bip01 R Hand", Ms(frame))[13],
                                        WorldAt(base + "_Bip01 R Hand", Ms(frame))[14]});
        int handVertices = 0;
        for (const SkinnedVertex& v : skin) {
            float total = 0.0f;
            std::array<float, 3> out{};
            // The mesh object sits at its dummy, so its vertices start there.
            auto start = Transform(dummy, v.p);
            for (int k = 0; k < 4; ++k) {
                if (v.bones[std::size_t(k)] == 255)
                    continue;
                ASSERT_LT(v.bones[std::size_t(k)], std::size(kBones));
                total += v.w[std::size_t(k)];
                auto q = Transform(palette[v.bones[std::size_t(k)]], start);
                for (int c = 0; c < 3; ++c)
                    out[std::size_t(c)] += q[std::size_t(c)] * v.w[std::size_t(k)];
            }
            EXPECT_NEAR(total, 1.0f, 1e-3f);
            auto local = Transform(toModel, out);
            EXPECT_GT(local[2], -0.1f * height);
            EXPECT_LT(local[2], 1.1f * height);
            if (v.bones[0] == 12 && v.w[0] > 0.8f) {   // the glove, mostly on the hand
                ++handVertices;
                float d = std::hypot(local[0] - hand[0], local[1] - hand[1], local[2] - hand[2]);
                EXPECT_LT(d, 0.1f * height) << "a glove vertex left the hand";
            }
        }
        EXPECT_GT(handVertices, 0);
    }
}

// -- Walk grid -------------------------------------------------------------------

struct Grid
{
    std::uint32_t format = 0, version = 0, hash[3] = {};
    float extent[2] = {}, origin[2] = {};
    std::int32_t cells[2] = {};
    std::map<std::pair<int, int>, float> nodes;   // (row, column) -> z
};

// Reads by the file's rules: a 52-byte header, then 20-byte records to the
// end; an incomplete last record and records outside the grid are ignored.
bool ReadGrid(const std::string& bytes, Grid& g)
{
    if (bytes.size() < 52)
        return false;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    g.format = u32(0);
    g.version = u32(4);
    for (int k = 0; k < 3; ++k)
        g.hash[k] = u32(8 + 4 * std::size_t(k));
    g.extent[0] = f32(20);
    g.extent[1] = f32(24);
    g.origin[0] = f32(36);
    g.origin[1] = f32(40);
    g.cells[0] = std::int32_t(u32(44));
    g.cells[1] = std::int32_t(u32(48));
    for (std::size_t at = 52; at + 20 <= bytes.size(); at += 20) {
        int row = std::int32_t(u32(at)), col = std::int32_t(u32(at + 4));
        if (row < 0 || col < 0 || row > g.cells[1] || col > g.cells[0])
            continue;
        if (!g.nodes.emplace(std::make_pair(row, col), f32(at + 16)).second)
            return false;
    }
    return (bytes.size() - 52) % 20 == 0;
}

const ScenePack::Scene& Town();

// The town's doorsteps ("Out_Dummy<nn>", where people stand to knock) in
// the world, by name.
std::map<std::string, std::array<float, 3>> DoorSteps()
{
    std::map<std::string, std::array<float, 3>> steps;
    const auto& objects = Town().geomobject();
    for (const auto& g : objects) {
        if (g.object().name().rfind("Out_Dummy", 0) != 0)
            continue;
        // Door dummies may hang under their houses; walk up to the world.
        Mat m = LocalAt(g, 0);
        std::string parent = g.object().parentname();
        while (!parent.empty()) {
            const ScenePack::GeomObject* up = nullptr;
            for (const auto& h : objects)
                if (h.object().name() == parent)
                    up = &h;
            if (!up)
                break;
            m = Mul(m, LocalAt(*up, 0));
            parent = up->object().parentname();
        }
        steps[g.object().name()] = {m[12], m[13], m[14]};
    }
    return steps;
}

TEST(UnitsContent, WalkGridReadsAndLiesOnTheWalkSurface)
{
    Grid grid;
    ASSERT_TRUE(ReadGrid(TestSupport::TempDir::Read(kScene / "Unit_walk01.bin"), grid));
    EXPECT_EQ(grid.format, 0u);
    EXPECT_EQ(grid.version, 1u);
    for (std::uint32_t lane : grid.hash)
        EXPECT_EQ(lane, 0u) << "a surface of two or more meshes hashes to zero";
    EXPECT_EQ(grid.cells[0], 200);
    EXPECT_EQ(grid.cells[1], 200);
    EXPECT_GT(grid.nodes.size(), 2000u);

    // Triangles of the surface, in world space (the object sits at the origin).
    const ScenePack::GeomObject* walk = Find("Unit_walk01");
    ASSERT_NE(walk, nullptr);
    std::vector<std::array<std::array<float, 3>, 3>> tris;
    for (const auto& mesh : walk->meshframe(0).mesh()) {
        auto p = Positions(mesh);
        std::vector<std::uint16_t> idx(std::size_t(mesh.numindices()));
        std::memcpy(idx.data(), mesh.indices().data(), idx.size() * 2);
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
            tris.push_back({p[idx[i]], p[idx[i + 1]], p[idx[i + 2]]});
    }
    auto heightUnder = [&](float x, float y) {
        float best = NAN;
        for (const auto& t : tris) {
            const auto &a = t[0], &b = t[1], &c = t[2];
            if (x < std::min({a[0], b[0], c[0]}) - 1 || x > std::max({a[0], b[0], c[0]}) + 1 ||
                y < std::min({a[1], b[1], c[1]}) - 1 || y > std::max({a[1], b[1], c[1]}) + 1)
                continue;
            float d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
            if (std::fabs(d) < 1e-9f)
                continue;
            float l0 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
            float l1 = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
            float l2 = 1.0f - l0 - l1;
            if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f)
                continue;
            float z = l0 * a[2] + l1 * b[2] + l2 * c[2];
            if (std::isnan(best) || z > best)
                best = z;
        }
        return best;
    };
    float cx = grid.extent[0] / float(grid.cells[0]), cy = grid.extent[1] / float(grid.cells[1]);
    int checked = 0;
    for (const auto& [slot, z] : grid.nodes) {
        if (++checked % 5 != 0)
            continue;   // a fifth of the nodes is plenty
        float x = grid.origin[0] + float(slot.second) * cx, y = grid.origin[1] + float(slot.first) * cy;
        float h = heightUnder(x, y);
        ASSERT_FALSE(std::isnan(h)) << "node off the surface at row " << slot.first << ", column " << slot.second;
        EXPECT_NEAR(z, h, 1.0f) << "row " << slot.first << ", column " << slot.second;
    }

    // People pass within each point of interest's distance somewhere.
    const std::pair<const char*, float> points[] = {
        {"LookAtDummy_01", 10000.0f}, {"LookAtDummy_02", 65000.0f}, {"LookAtDummy_03", 17000.0f},
        {"LookAtDummy_04", 12000.0f}};
    for (const auto& [name, distance] : points) {
        Mat m = WorldAt(name, 0);
        float nearest = 1e30f;
        for (const auto& [slot, z] : grid.nodes) {
            float dx = grid.origin[0] + float(slot.second) * cx - m[12];
            float dy = grid.origin[1] + float(slot.first) * cy - m[13];
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + (z - m[14]) * (z - m[14])));
        }
        EXPECT_LT(nearest, distance * 0.8f) << name;
    }

    // The surface's corners are the grid's points (within the few
    // centimetres each quad reaches past its cell), so no way across it is
    // narrower than the grid can see.
    for (const auto& mesh : walk->meshframe(0).mesh())
        for (const auto& p : Positions(mesh)) {
            float c = (p[0] - grid.origin[0]) / cx, r = (p[1] - grid.origin[1]) / cy;
            ASSERT_NEAR(c, std::round(c), 0.05f) << "vertex between grid columns";
            ASSERT_NEAR(r, std::round(r), 0.05f) << "vertex between grid rows";
            EXPECT_TRUE(grid.nodes.count({int(std::lround(r)), int(std::lround(c))}))
                << "no node at the corner " << p[0] << ", " << p[1];
        }

    // One piece: people sent anywhere can get there (the engine links each
    // node to its eight neighbours).
    std::set<std::pair<int, int>> seen{grid.nodes.begin()->first};
    std::vector<std::pair<int, int>> stack{grid.nodes.begin()->first};
    while (!stack.empty()) {
        auto [r, c] = stack.back();
        stack.pop_back();
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (grid.nodes.count({r + dr, c + dc}) && seen.insert({r + dr, c + dc}).second)
                    stack.push_back({r + dr, c + dc});
    }
    EXPECT_GT(double(seen.size()), 0.97 * double(grid.nodes.size())) << "the walk grid falls apart";

    // Every door of the town can be reached: a node stands near its outer dummy.
    const std::map<std::string, std::array<float, 3>> doors = DoorSteps();
    for (const auto& [name, m] : doors) {
        float nearest = 1e30f;
        for (const auto& [slot, z] : grid.nodes) {
            float dx = grid.origin[0] + float(slot.second) * cx - m[0];
            float dy = grid.origin[1] + float(slot.first) * cy - m[1];
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
        }
        EXPECT_LT(nearest, 300.0f) << name << " is off the walk grid at " << m[0] << ", " << m[1];
    }
    EXPECT_EQ(doors.size(), 20u);
}

// Middles of the walk surface's triangles, at a person's middle height.
std::vector<std::array<float, 3>> WalkMiddles()
{
    std::vector<std::array<float, 3>> walk;
    const ScenePack::GeomObject* surface = Find("Unit_walk01");
    if (!surface)
        return walk;
    for (const auto& mesh : surface->meshframe(0).mesh()) {
        std::vector<std::array<float, 3>> p = Positions(mesh);
        const auto* idx = reinterpret_cast<const std::uint16_t*>(mesh.indices().data());
        for (int i = 0; i + 2 < mesh.numindices(); i += 3) {
            std::array<float, 3> c{};
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                    c[std::size_t(a)] += p[idx[i + k]][std::size_t(a)] / 3.0f;
            c[2] += 90.0f;
            walk.push_back(c);
        }
    }
    return walk;
}

// The share of the walk inside a camera's view and nearer than `nearby`
// (scene units) along it, averaged over a dozen moments of its flight.
// `aspect` widens the view to a picture of that shape (0: the projection's own).
float WalkShareNearby(const ScenePack::Camera& camera, const std::vector<std::array<float, 3>>& walk, float nearby,
                      float aspect = 0.0f)
{
    const auto& object = camera.object();
    // Half-widths of the view per unit of depth, from the projection.
    const float sy = 1.0f / camera.projectionmatrix().values(5);
    const float sx = aspect > 0.0f ? sy * aspect : 1.0f / camera.projectionmatrix().values(0);
    std::size_t seen = 0, looked = 0;
    for (int f = 0; f < object.matrixframe_size(); f += std::max(1, object.matrixframe_size() / 12)) {
        const auto& m = object.matrixframe(f).matrix();
        // Rows: right, up, back (the camera looks along its negative local Z), eye.
        const std::array<float, 3> right{m.values(0), m.values(1), m.values(2)},
            up{m.values(4), m.values(5), m.values(6)}, ahead{-m.values(8), -m.values(9), -m.values(10)},
            eye{m.values(12), m.values(13), m.values(14)};
        for (const auto& p : walk) {
            const std::array<float, 3> d{p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            auto dot = [&](const std::array<float, 3>& v) { return d[0] * v[0] + d[1] * v[1] + d[2] * v[2]; };
            const float z = dot(ahead);
            if (z > 0.0f && z < nearby && std::fabs(dot(right)) < z * sx && std::fabs(dot(up)) < z * sy)
                ++seen;
        }
        looked += walk.size();
    }
    return looked ? float(seen) / float(looked) : 0.0f;
}

const ScenePack::Scene& Town()
{
    static std::unique_ptr<ScenePack::Scene> scene = [] {
        std::string bytes = TestSupport::TempDir::Read(kScene / "brindlecourt.SSS");
        ScenePackageParse parse = ParseScenePackageBytes(bytes.data(), bytes.size(), "brindlecourt.SSS");
        EXPECT_TRUE(parse.m_bComplete);
        return std::move(parse.m_pMessage);
    }();
    return *scene;
}

// The selector cameras that show a street or a square, where people are expected.
const std::set<std::string> kStreetShots = {"Camera05_22", "Camera05_27", "Camera05_30", "Camera05_32",
                                            "Camera05_35", "Camera05_39", "Camera06_21", "Camera06_24",
                                            "Camera06_31", "Camera03_30", "Camera03_38", "Camera02_36"};

// The square cameras look where people walk: people go to places picked at
// random over the walk surface, so the share of the surface a camera sees
// close enough to make a person out is the share of the time it shows one.
TEST(UnitsContent, TheSquareCamerasSeeTheWalkNearby)
{
    const std::vector<std::array<float, 3>> walk = WalkMiddles();
    ASSERT_FALSE(walk.empty());
    const float kNearby = 6000.0f;   // 60 m
    float sum = 0.0f;
    int cameras = 0;
    for (const auto& camera : Town().camera()) {
        if (camera.object().name().rfind("Camera05_", 0) != 0)
            continue;
        ++cameras;
        const float share = WalkShareNearby(camera, walk, kNearby);
        sum += share;
        // With a few dozen people about, every square shot meets someone now and then.
        EXPECT_GT(share, 0.02f) << camera.object().name() << " sees " << share * 100.0f << " % of the walk nearby";
    }
    ASSERT_GT(cameras, 0);
    EXPECT_GT(sum / float(cameras), 0.048f) << "the square cameras see on average " << sum / float(cameras) * 100.0f
                                           << " % of the walk nearby";
}

// At the highest quality the street and square shots show people clearly:
// with the shipped number of people placed at random over the walk, at
// least half of those shots expect one or more within 30 m (where a person
// stands a fourteenth of the picture high) while they are shown, in a wide
// (16:9) picture as most monitors draw them; a third at the very least is
// what the picture needs, and chance takes some of the rest.
TEST(UnitsContent, HalfOfTheStreetAndSquareShotsShowSomeoneClearly)
{
    const std::vector<std::array<float, 3>> walk = WalkMiddles();
    ASSERT_FALSE(walk.empty());
    // The people at quality 4, as the control file ships them.
    std::ifstream control(std::filesystem::path(BC_SOURCE_DIR) / "resources" / "Tuning" / "ControlFile.txt");
    std::string line;
    float people = 0.0f;
    while (std::getline(control, line))
        if (line.rfind("Units.People.NumPeople_5 ", 0) == 0)
            people = std::stof(line.substr(25));
    ASSERT_GT(people, 0.0f);

    const std::set<std::string>& shots = kStreetShots;
    std::size_t showing = 0, found = 0;
    std::ostringstream report;
    for (const auto& camera : Town().camera()) {
        if (!shots.count(camera.object().name()))
            continue;
        ++found;
        const float expected = people * WalkShareNearby(camera, walk, 3000.0f, 16.0f / 9.0f);
        if (expected >= 1.0f)
            ++showing;
        report << " " << camera.object().name() << " " << expected;
    }
    EXPECT_EQ(found, shots.size());
    EXPECT_GE(showing * 2, shots.size()) << "people expected within 30 m:" << report.str();
}

// People who visit a door walk up to it, stand knocking there for seconds
// and come out of another: the doors that open are on the houses whose
// doorsteps the street and square shots see, near enough to make the
// visitor out (30 m), at least for part of their flight.
TEST(UnitsContent, TheStreetAndSquareShotsWatchTheDoorsThatOpen)
{
    const std::map<std::string, std::array<float, 3>> doors = DoorSteps();
    ASSERT_EQ(doors.size(), 20u);
    std::size_t watched = 0;
    std::ostringstream report;
    for (const auto& [name, step] : doors) {
        const std::vector<std::array<float, 3>> visitor = {{step[0], step[1], step[2] + 90.0f}};
        float longest = 0.0f;
        for (const auto& camera : Town().camera())
            if (kStreetShots.count(camera.object().name()))
                longest = std::max(longest, WalkShareNearby(camera, visitor, 3000.0f, 16.0f / 9.0f));
        if (longest > 0.0f)
            ++watched;
        report << " " << name << " " << longest;
    }
    EXPECT_GE(watched * 5, doors.size() * 2) << "share of a street or square shot that sees each doorstep:"
                                             << report.str();
}

} // namespace
} // namespace SceneTest::units_content_test
