/*
 * Drives the ObjectInfoDisplay singleton through fake scene objects and checks picking order,
 * selection flags, visibility toggling and the lines it writes into the CDebugInfo list.
 * CFakeObject answers every query from plain fields, so each test sets the exact distances, flags
 * and descriptions it needs, and SelectedName reads the current selection. The display and the
 * debug list are shared singletons, so tests that select an object, set a camera or write lines
 * put them back to empty before they end.
 */
#include "Graphics/DebugInfo.h"
#include "Graphics/ObjectInfoDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace object_info_display_test {

namespace {

// A scene object with meshes that a click at `at` hits at `distance`.
class CFakeObject final : public CObjectInformation
{
public:
    CFakeObject(std::string name, float distance, bool geom = true)
        : m_Name(std::move(name)), m_Distance(distance), m_bGeom(geom)
    {
    }

    const std::string& GetName() const override { return m_Name; }
    unsigned GetVertexCount() const override { return 3; }
    unsigned GetFaceCount() const override { return 1; }
    const D3DXVECTOR3* GetPosition() const override { return &m_Position; }
    // Reports a hit only at (7, 7) but writes the distance on every call, so a miss still fills
    // the out value.
    bool Pick(int x, int y, float& distance) override
    {
        distance = m_Distance;
        return x == 7 && y == 7;
    }
    bool IsVisible() const override { return m_bVisible; }
    bool IsGeomObject() const override { return m_bGeom; }
    // Sets or clears only the given bits, so the starting 0x40 survives selecting and deselecting;
    // the tests compare against it to see the selection bits removed.
    void SetDebugDisplayBits(DWORD bits, bool on) override { m_Flags = on ? (m_Flags | bits) : (m_Flags & ~bits); }
    void SetVisible(bool visible, bool recursive) override { m_bVisible = visible; }
    // Returns m_bGeom, so an object built with geom false reports no description.
    bool Describe(CObjectDescription& out) const override
    {
        out = m_Description;
        return m_bGeom;
    }

    std::string m_Name;
    float m_Distance;
    bool m_bGeom;
    bool m_bVisible = true;
    DWORD m_Flags = 0x40;
    D3DXVECTOR3 m_Position{1.0f, 2.0f, 3.0f};
    CObjectDescription m_Description;
};

std::string SelectedName()
{
    CObjectInformation* selected = ObjectInfoDisplay::GetInstance()->GetSelected();
    return selected ? selected->GetName() : "none";
}

} // namespace

TEST(ObjectInfoDisplay, ClicksStepFromTheNearestToTheFarthest)
{
    ObjectInfoDisplay* display = ObjectInfoDisplay::GetInstance();
    auto five = std::make_unique<CFakeObject>("five", 5.0f);
    auto two = std::make_unique<CFakeObject>("two", 2.0f);
    auto nine = std::make_unique<CFakeObject>("nine", 9.0f);
    // Sits at (7, 7) like the others, so the pick order shows that a hit at distance zero is
    // passed over.
    CFakeObject zero("zero", 0.0f);  // a hit at distance 0 does not count

    std::vector<std::string> picks;
    // Four clicks on three counted hits: two, five and nine in rising distance, then the fourth
    // wraps back to the nearest.
    for (int i = 0; i < 4; ++i) {
        display->HandleClick(ObjectInfoDisplay::kClickPick, 7, 7);
        picks.push_back(SelectedName());
    }
    EXPECT_EQ(picks, (std::vector<std::string>{"two", "five", "nine", "two"}));
    // The selected object holds 0x40 plus the selection bits; nine, selected one click earlier, is
    // back to 0x40 alone.
    EXPECT_EQ(two->m_Flags, 0x40u | CObjectInformation::kSelectionBits);
    EXPECT_EQ(nine->m_Flags, 0x40u);

    // A miss changes nothing; kind 1 hides the selected object.
    display->HandleClick(ObjectInfoDisplay::kClickPick, 1, 1);
    EXPECT_EQ(SelectedName(), "two");
    display->HandleClick(ObjectInfoDisplay::kClickToggleVisible, 0, 0);
    EXPECT_FALSE(two->m_bVisible);

    // The selection goes with its object, and picking goes on from the right place.
    two.reset();
    // Destroying the selected object leaves the display with no selection.
    EXPECT_EQ(SelectedName(), "none");
    // Picking goes on from where two stood in the order, so it lands on five rather than
    // restarting at the nearest.
    display->HandleClick(ObjectInfoDisplay::kClickPick, 7, 7);
    EXPECT_EQ(SelectedName(), "five");
    display->SetSelected(nullptr);
    EXPECT_EQ(five->m_Flags, 0x40u);
}

TEST(ObjectInfoDisplay, ClickingTheOnlyObjectSelectsAndDeselectsIt)
{
    ObjectInfoDisplay* display = ObjectInfoDisplay::GetInstance();
    CFakeObject only("only", 4.0f);
    CFakeObject plain("plain", 4.0f, false);
    plain.m_bPickable = false;
    // With only one object counted as a hit, the first click selects it and the second clears the
    // selection instead of selecting it again.
    display->HandleClick(ObjectInfoDisplay::kClickPick, 7, 7);
    EXPECT_EQ(SelectedName(), "only");
    display->HandleClick(ObjectInfoDisplay::kClickPick, 7, 7);
    EXPECT_EQ(SelectedName(), "none");
    EXPECT_EQ(only.m_Flags, 0x40u);
}

TEST(ObjectInfoDisplay, DescriptionOfTheSelectedObject)
{
    ObjectInfoDisplay* display = ObjectInfoDisplay::GetInstance();
    CDebugInfo* debug = CDebugInfo::Instance();
    debug->Clear();
    CFakeObject object("Boat", 1.0f);
    CObjectDescription& d = object.m_Description;
    d.m_AnimationTime = 250.0f;
    d.m_bHasParent = true;
    d.m_ParentName = "Harbour";
    CMeshDescription plain;
    plain.m_FaceCount = 12;
    plain.m_VertexCount = 24;
    plain.m_Fvf = 0x112;
    CMeshDescription material = plain;
    material.m_bHasMaterial = true;
    material.m_MaterialName = "Hull";
    material.m_EffectName = "DIFFUSEBUMP";
    material.m_Maps[0] = material.m_Maps[3] = true;
    material.m_Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    material.m_Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    material.m_Metadata = R"({"wet":true})";
    material.m_bRequiresTangents = true;
    d.m_Meshes = {plain, material};
    display->SetSelected(&object);
    // The eye at (1, 2, 7) is straight above the object at (1, 2, 3), so the distance line reads
    // sqrt(0 + 0 + 16) = 4.
    display->SetCamera([] { return D3DXVECTOR3(1.0f, 2.0f, 7.0f); });
    display->WriteSelectedInfo();
    // Camera and selection are reset before comparing, so a failed expectation leaves nothing set
    // for later tests.
    display->SetCamera(nullptr);
    display->SetSelected(nullptr);

    // The plain mesh gives an opening line with its format and then a closed line; the material
    // mesh adds its name, D and B for maps 0 and 3, the effect, a second stream for tangents,
    // colours with specular left at zero, and its metadata closing the bracket.
    const std::vector<std::string> expected = {
        "Object: Boat",
        "Position: 1.000000, 2.000000, 3.000000",
        "Animation time: 250.000000",
        "Distance from camera: 4.000000",
        "Parent: Harbour",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 24",
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "Mesh 0: [faces: 12   vertices: 24]",
        "Mesh 1: [faces: 12   vertices: 24   material: Hull   maps: DB",
        "   effect: DIFFUSEBUMP",
        "   format: S: POSITION NORMAL TEXCOORD0(2)  S: TANGENT BINORMAL \n",
        "   material props: (D 1.00 0.50 0.25 1.00, A 0.10 0.10 0.10 1.00, S 0.00 0.00 0.00 0.00)",
        R"(   metadata: {"wet":true}])",
    };
    EXPECT_EQ(debug->GetListLines(), expected);
    debug->Clear();
}

// Each map kind a material holds gives its own letters, in kind order.
TEST(ObjectInfoDisplay, EveryMapKindHasItsLetters)
{
    ObjectInfoDisplay* display = ObjectInfoDisplay::GetInstance();
    CDebugInfo* debug = CDebugInfo::Instance();
    // Kinds 0, 1 and 2 all print D.
    const char* const letters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
    CFakeObject object("Lamp", 1.0f);
    CMeshDescription mesh;
    mesh.m_bHasMaterial = true;
    mesh.m_MaterialName = "Glass";
    object.m_Description.m_Meshes = {mesh};
    display->SetSelected(&object);
    // Rounds 0 to 10 set one kind alone; round 11 sets all eleven, so its expected suffix is
    // "DDDBEALDaEaPS".
    for (int kind = 0; kind <= 11; ++kind) {
        CMeshDescription& maps = object.m_Description.m_Meshes[0];
        std::string expected;
        for (int k = 0; k < 11; ++k) {
            // The last round: every kind at once.
            maps.m_Maps[k] = kind == 11 || k == kind;
            if (maps.m_Maps[k])
                expected += letters[k];
        }
        debug->Clear();
        display->WriteSelectedInfo();
        // Faces and vertices read 0 because the mesh keeps its defaults apart from the material.
        const std::string line = "Mesh 0: [faces: 0   vertices: 0   material: Glass   maps: " + expected;
        const std::vector<std::string> lines = debug->GetListLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "kind " << kind;
    }
    display->SetSelected(nullptr);
    debug->Clear();
}

TEST(ObjectInfoDisplay, VertexFormatTexts)
{
    struct Case
    {
        DWORD fvf;
        bool skinned;
        const char* text;
    };
    // A skinned mesh gets a second "S:" stream, and a zero format still yields the bare stream
    // prefix.
    const Case cases[] = {
        {0x112, false, "S: POSITION NORMAL TEXCOORD0(2) "},
        {0x4002 | 0x40 | 0x80, false, "S: POSITION_W COLOR0 COLOR1 "},
        {0x8 | (0x2 << 8) | (1 << 16) | (3 << 18), true,
         "S: POSITION_B2 TEXCOORD0(3) TEXCOORD1(1)  S: TEXCOORD0(3) BLENDINDICES "},
        {0, false, "S: "},
    };
    for (const Case& c : cases) {
        CMeshDescription mesh;
        mesh.m_Fvf = c.fvf;
        mesh.m_bSkinned = c.skinned;
        EXPECT_EQ(DescribeVertexFormat(mesh), c.text) << std::hex << c.fvf;
    }
}

} // namespace object_info_display_test
