// The object information display: the one process-wide list of scene objects
// a debug tool can ask about (CObjectInformation), picking an object from a
// click, the selected object, and a text description of it written into the
// debug overlay's text list (CDebugInfo::AddListLine).
//
// Picking: repeated clicks at one point step through the objects under it from
// the nearest to the farthest, then start again at the nearest; clicking the
// selected object again deselects it. Only scene objects with meshes
// (IsGeomObject) can be selected; selecting sets their six debug-display bits
// (0x3f), deselecting clears them.
//
// Objects register themselves on construction and unregister on destruction;
// an object that goes away while selected takes the selection with it.
//
// Thread: main thread only.
#pragma once

#include "Graphics/CachedText.h"
#include "Graphics/PackedFont.h"
#include "Platform/D3DX/D3DXMath.h"

#include <functional>
#include <string>
#include <vector>

// What the description shows of one mesh.
struct CMeshDescription
{
    unsigned m_FaceCount = 0;
    unsigned m_VertexCount = 0;
    DWORD m_Fvf = 0;                 // flexible vertex format code
    bool m_bSkinned = false;         // carries skinning data
    bool m_bHasMaterial = false;
    // The rest only with a material.
    std::string m_MaterialName;
    std::string m_EffectName;
    bool m_Maps[11] = {};            // holds a map of kind 0..10
    D3DCOLORVALUE m_Diffuse{};
    D3DCOLORVALUE m_Ambient{};
    D3DCOLORVALUE m_Specular{};
    std::string m_Metadata;          // JSON text of the user properties; empty when none
    bool m_bRequiresTangents = false;
};

// What the description shows of a scene object with meshes.
struct CObjectDescription
{
    float m_AnimationTime = 0.0f;  // milliseconds of the matrix animation
    bool m_bHasParent = false;
    std::string m_ParentName;
    std::vector<CMeshDescription> m_Meshes;
};

class CObjectInformation
{
public:
    // Debug-display bits the selection sets and clears.
    static constexpr DWORD kSelectionBits = 0x3f;

    // Registers with the display (creating it on first use); pickable.
    CObjectInformation();
    // Unregisters; drops the selection when it is this object.
    virtual ~CObjectInformation();
    CObjectInformation(const CObjectInformation&) = delete;
    CObjectInformation& operator=(const CObjectInformation&) = delete;

    // The object's name; valid while the object lives.
    virtual const std::string& GetName() const = 0;
    virtual unsigned GetVertexCount() const = 0;
    virtual unsigned GetFaceCount() const = 0;
    // World position, never null.
    virtual const D3DXVECTOR3* GetPosition() const = 0;
    // True when the ray through the viewport pixel (x, y) hits the object;
    // distance receives the distance along the ray.
    virtual bool Pick(int x, int y, float& distance) = 0;
    virtual bool IsVisible() const = 0;

    // Scene objects with meshes override the rest; a plain object cannot be
    // selected and has nothing to describe.
    virtual bool IsGeomObject() const { return false; }
    // Sets (on) or clears the bits of the object's debug-display flags.
    virtual void SetDebugDisplayBits(DWORD bits, bool on) {}
    // Sets the visible flag; recursive also on every child scene object with meshes.
    virtual void SetVisible(bool visible, bool recursive) {}
    // Fills the description; false when there is nothing to describe.
    virtual bool Describe(CObjectDescription& out) const { return false; }

    bool m_bPickable = true;  // only pickable objects take part in picking
};

class ObjectInfoDisplay
{
public:
    // Click kinds of HandleClick.
    static constexpr int kClickPick = 0;
    static constexpr int kClickToggleVisible = 1;

    // The display, made on the first call and alive until the process ends.
    static ObjectInfoDisplay* GetInstance();

    // A separate display (tests); loads its font like the process-wide one.
    ObjectInfoDisplay();
    ~ObjectInfoDisplay();
    ObjectInfoDisplay(const ObjectInfoDisplay&) = delete;
    ObjectInfoDisplay& operator=(const ObjectInfoDisplay&) = delete;

    // Loads "NewFont.fnt" (working folder, any letter case), else the
    // embedded "NEWFONT.FNT", and sets it as the text's font.
    bool ReloadFont();

    void AddObject(CObjectInformation* object);
    // Removes the object's first entry; drops the selection when it is the
    // object. Called by the CObjectInformation destructor.
    void RemoveObject(CObjectInformation* object);
    const std::vector<CObjectInformation*>& GetObjects() const { return m_Objects; }

    // The camera position for the distance line; an empty function (the
    // default) leaves the line out. The camera owner clears it before the
    // camera goes away.
    void SetCamera(std::function<D3DXVECTOR3()> cameraPosition);
    CObjectInformation* GetSelected() const { return m_pSelected; }
    // Moves the selection bits from the old selection to the new one (null: none).
    void SetSelected(CObjectInformation* object);

    // kClickPick at viewport pixel (x, y), kClickToggleVisible (x, y unused);
    // other kinds do nothing.
    void HandleClick(int kind, int x, int y);
    // Writes the description of the selected object with CDebugInfo::AddListLine.
    void WriteSelectedInfo();

    CachedText& GetText() { return m_Text; }

private:
    void Pick(int x, int y);

    PackedFont m_Font;
    CachedText m_Text;
    std::function<D3DXVECTOR3()> m_CameraPosition;
    std::vector<CObjectInformation*> m_Objects;
    int m_LastPicked = -1;  // list index of the last picked object
    int m_LastClickX = 0;
    int m_LastClickY = 0;
    CObjectInformation* m_pSelected = nullptr;
};

// "%.2f %.2f %.2f %.2f" of r, g, b, a.
std::string ColourToText(const D3DCOLORVALUE& colour);
// The vertex layout of a mesh: "S: " and the elements of the format code,
// then the tangent and skinning streams when present.
std::string DescribeVertexFormat(const CMeshDescription& mesh);
