// GeomObjectPart: the render-queue part that draws one mesh of a GeomObject.
//
// Sort key: the distance from the current camera to the owner's world
// position plus meshIndex × 0.0001 (so meshes of one object at the same
// distance keep a stable order), negated for transparent parts. Group: 200000
// for a transparent part; for an opaque one 100000 + the ordinal of the pooled
// Direct3D vertex buffer its mesh lives in, chosen at its first key update and
// kept for the part's life, so opaque meshes sharing a pooled buffer draw one
// after another on one stream source.
//
// Vertex-buffer ordinals are process-wide: a buffer seen for the first time
// gets the number of buffers seen before it; entries are never removed, and a
// buffer created at the address of a released one reuses its ordinal.
//
// Parts are made by GeomObject::GetPart and held by shared ownership in the
// object (and its assigned copies); the render queue keeps raw pointers.
//
// Thread: render thread only.
#pragma once

#include "Scene/RenderQueue.h"

#include <cstddef>

class GeomObject;
class Mesh;

class GeomObjectPart : public RenderQueueObjectPart
{
public:
    // The float the mesh index is scaled by in the key (9.9999997e-05).
    static constexpr float kMeshIndexKeyStep = 0.0001f;

    // owner must outlive the part. transparent: the mesh's transparency flag;
    // the group starts at 200000 when transparent, else 100000, unresolved.
    GeomObjectPart(GeomObject* owner, unsigned meshIndex, bool transparent);

    // Key from the current camera (distance 0 without one, or when NaN);
    // resolves the opaque group once. Nothing after DetachOwner.
    void UpdateSortKey() override;
    // Transparent: alpha blending on (source alpha, inverse source alpha) and
    // alpha test on; opaque: both off, blend factors untouched. These states
    // are set through the device state cache outside the part's own state
    // level and stay set afterwards. Then the owner's RenderPart.
    void Render() override;

    std::int32_t GetGroup() const { return m_Group; }
    // Fixes the group; the part no longer resolves one itself.
    void SetGroup(std::int32_t group)
    {
        m_Group = group;
        m_bGroupResolved = true;
    }
    bool IsGroupResolved() const { return m_bGroupResolved; }
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    GeomObject* GetOwner() const { return m_pOwner; }
    // Called by an owner that goes away while copies still share the part:
    // the part then draws nothing and keeps its key.
    void DetachOwner() { m_pOwner = nullptr; }
    unsigned GetMeshIndex() const { return m_MeshIndex; }
    // The owner's mesh this part draws (null when the owner has no such mesh).
    Mesh* GetMesh() const;

    // The ordinal of a pooled vertex buffer by identity: a new buffer gets the
    // number of buffers known before it. Null has an ordinal like any other.
    static int GetVertexBufferOrdinal(const void* vertexBuffer);
    // How many distinct buffers have been given ordinals.
    static std::size_t GetVertexBufferOrdinalCount();

private:
    GeomObject* m_pOwner;
    unsigned m_MeshIndex;
    bool m_bGroupResolved = false;
    bool m_bTransparent;
};
