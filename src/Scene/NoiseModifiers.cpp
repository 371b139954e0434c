/*
 * Implements three modifiers that move scene objects with noise. CNoiseRotation and
 * CNoiseTranslation take a vector from GetValue and fold it into the object's world matrix,
 * unfreezing a frozen object so the new matrix is kept. MaxNoiseModifier first builds a per-mesh
 * cache from vertex positions captured once. Then, on each update where its timer has moved, it
 * advances its phase and drift, works out a camera-distance fade and writes displaced positions
 * straight into each mesh's locked vertex buffer. Changing the seed or the falloff flag clears
 * m_bCacheBuilt, so the next Apply rebuilds the cache from the captured positions.
 */
#include "Scene/NoiseModifiers.h"

#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/PerlinNoise.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The rotation about one axis, or none for a negligible angle.
void RotationOrIdentity(D3DXMATRIX* out, float angle, D3DXMATRIX* (*rotation)(D3DXMATRIX*, FLOAT))
{
    if (std::fabs(angle) > FLT_EPSILON)
        rotation(out, angle);
    else
        D3DXMatrixIdentity(out);
}

// A moved object that the static-object tree froze must be unfrozen, or its
// new world matrix would be ignored.
void InvalidateIfFrozen(Object* object)
{
    if (object->IsTransformFrozen())
        object->InvalidateTransform();
}

} // namespace

//--- Rotation and translation ------------------------------------------------------------

void CNoiseRotation::Apply(Object* object)
{
    D3DXMATRIX world = object->GetWorldMatrix();
    // The noise position follows the object's world translation, so the value read next depends on
    // where the object stands.
    SetPosition(D3DXVECTOR3(world._41, world._42, world._43));
    const D3DXVECTOR3 v = *GetValue();

    D3DXMATRIX rx, ry, rz, m;
    RotationOrIdentity(&rx, v.x, D3DXMatrixRotationX);
    RotationOrIdentity(&ry, v.y, D3DXMatrixRotationY);
    RotationOrIdentity(&rz, v.z, D3DXMatrixRotationZ);
    // With D3DX row vectors m applies Y first, then X, then Z; putting m before world turns the
    // object about its own origin and axes.
    D3DXMatrixMultiply(&m, &ry, &rx);
    D3DXMatrixMultiply(&m, &m, &rz);
    D3DXMatrixMultiply(&world, &m, &world);
    object->SetWorldMatrix(world);
    InvalidateIfFrozen(object);
}

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 v = *GetValue();
    D3DXMATRIX translation, world;
    D3DXMatrixTranslation(&translation, v.x, v.y, v.z);
    // The translation on the right is applied after the world transform, so the object moves along
    // world axes, not its own.
    D3DXMatrixMultiply(&world, &object->GetWorldMatrix(), &translation);
    object->SetWorldMatrix(world);
    InvalidateIfFrozen(object);
}

//--- Vertex noise ------------------------------------------------------------------------

MaxNoiseModifier::MaxNoiseModifier() : m_Timer(1.0f, 0.0, GetGlobalTimer())
{
}

void MaxNoiseModifier::SetSeed(float seed)
{
    m_Seed = seed;
    m_bCacheBuilt = false;
}

void MaxNoiseModifier::SetPhaseVelocity(const D3DXVECTOR3& direction, float speed)
{
    m_DriftDirection = direction;
    m_DriftSpeed = speed;
}

void MaxNoiseModifier::SetDistanceFade(bool on, float nearDistance, float farDistance)
{
    m_bDistanceFade = on;
    m_FadeNear = nearDistance;
    m_FadeFar = farDistance;
}

void MaxNoiseModifier::SetParameters(float scale, float speed, float seed, const D3DXVECTOR3& strength,
                                     bool radialFalloff)
{
    // Compared before assignment; scale, speed and strength are read live in Apply and need no
    // rebuild.
    if (seed != m_Seed || radialFalloff != m_bRadialFalloff)
        m_bCacheBuilt = false;
    m_Scale = scale;
    m_Speed = speed;
    m_Seed = seed;
    m_Strength = strength;
    m_bRadialFalloff = radialFalloff;
}

void MaxNoiseModifier::EnableRadialFalloff()
{
    m_bRadialFalloff = true;
    m_bCacheBuilt = false;
}

void MaxNoiseModifier::BuildCache(Object* object)
{
    GeomObject* geometry = static_cast<GeomObject*>(object);
    const unsigned meshCount = geometry->GetNumMeshes();
    m_bCacheBuilt = true;
    // assign drops the old entries, while resize keeps positions captured earlier; a larger mesh
    // count adds empty, uncaptured slots.
    m_Cache.assign(meshCount, {});
    m_Undeformed.resize(meshCount);
    m_Captured.resize(meshCount, false);

    for (unsigned i = 0; i < meshCount; ++i) {
        Mesh* mesh = geometry->GetMesh(i);
        if (!mesh)
            continue;
        // The undeformed shape is captured once, so a rebuild never starts
        // from positions the noise already moved.
        if (!m_Captured[i]) {
            m_Captured[i] = true;
            // Apply locks and rewrites this buffer on each update; the dynamic flag is added to
            // the mesh's existing usage.
            mesh->SetVertexBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
            const auto& buffer = mesh->GetManagedVertexBuffer();
            const BYTE* data = buffer ? buffer->GetData() : nullptr;
            const UINT stride = mesh->GetStride();
            // Only the first 12 bytes of each vertex, three position floats, are copied; a stride
            // under 12 holds no position, so such a mesh gets no cache.
            if (data && stride >= 12) {
                // Clamped to what the buffer holds: 100 vertices claimed with a 960-byte buffer at
                // stride 32 gives 30.
                const UINT count = std::min<UINT>(mesh->GetVertexCount(), buffer->GetSize() / stride);
                m_Undeformed[i].resize(count);
                for (UINT j = 0; j < count; ++j)
                    std::memcpy(&m_Undeformed[i][j], data + j * stride, 12);
            }
        }

        std::vector<CacheEntry>& cache = m_Cache[i];
        cache.reserve(m_Undeformed[i].size());
        float maximum = -FLT_MAX;
        for (const D3DXVECTOR3& p : m_Undeformed[i]) {
            CacheEntry entry{p.x, p.y, p.z, 0.0f, 1.0f};
            if (m_bRadialFalloff) {
                entry.length = D3DXVec3Length(&p);
                maximum = std::max(maximum, entry.length);
            }
            cache.push_back(entry);
        }
        if (m_bRadialFalloff)
            for (CacheEntry& entry : cache) {
                // A mesh whose vertices all sit on the origin has no extent
                // to weigh by; it stays still rather than turning to NaN.
                const float ratio = maximum > 0.0f ? entry.length / maximum : 0.0f;
                // A vertex at half the largest length gets 0.25 and the farthest gets 1, so outer
                // vertices move most.
                entry.weight = ratio * ratio;
            }
    }
}

void MaxNoiseModifier::Apply(Object* object)
{
    if (!object || object->GetType() != Object::kTypeGeomObject)
        return;
    if (!m_bCacheBuilt)
        BuildCache(object);

    const float now = static_cast<float>(m_Timer.GetTime());
    // Any call whose timer reading equals the previous one returns before deforming, so within one
    // tick only the first call writes vertices.
    if (std::fabs(m_LastTime - now) < FLT_EPSILON)
        return;
    // The phase grows by frame time times m_Speed, so a speed change alters the rate without a
    // jump in phase.
    m_Phase += static_cast<float>(m_Timer.GetFrameTime()) * m_Speed;
    m_LastTime = now;

    float fade = 1.0f;
    if (m_bDistanceFade) {
        // Without a camera a faded modifier returns early, leaving the vertices as last written.
        if (!s_pCamera)
            return;
        const D3DXMATRIX& a = object->GetWorldMatrix();
        const D3DXMATRIX& b = s_pCamera->GetWorldMatrix();
        const D3DXVECTOR3 offset(a._41 - b._41, a._42 - b._42, a._43 - b._43);
        const float distance = D3DXVec3Length(&offset);
        // Between near and far the fade falls linearly: near 10, far 50, distance 30 gives (50 -
        // 30) / 40 = 0.5. Beyond far the update is skipped and the mesh keeps its last shape; the
        // far test comes first, so near equal to far never divides by zero.
        if (distance > m_FadeNear) {
            if (distance >= m_FadeFar)
                return;
            fade = (m_FadeFar - distance) / (m_FadeFar - m_FadeNear);
        }
    }

    // Drift grows once per update that gets this far, not per second, so its rate follows the
    // update rate.
    m_DriftOffset += m_DriftDirection * m_DriftSpeed;

    GeomObject* geometry = static_cast<GeomObject*>(object);
    // The seed only shifts the time coordinate of the noise.
    const float t = m_Phase + m_Seed;
    // Limited to the cache size in case meshes were added after the cache was built.
    const unsigned meshCount = std::min<unsigned>(geometry->GetNumMeshes(), static_cast<unsigned>(m_Cache.size()));
    for (unsigned i = 0; i < meshCount; ++i) {
        Mesh* mesh = geometry->GetMesh(i);
        if (!mesh || m_Cache[i].empty())
            continue;
        const auto& buffer = mesh->GetManagedVertexBuffer();
        const UINT stride = mesh->GetStride();
        BYTE* data = buffer ? buffer->Lock(true) : nullptr;
        if (!data || stride < 12)
            continue;
        // The mesh may have been rebuilt smaller since the cache was made.
        const std::size_t count = std::min<std::size_t>(m_Cache[i].size(), buffer->GetSize() / stride);
        for (std::size_t j = 0; j < count; ++j) {
            const CacheEntry& e = m_Cache[i][j];
            // Noise coordinates are scaled undeformed positions plus drift; each axis samples
            // noise at the other two coordinates and time, so x moves by noise(y, z, t).
            const float x = m_Scale * e.x + m_DriftOffset.x;
            const float y = m_Scale * e.y + m_DriftOffset.y;
            const float z = m_Scale * e.z + m_DriftOffset.z;
            const float w = (m_bRadialFalloff ? e.weight : 1.0f) * fade;
            const float position[3] = {
                e.x + PerlinNoise3(y, z, t) * m_Strength.x * w,
                e.y + PerlinNoise3(x, z, t) * m_Strength.y * w,
                e.z + PerlinNoise3(x, y, t) * m_Strength.z * w,
            };
            // Only the three position floats at the start of the vertex are written. Positions
            // come from the cache every time, so displacement never builds up.
            std::memcpy(data + j * stride, position, sizeof position);
        }
    }
}
