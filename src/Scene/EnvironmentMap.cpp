// EnvironmentMap (the cube and sphere-map variants of a map) and the
// process-wide registry of finished environment cubes. The cube is built in
// TexMap.cpp (EnvironmentMap::Load).
#include "Scene/Map.h"

#include "Scene/Camera.h"
#include "Scene/TexMap.h"

#include <unordered_map>

namespace {

Camera* s_pEnvironmentCamera = nullptr;

// Every entry holds one reference on its cube (null entries record a cube
// that could not be made), so a registered cube stays valid after the map
// that built it is gone.
std::unordered_map<std::string, IDirect3DBaseTexture9*>& Registry()
{
    static std::unordered_map<std::string, IDirect3DBaseTexture9*> s_Registry;
    return s_Registry;
}

// Camera-space reflection vectors become world directions with the scene's
// third axis (up) mapped onto the cube's second axis.
D3DXMATRIX MakeCubeOrientation()
{
    D3DXMATRIX rotation, flip, result;
    D3DXMatrixRotationX(&rotation, -1.5707964f);
    D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
    D3DXMatrixMultiply(&result, &rotation, &flip);
    return result;
}

// A camera-space normal (x, y) to sphere-map coordinates
// u = 0.5 x + 0.5, v = -0.5 y + 0.5.
const D3DXMATRIX kSphereMapMatrix(0.5f, 0.0f, 0.0f, 0.0f,   //
                                  0.0f, -0.5f, 0.0f, 0.0f,  //
                                  0.0f, 0.0f, 1.0f, 0.0f,   //
                                  0.5f, 0.5f, 0.0f, 1.0f);

} // namespace

//-----------------------------------------------------------------------------
// Registry
//-----------------------------------------------------------------------------

IDirect3DBaseTexture9* EnvironmentCubeRegistry::Find(const std::string& name)
{
    const auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

void EnvironmentCubeRegistry::Register(const std::string& name, IDirect3DBaseTexture9* cube)
{
    if (cube)
        cube->AddRef();
    IDirect3DBaseTexture9*& entry = Registry()[name];
    if (entry)
        entry->Release();
    entry = cube;
}

void EnvironmentCubeRegistry::Clear()
{
    for (auto& [name, cube] : Registry())
        if (cube)
            cube->Release();
    Registry().clear();
}

//-----------------------------------------------------------------------------
// EnvironmentMap
//-----------------------------------------------------------------------------

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other)
    : Map(other), m_pCube(other.m_pCube), m_CubeDone(other.m_CubeDone)
{
    if (m_pCube)
        m_pCube->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    if (other.m_pCube)
        other.m_pCube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    Map::operator=(other);
    m_pCube = other.m_pCube;
    m_CubeDone = other.m_CubeDone;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_pCube)
        m_pCube->Release();
}

void EnvironmentMap::TakeCube(IDirect3DCubeTexture9* cube)
{
    // Reference first: the cube may be the one this map already holds.
    if (cube)
        cube->AddRef();
    if (m_pCube)
        m_pCube->Release();
    m_pCube = cube;
    m_CubeDone = true;
}

void EnvironmentMap::UpdateTextureTransform(IDirect3DDevice9* device, DWORD stage)
{
    Map::UpdateTextureTransform(device, stage);
    if (!m_pCube) {
        SetTextureMatrix(kSphereMapMatrix);
        MarkChanged();
        return;
    }
    if (!s_pEnvironmentCamera)
        return;
    static const D3DXMATRIX s_Orientation = MakeCubeOrientation();
    D3DXMATRIX cameraToWorld;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &s_pEnvironmentCamera->GetViewMatrix());
    cameraToWorld._41 = cameraToWorld._42 = cameraToWorld._43 = 0.0f;
    D3DXMATRIX matrix;
    D3DXMatrixMultiply(&matrix, &cameraToWorld, &s_Orientation);
    SetTextureMatrix(matrix);
    MarkChanged();
}

DWORD EnvironmentMap::GetTexCoordIndex()
{
    return m_pCube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

std::uint32_t EnvironmentMap::GetTextureTransformFlags()
{
    return m_pCube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_pCube)
        return m_pCube;
    return GetFirstTexture();
}

void EnvironmentMap::SetCamera(Camera* camera)
{
    s_pEnvironmentCamera = camera;
}

Camera* EnvironmentMap::GetCamera()
{
    return s_pEnvironmentCamera;
}
