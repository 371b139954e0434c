/*
 * Checks how a Material is built: its defaults, what it reads from a ScenePack::Material message,
 * how map flags mark it dirty, and what a named copy shares with its source. Messages come from
 * MaterialMessage with fixed colours, and AddTextureMap appends maps. Their images are looked up
 * in PackageImages and loaded through a CTestTextureCache on the rig's fake device. Failure cases
 * are checked through the log text captured by LogCapture.
 */
#include "Scene/MaterialRig.h"

#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace material_test {

using namespace TestSupport;

namespace {

void SetColour(ScenePack::Color* colour, float r, float g, float b, float a)
{
    colour->set_r(r);
    colour->set_g(g);
    colour->set_b(b);
    colour->set_a(a);
}

// Values differ from a default material's white diffuse and ambient, so a test can tell colours
// read from the message from defaults; power 12 and one-sided do the same for those fields.
ScenePack::Material MaterialMessage(const std::string& name)
{
    ScenePack::Material message;
    message.set_name(name);
    SetColour(message.mutable_diffuse(), 0.5f, 0.25f, 1.0f, 1.0f);
    SetColour(message.mutable_ambient(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColour(message.mutable_specular(), 1.0f, 1.0f, 1.0f, 1.0f);
    SetColour(message.mutable_emissive(), 0.0f, 0.0f, 0.0f, 0.0f);
    message.set_power(12.0f);
    message.set_twosided(false);
    return message;
}

// Appends one map with a single texture name; addressModes and texCoordSet fill the message's
// address mode and texture coordinate channel fields.
void AddTextureMap(ScenePack::Material& message, const std::string& typeName, const std::string& texture,
                   int addressModes = 0, int texCoordSet = 0)
{
    ScenePack::TextureMap* map = message.add_texturemap();
    map->set_typename_(typeName);
    map->set_addressmodes(addressModes);
    map->set_texcoordchannel(texCoordSet);
    map->add_texture(texture);
}

// Exact comparison suffices because every value checked is stored as given, never computed.
bool Equal(const D3DCOLORVALUE& c, float r, float g, float b, float a)
{
    return c.r == r && c.g == g && c.b == b && c.a == a;
}

} // namespace

TEST_F(MaterialTest, DefaultMaterialIsWhiteTwoSidedAndWithoutMaps)
{
    Material material;
    EXPECT_TRUE(Equal(material.GetD3DMaterial().Diffuse, 1, 1, 1, 1));
    EXPECT_TRUE(Equal(material.GetD3DMaterial().Ambient, 1, 1, 1, 1));
    EXPECT_TRUE(Equal(material.GetD3DMaterial().Specular, 0, 0, 0, 0));
    EXPECT_TRUE(material.IsTwoSided());
    EXPECT_TRUE(material.IsDirty());
    EXPECT_TRUE(material.GetEnabledMapNames().empty());
    EXPECT_EQ(material.GetEffectNameTemplate(), "Basic.*");
    EXPECT_TRUE(material.GetUserProperties().is_null());

    // Unlike a constructed Material, CreateDefaultMaterial yields zero diffuse, ambient and power;
    // the caller owns the result.
    std::unique_ptr<Material> zero(CreateDefaultMaterial());
    EXPECT_TRUE(Equal(zero->GetD3DMaterial().Diffuse, 0, 0, 0, 0));
    EXPECT_TRUE(Equal(zero->GetD3DMaterial().Ambient, 0, 0, 0, 0));
    EXPECT_EQ(zero->GetD3DMaterial().Power, 0.0f);
}

TEST_F(MaterialTest, MessageGivesColoursFlagsAndProperties)
{
    ScenePack::Material message = MaterialMessage("Brick");
    message.set_alpharef(77);
    // Metadata is parsed as JSON into the user properties; only diffuseMixMode is checked.
    message.set_metadata(R"({"diffuseMixMode": "ADD", "note": [1, 2]})");
    Material material(message, TextureImageLookup{}, nullptr);
    EXPECT_EQ(material.GetName(), "Brick");
    EXPECT_TRUE(Equal(material.GetD3DMaterial().Diffuse, 0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_TRUE(Equal(material.GetD3DMaterial().Ambient, 0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(material.GetD3DMaterial().Power, 12.0f);
    EXPECT_FALSE(material.IsTwoSided());
    EXPECT_EQ(material.GetAlphaRef(), 77);
    EXPECT_EQ(material.GetUserProperties().at("diffuseMixMode"), "ADD");

    // Without alpharef or metadata, the alpha reference is 0 and the properties stay a null JSON
    // value.
    Material plain(MaterialMessage("Plain"), TextureImageLookup{}, nullptr);
    EXPECT_EQ(plain.GetAlphaRef(), 0);
    EXPECT_TRUE(plain.GetUserProperties().is_null());
}

TEST_F(MaterialTest, MetadataThatIsNoJsonIsLoggedAndIgnored)
{
    ScenePack::Material message = MaterialMessage("Broken");
    // Truncated JSON: construction must not throw, the properties stay null and the log names the
    // material.
    message.set_metadata("{\"diffuseMixMode\": ");
    LogCapture log;
    std::unique_ptr<Material> material;
    ASSERT_NO_THROW(material = std::make_unique<Material>(message, TextureImageLookup{}, nullptr));
    EXPECT_TRUE(material->GetUserProperties().is_null());
    EXPECT_NE(log.Text().find("SCENE: material \"Broken\": metadata is not valid JSON"), std::string::npos)
        << log.Text();
}

TEST_F(MaterialTest, AlphaMapsMergeIntoADiffuseMapThatAsksForIt)
{
    CTestTextureCache cache(m_Rig.device);
    PackageImages images;
    images.Add("wall.png", GreyPng());
    images.Add("mask.png", GreyPng());
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, int>> maps;  // typeName, addressModes
        std::vector<std::string> enabled;
        bool alpha;
    };
    // Only the first case merges, with address mode 2 on a Diffuse map that comes before the Alpha
    // map, and then only Diffuse is reported enabled. With Alpha first, or Diffuse without mode 2,
    // both maps stay separate, and every case holding an Alpha map reports HasAlphaMap.
    const Case cases[] = {
        {"diffuse asking for the merge, then alpha", {{"Diffuse", 2}, {"Alpha", 0}}, {"Diffuse"}, true},
        {"alpha first", {{"Alpha", 0}, {"Diffuse", 2}}, {"Diffuse", "Alpha"}, true},
        {"diffuse without the merge bit", {{"Diffuse", 0}, {"Alpha", 0}}, {"Diffuse", "Alpha"}, true},
        {"diffuse alone", {{"Diffuse", 1}}, {"Diffuse"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePack::Material message = MaterialMessage("Wall");
        for (const auto& [typeName, modes] : c.maps)
            AddTextureMap(message, typeName, typeName == "Alpha" ? "mask.png" : "wall.png", modes);
        Material material(message, images.lookup, &cache);
        EXPECT_EQ(material.GetEnabledMapNames(), c.enabled);
        EXPECT_EQ(material.HasAlphaMap(), c.alpha);
        // Mirrors the cases: a merge needs mode 2 on the first map and a second map after it.
        const bool merged = c.maps.front().second == 2 && c.maps.size() == 2;
        EXPECT_EQ(material.IsMapEnabled(kMapKindDiffuseAlpha), merged);
        // A merged material enables the DiffuseAlpha kind in place of the plain Diffuse kind.
        EXPECT_EQ(material.IsMapEnabled(kMapKindDiffuse), !merged);
    }
}

TEST_F(MaterialTest, TheBumpMapsTextureSetIsTheOneTangentFramesFollow)
{
    CTestTextureCache cache(m_Rig.device);
    PackageImages images;
    images.Add("sea.png", GreyPng());
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, int>> maps;  // typeName, texture set
        DWORD bumpSet;
    };
    // The bump index follows the Bump map's set even when Diffuse uses another, and is 0 with no
    // Bump map.
    const Case cases[] = {
        {"bump on set 1, as the sea's", {{"Diffuse", 0}, {"Bump", 1}}, 1},
        {"bump on set 0", {{"Diffuse", 1}, {"Bump", 0}}, 0},
        {"no bump", {{"Diffuse", 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePack::Material message = MaterialMessage("Sea");
        for (const auto& [typeName, set] : c.maps)
            AddTextureMap(message, typeName, "sea.png", 0, set);
        Material material(message, images.lookup, &cache);
        EXPECT_EQ(material.GetBumpTexCoordIndex(), c.bumpSet);
    }
}

TEST_F(MaterialTest, MapsTheMaterialCannotLoadAreLoggedAndStayOff)
{
    ScenePack::Material message = MaterialMessage("Glass");
    // Projection and Specular are unknown ids, and so is lowercase diffuse, so ids are matched
    // with case; the known Diffuse id with an empty lookup also ends up disabled.
    AddTextureMap(message, "Projection", "p.png");
    AddTextureMap(message, "Specular", "s.dds");
    AddTextureMap(message, "diffuse", "d.png");
    AddTextureMap(message, "Diffuse", "missing.png");
    LogCapture log;
    Material material(message, TextureImageLookup{}, nullptr);
    const std::string text = log.Text();
    EXPECT_NE(text.find("ERROR: material Glass, unknown map id Projection\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR: material Glass, unknown map id Specular\n"), std::string::npos);
    EXPECT_NE(text.find("ERROR: material Glass, unknown map id diffuse\n"), std::string::npos);
    EXPECT_TRUE(material.GetEnabledMapNames().empty());
}

TEST_F(MaterialTest, SettingAMapFlagDirtiesOnlyWhenItChanges)
{
    Material material;
    // Setup clears the dirty flag a new material starts with, so the checks below see only changes
    // made by map flags.
    material.Setup();
    ASSERT_FALSE(material.IsDirty());
    // Light is already off, so this changes nothing and the material stays clean.
    material.SetMapEnabled(kMapKindLight, false);
    EXPECT_FALSE(material.IsDirty());
    material.SetMapEnabled(kMapKindLight, true);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_EQ(material.GetEnabledMapNames(), std::vector<std::string>{"Light"});
}

TEST_F(MaterialTest, ACopyKeepsTheSourceButDrawsWithVariablesOfItsOwn)
{
    // The technique name is produced by Lua from Variable.Level, so the name shows which value a
    // technique was built with: 5 gives Level5.
    AddEffect("LEVEL.XML", "<Effect><Name>BasicLevel</Name><Condition><Texture>Light</Texture></Condition>"
                           "<Technique><Name>Level<lua>print(Variable.Level)</lua></Name><Pass>"
                           "<RenderState State=\"TextureFactor\" Value=\"Variable:Level\"/></Pass>"
                           "</Technique></Effect>");
    ScenePack::Material message = MaterialMessage("Lamp");
    message.set_metadata(R"({"note": "kept"})");
    Material source(message, TextureImageLookup{}, nullptr);
    source.SetMapEnabled(kMapKindLight, true);
    source.GetDiffuseMap()->SetOption(128);
    source.SetStaticVariable("Level", 5);
    ASSERT_EQ(source.Apply(m_Rig.device, 0), S_OK);

    // The copy takes a new name and starts dirty even though the source was already applied.
    Material copy(source, "Lamp#2");
    EXPECT_EQ(copy.GetName(), "Lamp#2");
    EXPECT_TRUE(copy.IsDirty());
    EXPECT_EQ(copy.GetEnabledMapNames(), std::vector<std::string>{"Light"});
    EXPECT_EQ(copy.GetUserProperties(), source.GetUserProperties());
    EXPECT_TRUE(Equal(copy.GetD3DMaterial().Diffuse, 0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(copy.GetDiffuseMap()->GetOption(), 128);
    EXPECT_EQ(copy.GetEffectName(), "BasicLevel");

    // The copy's value reaches its own technique and leaves the source's alone.
    copy.SetStaticVariable("Level", 4);
    // Applying both after the change must leave two separate techniques: the copy's built with 4,
    // the source's still with 5.
    ASSERT_EQ(copy.Apply(m_Rig.device, 0), S_OK);
    ASSERT_EQ(source.Apply(m_Rig.device, 0), S_OK);
    EXPECT_EQ(copy.GetTechnique()->GetName(), "Level4");
    EXPECT_EQ(copy.GetTechnique()->FindVariable("Level")->GetDWORD(), 4u);
    EXPECT_EQ(source.GetTechnique()->GetName(), "Level5");
    EXPECT_EQ(source.GetTechnique()->FindVariable("Level")->GetDWORD(), 5u);
}

} // namespace material_test
