// The water surface copy: positions in world space, the rest of each vertex
// as it was, 16-bit indices, one draw; bad sources leave it empty.
#include "Graphics/Mesh.h"
#include "SpecialEffects/WaterSurfaceObject.h"
#include "Scene/GeomObjectFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace water_surface_object_test {

using namespace SceneTest;
using namespace ScenePackWriter;

namespace {

// Vertex positions are read straight from the copy's vertex buffer.
class WaterSurfaceObjectTest : public GeomObjectFixture
{
protected:
    D3DXVECTOR3 BufferPosition(const WaterSurfaceObject& surface, UINT vertex)
    {
        D3DXVECTOR3 p;
        // The position is the first 12 bytes of each vertex, one stride apart.
        std::memcpy(&p, surface.GetVertexBuffer()->LockVertices(false) + vertex * surface.GetStride(), sizeof(p));
        return p;
    }
};

// Rotated a quarter turn about z, scaled by 2 and lifted: nothing like the identity.
Matrix Placed()
{
    // With D3DX row layout, x maps to (0, 2, 0), y maps to (-2, 0, 0) and z is doubled. Elements
    // 12 to 14 hold the translation (10, -4, 3).
    Matrix m = Identity();
    m[0] = 0;
    m[1] = 2;
    m[4] = -2;
    m[5] = 0;
    m[10] = 2;
    m[12] = 10;
    m[13] = -4;
    m[14] = 3;
    return m;
}

} // namespace

TEST_F(WaterSurfaceObjectTest, TheCopyHoldsTheTransformedMeshPositionsAndDrawsInOneCall)
{
    AddMaterial("Water");
    ObjectPtr water = BuildBoxes("Water01", {BoxMesh("Water", 1.0f, {}, true)}, Placed());
    Mesh* mesh = water->GetMesh(0);
    ASSERT_NE(mesh, nullptr);

    WaterSurfaceObject surface;
    ASSERT_EQ(surface.Create(water.get()), S_OK);
    EXPECT_EQ(surface.GetFVF(), mesh->GetFVF());
    EXPECT_EQ(surface.GetVertexCount(), mesh->GetVertexCount());
    EXPECT_EQ(surface.GetTriangleCount(), mesh->GetFaceCount());
    const D3DXVECTOR3 position = surface.GetPosition();
    // The surface position is the object's translation: z = 3 and x = 10 from Placed.
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_FLOAT_EQ(position.x, 10.0f);

    const D3DXMATRIX& world = water->GetWorldMatrix();
    for (UINT i = 0; i < mesh->GetVertexCount(); ++i)
    {
        D3DXVECTOR3 local, expected;
        std::memcpy(&local, mesh->GetVertexData().data() + i * mesh->GetStride(), sizeof(local));
        // The expected position is the mesh's local position run through the object's world
        // matrix, the same transform the copy must apply.
        D3DXVec3TransformCoord(&expected, &local, &world);
        const D3DXVECTOR3 actual = BufferPosition(surface, i);
        EXPECT_NEAR(actual.x, expected.x, 1e-5f);
        EXPECT_NEAR(actual.y, expected.y, 1e-5f);
        EXPECT_NEAR(actual.z, expected.z, 1e-5f);
        // Everything behind the position (normal, texture set) is copied as it is.
        EXPECT_EQ(std::memcmp(surface.GetVertexBuffer()->LockVertices(false) + i * surface.GetStride() + 12,
                              mesh->GetVertexData().data() + i * mesh->GetStride() + 12, mesh->GetStride() - 12),
                  0);
    }
    // Indices are read in pairs of bytes, since the copy's index buffer is 16-bit.
    const BYTE* indices = surface.GetIndexBuffer()->LockIndices(false);
    for (UINT i = 0; i < mesh->GetIndexCount(); ++i)
    {
        std::uint16_t index = 0;
        std::memcpy(&index, indices + i * 2, 2);
        EXPECT_EQ(index, mesh->GetIndex(i));
    }
    EXPECT_EQ(surface.GetVertexBuffer()->GetName(), "WaterSurfaceObject_Vertices");
    EXPECT_EQ(surface.GetIndexBuffer()->GetFormat(), D3DFMT_INDEX16);

    // Only the calls made by this Render are counted.
    m_Device.ClearCalls();
    surface.Render();
    const std::vector<std::string> draws = m_Device.CallTexts("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The face count must appear in the text of the single draw call.
    EXPECT_NE(draws[0].find(std::to_string(mesh->GetFaceCount())), std::string::npos) << draws[0];
    EXPECT_EQ(m_Device.CallTexts("SetStreamSource").size(), 1u);
}

TEST_F(WaterSurfaceObjectTest, ASecondCreateReplacesBothBuffers)
{
    AddMaterial("Water");
    ObjectPtr first = BuildBoxes("Water01", {BoxMesh("Water")});
    ObjectPtr second = BuildBoxes("Water02", {BoxMesh("Water", 1.0f, {}, true)}, Placed());
    WaterSurfaceObject surface;
    ASSERT_EQ(surface.Create(first.get()), S_OK);
    // Weak pointers are used so that holding them does not keep the old buffers alive.
    std::weak_ptr<CManagedVertexBuffer> oldVertices = surface.GetVertexBuffer();
    std::weak_ptr<CManagedIndexBuffer> oldIndices = surface.GetIndexBuffer();
    ASSERT_EQ(surface.Create(second.get()), S_OK);
    // Both expire, so the second Create dropped the only owners of the first buffers.
    EXPECT_TRUE(oldVertices.expired());
    EXPECT_TRUE(oldIndices.expired());
    EXPECT_EQ(surface.GetFVF(), second->GetMesh(0)->GetFVF());
    // The y of -4 comes from the translation in Placed.
    EXPECT_FLOAT_EQ(surface.GetPosition().y, -4.0f);

    // After Release, Render has no buffers and draws nothing.
    surface.Release();
    m_Device.ClearCalls();
    surface.Render();
    EXPECT_TRUE(m_Device.CallTexts("DrawIndexedPrimitive").empty());
}

TEST_F(WaterSurfaceObjectTest, AnObjectWithoutAMeshOrADeviceLeavesTheSurfaceEmpty)
{
    TestSupport::LogCapture log;
    ObjectPtr empty = Build(m_Writer.AddGeomObject("Water01", Placed()));
    WaterSurfaceObject surface;
    EXPECT_EQ(surface.Create(empty.get()), E_FAIL);
    EXPECT_EQ(surface.GetVertexBuffer(), nullptr);
    // A failed Create logs the object's name and leaves no vertex buffer.
    EXPECT_NE(log.Text().find("ERROR: WaterSurfaceObject: object \"Water01\" has no mesh"), std::string::npos);
    EXPECT_EQ(surface.Create(nullptr), E_FAIL);
    m_Device.ClearCalls();
    surface.Render();
    EXPECT_TRUE(m_Device.CallTexts("DrawIndexedPrimitive").empty());

    // Without a device only the position is taken.
    AddMaterial("Water");
    ObjectPtr water = BuildBoxes("Water03", {BoxMesh("Water")}, Placed());
    // With no device, Create still reads the position from the placement but creates no buffers
    // and returns E_FAIL.
    m_pCache->SetDevice(nullptr);
    WaterSurfaceObject deviceless;
    EXPECT_EQ(deviceless.Create(water.get()), E_FAIL);
    EXPECT_FLOAT_EQ(deviceless.GetPosition().z, 3.0f);
    EXPECT_EQ(deviceless.GetIndexBuffer(), nullptr);
    // The device is put back for the rest of the fixture's use.
    m_pCache->SetDevice(&m_Device);
}

} // namespace water_surface_object_test
