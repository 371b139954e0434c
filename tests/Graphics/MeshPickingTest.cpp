#include "Graphics/CollisionNode.h"
#include "Graphics/Mesh.h"
#include "Graphics/MeshOpsFixture.h"
#include "Graphics/TriBoxOverlap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace mesh_picking_test {

using namespace TestSupport;
using namespace MeshTest;

namespace {

class MeshPickingTest : public MeshOpsFixture
{
};

// Triangles given by their corners (nine floats each), unshared vertices.
SourceData Triangles(const std::vector<std::array<float, 9>>& list)
{
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (const auto& t : list)
        for (int k = 0; k < 3; ++k) {
            indices.push_back(std::uint32_t(vertices.size()));
            vertices.push_back({t[k * 3], t[k * 3 + 1], t[k * 3 + 2], 0, 0, 1, 0, 0});
        }
    SourceData data;
    data.SetVertices(vertices);
    data.SetIndices(indices, 2);
    return data;
}

// A square of two triangles in the plane z = at, spanning -1..1.
std::vector<std::array<float, 9>> Square(float z)
{
    return {{-1, -1, z, 1, -1, z, -1, 1, z}, {1, -1, z, 1, 1, z, -1, 1, z}};
}

} // namespace

TEST(IntersectRayTriangleTest, EdgesBehindAndParallel)
{
    const D3DXVECTOR3 a(-1, -1, 0), b(1, -1, 0), c(-1, 1, 0), d(1, 1, 0);
    const D3DXVECTOR3 down(0, 0, -1);
    D3DXVECTOR3 hit;
    float t = 0.0f;
    // Through the diagonal b-c shared by both triangles of a square.
    EXPECT_TRUE(IntersectRayTriangle(&hit, a, b, c, D3DXVECTOR3(0, 0, 5), down));
    EXPECT_TRUE(IntersectRayTriangle(&hit, b, d, c, D3DXVECTOR3(0, 0, 5), down));
    // Behind the origin: reported, with a negative parameter.
    EXPECT_TRUE(IntersectRayTriangle(&hit, a, b, c, D3DXVECTOR3(-0.5f, -0.5f, -2), down, &t));
    EXPECT_FLOAT_EQ(t, -2.0f);
    EXPECT_FLOAT_EQ(hit.z, 0.0f);
    // Parallel to the plane.
    EXPECT_FALSE(IntersectRayTriangle(&hit, a, b, c, D3DXVECTOR3(-0.5f, -0.5f, 0), D3DXVECTOR3(1, 0, 0)));
}

TEST_F(MeshPickingTest, NearestHitInFrontOfTheOriginWithAndWithoutTree)
{
    auto layers = Square(1.0f);
    for (const auto& t : Square(3.0f))
        layers.push_back(t);
    auto mesh = Build(Triangles(layers));
    const D3DXMATRIX world = TranslationMatrix(0, 0, 10);
    struct Case
    {
        float startZ;
        bool hit;
        float hitZ;
    };
    const Case cases[] = {{0.0f, true, 11.0f}, {12.0f, true, 13.0f}, {14.0f, false, 0.0f}};
    for (bool tree : {false, true}) {
        if (tree)
            mesh->BuildCollisionTree();
        for (const Case& c : cases) {
            D3DXVECTOR3 hit(7, 7, 7);
            UINT face = 99;
            const bool found = mesh->IntersectRay(&hit, &face, D3DXVECTOR3(0.25f, -0.5f, c.startZ),
                                                  D3DXVECTOR3(0, 0, 1), world);
            EXPECT_EQ(found, c.hit) << c.startZ << " tree " << tree;
            if (c.hit) {
                EXPECT_FLOAT_EQ(hit.z, c.hitZ);
                EXPECT_EQ(face, c.hitZ < 12.0f ? 0u : 2u);
            } else {
                EXPECT_EQ(face, 99u);
                EXPECT_EQ(hit.x, 7.0f);
            }
        }
    }
}

TEST_F(MeshPickingTest, TreeAnswersLikeBruteForceOnARandomMesh)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f), offset(-0.8f, 0.8f);
    std::vector<std::array<float, 9>> list;
    for (int i = 0; i < 300; ++i) {
        const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        list.push_back({x, y, z, x + offset(random), y + offset(random), z + offset(random), x + offset(random),
                        y + offset(random), z + offset(random)});
    }
    auto brute = Build(Triangles(list));
    auto tree = Build(Triangles(list));
    tree->BuildCollisionTree();
    ASSERT_FALSE(tree->GetCollisionTree().IsEmpty());

    D3DXMATRIX scale, world;
    D3DXMatrixScaling(&scale, 2.0f, 0.5f, 1.5f);
    const D3DXMATRIX move = TranslationMatrix(1, -2, 3);
    D3DXMatrixMultiply(&world, &scale, &move);
    int hits = 0;
    for (int r = 0; r < 400; ++r) {
        const D3DXVECTOR3 origin(coordinate(random) * 3, coordinate(random), coordinate(random) * 3);
        D3DXVECTOR3 target(coordinate(random), coordinate(random), coordinate(random));
        D3DXVec3TransformCoord(&target, &target, &world);
        const D3DXVECTOR3 direction = target - origin;
        D3DXVECTOR3 a, b;
        UINT faceA = 0, faceB = 0;
        const bool hitA = brute->IntersectRay(&a, &faceA, origin, direction, world);
        const bool hitB = tree->IntersectRay(&b, &faceB, origin, direction, world);
        ASSERT_EQ(hitA, hitB) << r;
        if (hitA) {
            ++hits;
            const D3DXVECTOR3 gap = a - b;
            EXPECT_LT(D3DXVec3Length(&gap), 1e-3f) << r;
        }
    }
    EXPECT_GT(hits, 50);
}

TEST_F(MeshPickingTest, TreeShape)
{
    auto single = Build(Triangles({{0, 0, 0, 1, 0, 0, 0, 1, 0}}));
    single->BuildCollisionTree();
    EXPECT_EQ(single->GetCollisionTree().m_Triangles.size(), 1u);
    EXPECT_TRUE(single->GetCollisionTree().m_Children.empty());

    // Many triangles inside one small cell split down to the depth limit.
    std::vector<std::array<float, 9>> crowd(4, {0.01f, 0.01f, 0.01f, 0.02f, 0.01f, 0.01f, 0.01f, 0.02f, 0.01f});
    crowd.push_back({-10, -10, -10, -9, -10, -10, -10, -9, -10});
    auto dense = Build(Triangles(crowd));
    dense->BuildCollisionTree();
    EXPECT_EQ(dense->GetCollisionTree().GetDepth(), CollisionNode::kMaxDepth);
}

// The tree keeps a triangle in a cube exactly when the triangle-cube test,
// run in the cube's unit space, says they touch; a triangle that only passes
// the cube's corner (its bounding box overlaps the cube) is not kept.
TEST(CollisionNodeTest, TouchesCubeAgreesWithTheTriangleCubeTest)
{
    struct Case
    {
        D3DXVECTOR3 a, b, c, centre;
        float size;
        bool touches;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0}, 1.0f, true},              // inside
        {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}, {0, 0, 0}, 1.0f, true},                 // cube inside the triangle
        {{3, 3, 3}, {4, 3, 3}, {3, 4, 3}, {0, 0, 0}, 1.0f, false},                   // far away
        {{2.5f, 0.5f, 0}, {0.5f, 2.5f, 0}, {2.5f, 2.5f, 0}, {0, 0, 0}, 2.0f, false},              // past the corner
        {{12.5f, 10.5f, 10}, {10.5f, 12.5f, 10}, {12.5f, 12.5f, 10}, {10, 10, 10}, 2.0f, false},  // the same, moved
        {{10.5f, 10, 10}, {10, 10.5f, 10}, {12, 12, 10}, {10, 10, 10}, 2.0f, true},  // reaches in
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 0.0f, false},                   // a cube of no size
    };
    for (const Case& t : cases) {
        EXPECT_EQ(CollisionNode::TouchesCube(t.a, t.b, t.c, t.centre, t.size), t.touches)
            << "triangle at " << t.a.x << "," << t.a.y << "," << t.a.z << " size " << t.size;
        if (t.size > 0.0f) {
            const bool unitAnswer = TriangleCubeTest((t.a - t.centre) / t.size, (t.b - t.centre) / t.size,
                                                     (t.c - t.centre) / t.size) == 0;
            EXPECT_EQ(unitAnswer, t.touches);
        }
    }

    // A triangle beside the root's cube corner is left out of the tree.
    std::vector<CollisionNode::Triangle> triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 1}};
    const std::vector<D3DXVECTOR3> positions = {{0, 0, 0},  {0.4f, 0, 0}, {0, 0.4f, 0},
                                                {2.5f, 0.5f, 0}, {0.5f, 2.5f, 0}, {2.5f, 2.5f, 0}};
    const CollisionNode root = CollisionNode::Build(2.0f, {0, 0, 0}, triangles, positions, 0);
    ASSERT_EQ(root.m_Triangles.size(), 1u);
    EXPECT_EQ(root.m_Triangles[0].m_Face, 0u);
}

// One cube holding a triangle behind the origin and one in front: only the
// one in front is a hit, though the one behind is crossed nearer on the line.
TEST(CollisionNodeTest, ACubeIgnoresTrianglesBehindTheOrigin)
{
    std::vector<CollisionNode::Triangle> triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 1}};
    const std::vector<D3DXVECTOR3> positions = {{-1, -1, -0.5f}, {1, -1, -0.5f}, {-1, 1, -0.5f},
                                                {-1, -1, 0.5f},  {1, -1, 0.5f},  {-1, 1, 0.5f}};
    const CollisionNode leaf = CollisionNode::Build(4.0f, {0, 0, 0}, triangles, positions, CollisionNode::kMaxDepth);
    ASSERT_EQ(leaf.m_Triangles.size(), 2u);
    ASSERT_TRUE(leaf.m_Children.empty());
    D3DXVECTOR3 hit(7, 7, 7);
    float t = -7.0f;
    UINT face = 99;
    ASSERT_TRUE(leaf.IntersectRay({-0.5f, -0.5f, 0}, {0, 0, 1}, positions, &hit, &t, &face));
    EXPECT_EQ(face, 1u);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(hit.z, 0.5f);
    // Looking the other way, the other one.
    ASSERT_TRUE(leaf.IntersectRay({-0.5f, -0.5f, 0}, {0, 0, -1}, positions, &hit, &t, &face));
    EXPECT_EQ(face, 0u);
    EXPECT_FLOAT_EQ(hit.z, -0.5f);
}

TEST(SortTrianglesTest, FarFirstAndNearFirst)
{
    // Vertices on the x axis; the eye at the origin, so distance = x.
    const float positions[] = {5, 0, 0, 1, 0, 0, 3, 0, 0};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool farFirst : {true, false}) {
        std::uint16_t faces[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
        SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), identity, farFirst,
                                reinterpret_cast<const BYTE*>(positions), 3, 12, faces, 3, 2);
        const std::uint16_t expected = farFirst ? 0 : 1;
        EXPECT_EQ(faces[0], expected);
        EXPECT_EQ(faces[3], 2);
        EXPECT_EQ(faces[6], farFirst ? 1 : 0);
        EXPECT_EQ(faces[1], faces[0]);
    }
}

TEST_F(MeshPickingTest, SortTrianglesReordersOnlyTheIndexBuffer)
{
    auto mesh = Build(Triangles({{0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 0, 9, 1, 0, 9, 0, 1, 9}}));
    const std::vector<std::uint32_t> before = mesh->GetIndexData();
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 0), TranslationMatrix(0, 0, 0), true);
    std::uint16_t first = 0;
    std::memcpy(&first, mesh->GetManagedIndexBuffer()->GetData(), 2);
    EXPECT_EQ(first, 3);  // the far face's first corner
    EXPECT_EQ(mesh->GetIndexData(), before);
}

namespace {

struct RecordedLines : IMeshDebugLines
{
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& colour) override
    {
        m_Lines.push_back({from, to, colour});
    }
    struct Line
    {
        D3DXVECTOR3 from, to;
        D3DXVECTOR4 colour;
    };
    std::vector<Line> m_Lines;
};

} // namespace

TEST_F(MeshPickingTest, DebugDrawingsOfNormalsFramesAndTree)
{
    auto mesh = Build(Cube());
    m_Device.BeginScene();
    RecordedLines plain;
    mesh->RenderDebugNormals(&m_Device, &plain);
    ASSERT_EQ(plain.m_Lines.size(), 24u);
    for (const auto& line : plain.m_Lines) {
        EXPECT_EQ(line.colour, D3DXVECTOR4(1, 0, 0, 1));
        const D3DXVECTOR3 span = line.to - line.from;
        EXPECT_NEAR(D3DXVec3Length(&span), Mesh::GetDebugNormalLength(), 1e-6f);
    }

    mesh->EnsureTangentFrames();
    RecordedLines framed;
    mesh->RenderDebugNormals(&m_Device, &framed);
    EXPECT_EQ(framed.m_Lines.size(), 72u);
    EXPECT_EQ(framed.m_Lines[1].colour, D3DXVECTOR4(0, 1, 0, 1));
    EXPECT_EQ(framed.m_Lines[2].colour, D3DXVECTOR4(0, 0, 1, 1));
    m_Device.EndScene();

    auto single = Build(Triangles({{0, 0, 0, 1, 0, 0, 0, 1, 0}}));
    single->BuildCollisionTree();
    RecordedLines cubes;
    single->RenderCollisionTree(IdentityMatrix(), &cubes);
    EXPECT_EQ(cubes.m_Lines.size(), 12u);
}

namespace {

struct BoneNode : CFakeMeshNode
{
    using CFakeMeshNode::CFakeMeshNode;
    std::vector<D3DXVECTOR3> GetChildLocalPositions() const override { return m_Children; }
    std::vector<D3DXVECTOR3> m_Children;
};

} // namespace

// A bone's box starts as a small cube around its origin and grows to reach
// its children, in the bone's own space; bones the scene lacks get none.
TEST_F(MeshPickingTest, BoneBoxesReachToTheChildren)
{
    BoneNode arm("Arm");
    D3DXMATRIX turn, move;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    D3DXMatrixTranslation(&move, 5, 0, 0);
    D3DXMatrixMultiply(&arm.m_World, &turn, &move);
    arm.m_Children = {D3DXVECTOR3(2, 0, 0)};
    m_Scene.AddNode(arm);
    SourceData data;
    data.fvf = kSkinnedFvf;
    // The mesh box is 2 wide on its smallest axis: the start cube is 0.2 wide.
    data.SetVertices(std::vector<SkinnedVertex>{{-1, -1, -1, 1, 0, 0, {0, 1, 255, 255}, 0, 0, 1, 0, 0},
                                                {1, 1, 1, 1, 0, 0, {0, 1, 255, 255}, 0, 0, 1, 1, 0},
                                                {-1, 1, 1, 1, 0, 0, {0, 1, 255, 255}, 0, 0, 1, 0, 1}});
    data.SetIndices({0, 1, 2}, 2);
    data.bones = {{"Arm", 0}, {"Ghost", 1}};
    auto mesh = Build(data);
    RecordedLines lines;
    mesh->RenderBoneBoxes(&lines);
    ASSERT_EQ(lines.m_Lines.size(), 12u);
    D3DXVECTOR3 low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (const auto& line : lines.m_Lines) {
        for (const D3DXVECTOR3& p : {line.from, line.to}) {
            D3DXVec3Minimize(&low, &low, &p);
            D3DXVec3Maximize(&high, &high, &p);
        }
        EXPECT_EQ(line.colour, D3DXVECTOR4(1, 1, 1, 1));
    }
    // Local x -0.1..2 turned onto world y, placed at x = 5.
    EXPECT_NEAR(low.x, 4.9f, 1e-5f);
    EXPECT_NEAR(high.x, 5.1f, 1e-5f);
    EXPECT_NEAR(low.y, -0.1f, 1e-5f);
    EXPECT_NEAR(high.y, 2.0f, 1e-5f);
    EXPECT_NEAR(high.z, 0.1f, 1e-5f);
}

} // namespace mesh_picking_test
