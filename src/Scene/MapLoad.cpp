/*
 * Holds the process-wide state of the texture map classes and the reference counting of the
 * environment map's cube texture. Mip level counts, one per map class, and the cameras shared by
 * every environment and projection map live in file-scope variables, so a setter changes what
 * every map of that class reads. An environment map keeps a counted reference to an optional cube
 * texture that copying, assignment, TakeCube and destruction keep paired. Whether that cube is
 * present decides which texture the map hands out and how its coordinates are generated.
 */
#include "Scene/Map.h"

namespace {
Camera* s_pEnvironmentCamera = nullptr;
Camera* s_pProjectionCamera = nullptr;
Camera* s_pProjector = nullptr;
// Each count starts at 1, and the setters store any value, zero and negatives included, without a
// check.
std::int32_t s_DiffuseMipLevels = 1, s_DiffuseAlphaMipLevels = 1, s_AlphaMipLevels = 1, s_LightMipLevels = 1;
} // namespace

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) { return nullptr; }
IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) { return nullptr; }
IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) { return nullptr; }
IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) { return nullptr; }
IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9*, const TextureImageData&, const TextureLoadRequest&) { return nullptr; }
void DiffuseMap::SetMipLevels(std::int32_t l) { s_DiffuseMipLevels = l; }
std::int32_t DiffuseMap::GetMipLevels() { return s_DiffuseMipLevels; }
void DiffuseAlphaMap::SetMipLevels(std::int32_t l) { s_DiffuseAlphaMipLevels = l; }
std::int32_t DiffuseAlphaMap::GetMipLevels() { return s_DiffuseAlphaMipLevels; }
void AlphaMap::SetMipLevels(std::int32_t l) { s_AlphaMipLevels = l; }
std::int32_t AlphaMap::GetMipLevels() { return s_AlphaMipLevels; }
void LightMap::SetMipLevels(std::int32_t l) { s_LightMipLevels = l; }
std::int32_t LightMap::GetMipLevels() { return s_LightMipLevels; }
EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_pCube(other.m_pCube), m_CubeDone(other.m_CubeDone) { if (m_pCube) m_pCube->AddRef(); }
// The incoming cube gains its reference before the old one is released, so assigning a map that
// shares the same cube never lets the count reach zero in between.
EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other) { if (this != &other) { if (other.m_pCube) other.m_pCube->AddRef(); if (m_pCube) m_pCube->Release(); Map::operator=(other); m_pCube = other.m_pCube; m_CubeDone = other.m_CubeDone; } return *this; }
EnvironmentMap::~EnvironmentMap() { if (m_pCube) m_pCube->Release(); }
void EnvironmentMap::UpdateTextureTransform(IDirect3DDevice9* d, DWORD s) { Map::UpdateTextureTransform(d, s); }
// With a cube, the reflection vector gives three coordinates for the cube lookup; without one, the
// camera-space normal gives two, matching the flag count below.
DWORD EnvironmentMap::GetTexCoordIndex() { return m_pCube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL; }
std::uint32_t EnvironmentMap::GetTextureTransformFlags() { return m_pCube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2; }
IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture() { return m_pCube ? m_pCube : GetFirstTexture(); }
// A null cube releases the held one and still marks the cube as done.
void EnvironmentMap::TakeCube(IDirect3DCubeTexture9* cube) { if (cube) cube->AddRef(); if (m_pCube) m_pCube->Release(); m_pCube = cube; m_CubeDone = true; }
void EnvironmentMap::SetCamera(Camera* c) { s_pEnvironmentCamera = c; }
Camera* EnvironmentMap::GetCamera() { return s_pEnvironmentCamera; }
void ProjectionMap::UpdateTextureTransform(IDirect3DDevice9* d, DWORD s) { Map::UpdateTextureTransform(d, s); }
void ProjectionMap::SetCamera(Camera* c) { s_pProjectionCamera = c; }
Camera* ProjectionMap::GetCamera() { return s_pProjectionCamera; }
void ProjectionMap::SetProjector(Camera* c) { s_pProjector = c; }
Camera* ProjectionMap::GetProjector() { return s_pProjector; }
void Map::CombineWith(const Map&) {}
