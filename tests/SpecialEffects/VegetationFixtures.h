// Small scenes for the grass and leaves tests, written with the package
// writer: an 8 x 8 flat grass surface ("Grass_Surface01", light-mapped), a
// 0.4 x 0.5 blade sample ("Grass_Sample01", v = 1 at its root), leaf cards
// named like the town's branches, and helpers for height maps and caps.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageFile.h"
#include "scenepack/ScenePackageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace VegetationTest {

using namespace ScenePackWriter;

// The vertex shader constant register reg as the device holds it.
inline D3DXVECTOR4 Constant(IDirect3DDevice9& device, UINT reg)
{
    D3DXVECTOR4 v;
    device.GetVertexShaderConstantF(reg, &v.x, 1);
    return v;
}

inline ::testing::AssertionResult VectorNear(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected,
                                             float tolerance = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs((&actual.x)[i] - (&expected.x)[i]) > tolerance)
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                                 << actual.w << ") vs (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << ", " << expected.w << ")";
    return ::testing::AssertionSuccess();
}

// An image file of width x height; argb(x, y) gives each pixel. PNG or JPEG.
inline std::string ImageBytes(UINT width, UINT height, const std::function<std::uint32_t(UINT, UINT)>& argb,
                              bool jpeg)
{
    Platform::Image image = Platform::Image::Create(D3DFMT_A8R8G8B8, width, height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t value = argb(x, y);
            std::memcpy(image.Level(0, 0).Row(y) + 4 * x, &value, 4);
        }
    std::vector<std::uint8_t> bytes;
    std::string error;
    const bool ok = jpeg ? Platform::WriteJpeg(image, bytes, error, 95) : Platform::WritePng(image, bytes, error);
    EXPECT_TRUE(ok) << error;
    return std::string(bytes.begin(), bytes.end());
}

inline std::string SolidJpeg(std::uint32_t argb, UINT size = 16)
{
    return ImageBytes(size, size, [argb](UINT, UINT) { return argb; }, true);
}

// A vertical blade card of width w and height h standing at the origin,
// facing -y; uv.v = 1 at the root.
inline MeshData BladeMesh(float w, float h, const std::string& material)
{
    MeshData mesh;
    mesh.positions = {{-w / 2, 0, 0}, {w / 2, 0, 0}, {w / 2, 0, h}, {-w / 2, 0, h}};
    mesh.normals = std::vector<Vec3>(4, Vec3{0, -1, 0});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    mesh.material = material;
    return mesh;
}

// The grass scene: surface (x, y from 0 to size, z = 0) and blade sample.
// Extra surfaces by number (e.g. 3 with no 2) for the look-up tests.
inline CScenePackageWriter GrassScene(float size = 8.0f, const std::vector<int>& extraSurfaces = {},
                                      int samples = 1)
{
    CScenePackageWriter writer;
    writer.AddImage("light.png", ImageBytes(4, 4, [](UINT, UINT) { return 0xFF808080u; }, false));
    writer.AddImage("blade.png", ImageBytes(4, 4, [](UINT, UINT) { return 0xFF20C020u; }, false));
    ScenePack::Material& ground = writer.AddMaterial("Ground");
    writer.AddTextureMap(ground, "Light", {"light.png"}, 4, 4, 1);
    ScenePack::Material& blade = writer.AddMaterial("Blade");
    writer.AddTextureMap(blade, "DiffuseAlpha", {"blade.png"}, 4, 4);

    auto surface = [&](const std::string& name, float x0) {
        MeshData mesh;
        mesh.positions = {{x0, 0, 0}, {x0 + size, 0, 0}, {x0 + size, size, 0}, {x0, size, 0}};
        mesh.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
        mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        mesh.uv1 = mesh.uv0;
        mesh.indices = {0, 2, 1, 0, 3, 2};
        mesh.material = "Ground";
        writer.AddMesh(writer.AddGeomObject(name), mesh);
    };
    surface("Grass_Surface01", 0.0f);
    for (int n : extraSurfaces)
        surface("Grass_Surface" + std::string(n < 10 ? "0" : "") + std::to_string(n), 100.0f * float(n));
    for (int j = 1; j <= samples; ++j)
        writer.AddMesh(writer.AddGeomObject("Grass_Sample0" + std::to_string(j), Translation(50, 50, 0)),
                       BladeMesh(0.4f, 0.5f, "Blade"));
    return writer;
}

// Leaf cards: one horizontal card per named object (2 x 2 at the given
// height), with both texture sets; v = 1 along the edge at y = 0.
inline void AddLeafCard(CScenePackageWriter& writer, const std::string& name, const Matrix& local)
{
    MeshData mesh;
    mesh.positions = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}};
    mesh.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.uv1 = mesh.uv0;
    mesh.indices = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
    mesh.material = "Leaf";
    writer.AddMesh(writer.AddGeomObject(name, local), mesh);
}

inline void AddLeafMaterial(CScenePackageWriter& writer)
{
    writer.AddImage("leaf.png", ImageBytes(4, 4, [](UINT, UINT) { return 0xFF30B030u; }, false));
    ScenePack::Material& leaf = writer.AddMaterial("Leaf");
    writer.AddTextureMap(leaf, "DiffuseAlpha", {"leaf.png"}, 4, 4);
}

// Caps with the two limits the instance count depends on.
inline D3DCAPS9 LimitCaps(DWORD maxVertexIndex, DWORD maxPrimitiveCount)
{
    D3DCAPS9 caps{};
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.MaxVertexIndex = maxVertexIndex;
    caps.MaxPrimitiveCount = maxPrimitiveCount;
    return caps;
}

} // namespace VegetationTest
