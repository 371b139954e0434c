// Stand-ins for what a Mesh asks of the scene graph (tests only): a scene
// with materials, objects, name patterns and a frustum; scene objects; a
// material that records what the mesh asks of it; an occluder set.
#pragma once

#include "Graphics/MeshServices.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

inline D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline D3DXMATRIX TranslationMatrix(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

class CFakeMeshNode : public IMeshNode
{
public:
    explicit CFakeMeshNode(std::string name, const CFakeMeshNode* parent = nullptr)
        : m_Name(std::move(name)), m_pParent(parent)
    {
    }

    const std::string& GetName() const override { return m_Name; }
    const D3DXMATRIX& GetWorldMatrix() const override { return m_World; }
    D3DXMATRIX GetFirstFrameMatrix() const override { return m_FirstFrame; }
    const IMeshNode* GetParentNode() const override { return m_pParent; }
    bool IsOcclusionTestEnabled() const override { return m_bOcclusionTest; }

    std::string m_Name;
    const CFakeMeshNode* m_pParent;
    D3DXMATRIX m_World = IdentityMatrix();
    D3DXMATRIX m_FirstFrame = IdentityMatrix();
    bool m_bOcclusionTest = true;
};

class CFakeMeshMaterial : public IMeshMaterial
{
public:
    void SetupIfDirty() override { ++m_Setups; }
    int GetPassCount() override { return m_PassCount; }
    const void* GetTechniqueId() const override { return m_pTechnique; }
    std::string GetTechniqueName() const override { return m_TechniqueName; }
    bool TechniqueNeedsTangents() const override { return m_bNeedsTangents; }
    HRESULT Apply(IDirect3DDevice9*, UINT pass, UINT texCoordSets) override
    {
        m_Applied.emplace_back(pass, texCoordSets);
        return D3D_OK;
    }
    bool HasAlpha() const override { return m_bHasAlpha; }
    DWORD GetBumpTexCoordIndex() const override { return m_BumpTexCoordIndex; }
    bool SetBonePalette(const D3DXVECTOR4* vectors, UINT count) override
    {
        ++m_PaletteCalls;
        if (!m_bHasPalette)
            return false;
        m_Palette.assign(vectors, vectors + count);
        return true;
    }

    int m_PassCount = 1;
    const void* m_pTechnique = nullptr;
    std::string m_TechniqueName;
    bool m_bNeedsTangents = false;
    bool m_bHasAlpha = false;
    bool m_bHasPalette = true;
    DWORD m_BumpTexCoordIndex = 0;
    int m_Setups = 0;
    int m_PaletteCalls = 0;
    std::vector<std::pair<UINT, UINT>> m_Applied;  // pass, texture sets
    std::vector<D3DXVECTOR4> m_Palette;
};

class CFakeMeshScene : public IMeshScene
{
public:
    CFakeMeshScene()
    {
        // A frustum that holds everything.
        for (D3DXPLANE& plane : m_Planes)
            plane = D3DXPLANE(0.0f, 0.0f, 0.0f, 1.0f);
    }

    IMeshMaterial* GetMeshMaterial(const std::string& name) override
    {
        m_MaterialLookups.push_back(name);
        auto it = m_Materials.find(name);
        if (it != m_Materials.end())
            return it->second;
        auto& made = m_Defaults[name];
        if (!made)
            made = std::make_unique<CFakeMeshMaterial>();
        return made.get();
    }
    const IMeshNode* FindNode(const std::string& name) const override
    {
        m_NodeLookups.push_back(name);
        auto it = m_Nodes.find(name);
        return it == m_Nodes.end() ? nullptr : it->second;
    }
    bool MatchesNamePattern(const std::string& name) const override { return m_SmoothNames.count(name) > 0; }
    const FrustumPlanes& GetCurrentFrustumPlanes() const override { return m_Planes; }
    const D3DXPLANE* GetCurrentCullPlane() const override { return m_bCullPlane ? &m_CullPlane : nullptr; }

    void AddNode(const CFakeMeshNode& node) { m_Nodes[node.GetName()] = &node; }

    std::map<std::string, CFakeMeshMaterial*> m_Materials;
    std::map<std::string, std::unique_ptr<CFakeMeshMaterial>> m_Defaults;
    std::map<std::string, const IMeshNode*> m_Nodes;
    std::set<std::string> m_SmoothNames;
    FrustumPlanes m_Planes;
    D3DXPLANE m_CullPlane{};
    bool m_bCullPlane = false;
    std::vector<std::string> m_MaterialLookups;
    mutable std::vector<std::string> m_NodeLookups;
};

class CFakeOccluderSet : public IMeshOccluderSet
{
public:
    std::size_t GetOccluderCount() const override { return m_Occluders.size(); }
    const std::array<D3DXPLANE, 5>& GetOccluderPlanes(std::size_t i) const override { return m_Occluders[i]; }

    std::vector<std::array<D3DXPLANE, 5>> m_Occluders;
};

} // namespace TestSupport
