/*
 * Drives Material::Apply against the fake device of MaterialTest and checks what it leaves in the
 * state cache, on the device and in the technique's variables. Each test stores a small effect
 * file through AddEffect and enables the maps that effect's condition lists. It then applies a
 * pass and reads back render states or variables by name. Covered are colours, culling and alpha
 * reference, semantic variables filled from cached state, and light arrays padded or cut to their
 * declared size. Also covered are passes split into one ambient pass plus passes for each light,
 * the normalization cube map, and texture coordinate fallback.
 */
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Scene/MaterialRig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

namespace material_passes_test {

using namespace TestSupport;

namespace {

// Copies the bit pattern of a float into a DWORD, the form in which the cache holds float render
// states such as fog start and depth bias; memcpy keeps the reinterpretation defined behaviour.
DWORD Bits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string VectorConstant(const std::string& name, int arraySize = 0)
{
    // A positive arraySize declares a Float4Array constant of that many vectors, otherwise a
    // single Float4; either form binds the constant to the named variable.
    if (arraySize > 0)
        return "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"" + std::to_string(arraySize) +
               "\" Value=\"Variable:" + name + "\"/>";
    return "<VertexShaderConstant Type=\"Float4\" Value=\"Variable:" + name + "\"/>";
}

D3DXVECTOR4 VectorOf(Material& material, const std::string& name)
{
    const EffectVariablePtr variable = material.GetTechnique()->FindVariable(name);
    // Returns -1 in every component when the technique has no such variable, so a missing variable
    // fails the expectations instead of crashing on a null pointer.
    return variable ? variable->GetVector() : D3DXVECTOR4(-1, -1, -1, -1);
}

void ExpectVector(const D3DXVECTOR4& actual, float x, float y, float z, float w)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
    EXPECT_FLOAT_EQ(actual.w, w);
}

// Scene lights at (i, 0, 0) with linear attenuation i (so the first has 0),
// all in one light system that is applied.
struct LightSet
{
    // Declared before system, so system is destroyed first and never outlives the lights it was
    // given raw pointers to.
    std::vector<std::unique_ptr<Light>> lights;
    LightSystem system;

    explicit LightSet(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto light = std::make_unique<Light>("Lamp" + std::to_string(i));
            light->Enable();
            // Constant 1, linear i, quadratic 0: the first light has linear attenuation 0, the
            // case the light array test checks for infinities.
            light->SetAttenuation(1.0f, static_cast<float>(i), 0.0f);
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, static_cast<float>(i), 0.0f, 0.0f);
            light->SetWorldMatrix(world);
            system.AddLight(light.get());
            lights.push_back(std::move(light));
        }
        system.Apply(nullptr);
    }
};

} // namespace

TEST_F(MaterialTest, ApplySetsColoursCullingAndAlphaReference)
{
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    // A fresh material each round; two-sided turns culling off, one-sided culls counter-clockwise
    // faces.
    for (bool twoSided : {true, false}) {
        SCOPED_TRACE(twoSided);
        Material material;
        material.SetMapEnabled(kMapKindDiffuse, true);
        material.SetTwoSided(twoSided);
        material.SetAlphaRef(90);
        material.GetD3DMaterial().Power = 7.0f;
        ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), DWORD(twoSided ? D3DCULL_NONE : D3DCULL_CCW));
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHAREF), 90u);
        D3DMATERIAL9 onDevice{};
        m_Rig.device->GetMaterial(&onDevice);
        // Power is read back from the device, not the cache, so Apply must carry the material's
        // D3D material through to the device.
        EXPECT_EQ(onDevice.Power, 7.0f);
    }
}

TEST_F(MaterialTest, SemanticVariablesTakeTheirValuesFromTheStateCache)
{
    // Each variable named here is bound by the pass; the test then expects Apply to fill it from
    // the state cache, the material's colours or its diffuse map option.
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}, {{"T", 1}},
                                         VectorConstant("FogLinearParameters") + VectorConstant("ClipPlane") +
                                             VectorConstant("AmbientColor") + VectorConstant("MaterialDiffuse") +
                                             VectorConstant("EyePosition") +
                                             "<VertexShaderConstant Type=\"Matrix\" Value=\"Variable:WorldMatrix\"/>"
                                             "<RenderState State=\"TextureFactor\" Value=\"Variable:TextureFactor\"/>"
                                             "<RenderState State=\"StencilRef\" Value=\"Variable:EnvironmentType\"/>"));
    // Fog from 10 to 50 gives FogLinearParameters x = 1 / (50 - 10) = 0.025 and y = the end, 50.
    m_pCache->SetRenderState(D3DRS_FOGSTART, Bits(10.0f));
    m_pCache->SetRenderState(D3DRS_FOGEND, Bits(50.0f));
    // With no clip plane enabled, ClipPlane is expected to read (0, 0, 0, 1).
    m_pCache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // ARGB 0x80FF0000 becomes red (1, 0, 0) with alpha 0x80 / 255 = 128 / 255 in w.
    m_pCache->SetRenderState(D3DRS_AMBIENT, 0x80FF0000);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    // Translation (1, 2, 3) lies in the fourth row of the D3DX matrix, so the cached copy has _41
    // = 1 while the shader copy is checked for _41 = 0.
    m_pCache->SetTransform(D3DTS_WORLD, &world);

    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    // Option 128 on the diffuse map is expected in the top byte of the texture factor, 128 << 24,
    // both in the variable and in the cached render state.
    material.GetDiffuseMap()->SetOption(128);
    material.GetD3DMaterial().Diffuse = D3DCOLORVALUE{0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);

    ExpectVector(VectorOf(material, "FogLinearParameters"), 0.025f, 50.0f, 0.0f, 0.0f);
    ExpectVector(VectorOf(material, "ClipPlane"), 0.0f, 0.0f, 0.0f, 1.0f);
    ExpectVector(VectorOf(material, "AmbientColor"), 1.0f, 0.0f, 0.0f, 128.0f / 255.0f);
    ExpectVector(VectorOf(material, "MaterialDiffuse"), 0.25f, 0.5f, 0.75f, 1.0f);
    ExpectVector(VectorOf(material, "EyePosition"), 0.0f, 0.0f, 0.0f, 0.0f);  // no current camera
    Technique& technique = *material.GetTechnique();
    EXPECT_EQ(technique.FindVariable("TextureFactor")->GetDWORD(), 128u << 24);
    // EnvironmentType is bound through the StencilRef state and is expected to read 2 with this
    // set-up.
    EXPECT_EQ(technique.FindVariable("EnvironmentType")->GetDWORD(), 2u);
    const D3DXMATRIX& shaderWorld = technique.FindVariable("WorldMatrix")->GetMatrix();
    EXPECT_EQ(shaderWorld._14, 1.0f);  // transposed: the translation is a column
    EXPECT_EQ(shaderWorld._41, 0.0f);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR), 128u << 24);

    // Equal fog ends give no infinite slope.
    m_pCache->SetRenderState(D3DRS_FOGSTART, Bits(50.0f));
    // The material is reapplied unchanged, so FogLinearParameters must be recomputed on each Apply
    // rather than kept from the first.
    ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);
    ExpectVector(VectorOf(material, "FogLinearParameters"), 0.0f, 50.0f, 0.0f, 0.0f);
}

TEST_F(MaterialTest, LightArraysAreFilledCutAndFreeOfInfinities)
{
    // All three arrays declare four vectors; the material is applied with two lights and then with
    // six.
    AddEffect("L.XML", MaterialEffectXml("BasicLights", {"Diffuse"}, {{"T", 1}},
                                         VectorConstant("LightPosition", 4) + VectorConstant("LightRangeValues", 4) +
                                             VectorConstant("ShaderLightParameters", 4)));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    {
        // Lamp0 sits at the origin with linear attenuation 0, Lamp1 at (1, 0, 0) with attenuation
        // 1.
        LightSet two(2);
        ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);
        const EffectVariablePtr positions = material.GetTechnique()->FindVariable("LightPosition");
        ASSERT_EQ(positions->GetKind(), EffectVariable::TVVectorArray);
        // LightPosition keeps all four declared entries; slots 2 and 3, with no light, are padded
        // with FLT_MAX coordinates and w 0.
        ASSERT_EQ(positions->GetVectorArrayCount(), 4u);
        ExpectVector(positions->GetVectorArray()[1], 1.0f, 0.0f, 0.0f, 1.0f);
        ExpectVector(positions->GetVectorArray()[2], FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
        ExpectVector(positions->GetVectorArray()[3], FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
        const EffectVariablePtr ranges = material.GetTechnique()->FindVariable("LightRangeValues");
        // LightRangeValues, unlike LightPosition, is cut to the two lights present instead of
        // padded.
        ASSERT_EQ(ranges->GetVectorArrayCount(), 2u);
        // Linear attenuation 0 and shader smoothing 0 give 0, not infinity.
        ExpectVector(ranges->GetVectorArray()[0], 1.0f, 0.0f, 0.0f, 0.0f);
        ExpectVector(ranges->GetVectorArray()[1], 1.0f, 1.0f, 0.0f, 0.04f);
        const D3DXVECTOR4 parameters = material.GetTechnique()->FindVariable("ShaderLightParameters")->GetVectorArray()[0];
        // Only finiteness is required of the first light's shader parameters, since its linear
        // attenuation is 0.
        EXPECT_TRUE(std::isfinite(parameters.x) && std::isfinite(parameters.y) && std::isfinite(parameters.z) &&
                    std::isfinite(parameters.w));
    }
    {
        // Six lights exceed the four declared vectors: Apply still succeeds, logs the overflow
        // with effect and variable names, and cuts the array to 4.
        LightSet six(6);
        LogCapture log;
        ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);
        EXPECT_NE(log.Text().find("Error: constant float4 vector array too big (6 > 4) [BasicLights: LightRangeValues]\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(material.GetTechnique()->FindVariable("LightRangeValues")->GetVectorArrayCount(), 4u);
    }
}

TEST_F(MaterialTest, PerLightPassesDrawTheAmbientPassThenEachLight)
{
    AddEffect("AMBIENT.XML", MaterialEffectXml("BasicAmbient", {"Diffuse"}, {{"Ambient", 1}}));
    AddEffect("OMNI.XML", MaterialEffectXml("BasicOmni", {"Diffuse", "Bump"}, {{"OmniPass", 2}}));
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Position = D3DVECTOR{1.0f, 0.0f, 0.0f};
    // Lights go into device slots 1 and 3 with x positions equal to their slot, so LightPosition.x
    // later tells which slot a pass used.
    EnableLights({1}, light);
    light.Position = D3DVECTOR{3.0f, 0.0f, 0.0f};
    EnableLights({3}, light);
    // Passes after the first are expected to draw with this bias and with depth writes off, so
    // only the ambient pass writes depth.
    SetMultipassDepthBias(0.001f);

    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    material.SetMapEnabled(kMapKindBump, true);
    // One ambient pass plus the omni effect's two passes for each of the two enabled lights: 1 + 2
    // * 2 = 5.
    ASSERT_EQ(material.GetPassCount(), 5);
    struct Expected
    {
        int slot;
        int local;
    };
    // Slot -1 marks the ambient pass; each light then runs local passes 0 and 1, lights in slot
    // order.
    const Expected passes[] = {{-1, 0}, {1, 0}, {1, 1}, {3, 0}, {3, 1}};
    for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(material.GetEffect().LightIndexForPass(pass), passes[pass].slot);
        EXPECT_EQ(material.GetEffect().LocalPassIndex(pass), passes[pass].local);
        ASSERT_EQ(material.Apply(m_Rig.device, UINT(pass)), S_OK);
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(pass == 0 ? TRUE : FALSE));
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DEPTHBIAS), pass == 0 ? 0u : Bits(0.001f));
        if (pass > 0) {
            EXPECT_EQ(VectorOf(material, "LightPosition").x, float(passes[pass].slot));
        }
    }
}

TEST_F(MaterialTest, TheNormalizationCubeMapPointsEveryTexelOutward)
{
    // The stage texture is bound to NormalizationCubeMap, which Apply is expected to create when
    // first needed.
    AddEffect("N.XML", MaterialEffectXml("BasicNormals", {"Diffuse"}, {{"T", 1}},
                                         "<Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage>"));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    const UINT before = m_pCache->GetCreatedTextureMemory();
    ASSERT_EQ(material.Apply(m_Rig.device, 0), S_OK);
    IDirect3DBaseTexture9* texture = material.GetTechnique()->FindVariable("NormalizationCubeMap")->GetTexture();
    ASSERT_NE(texture, nullptr);
    // Six 256 x 256 faces at 4 bytes a texel: 6 * 65536 * 4 = 1572864 bytes of newly created
    // texture memory.
    EXPECT_EQ(m_pCache->GetCreatedTextureMemory() - before, 6u * 256 * 256 * 4);

    auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
    struct Texel
    {
        D3DCUBEMAP_FACES face;
        UINT x, y;
        DWORD colour;
    };
    // Centre texels of three faces: the face's axis reads 0xFF in its colour byte when positive
    // and 0x00 when negative, and the other two axes read 0x80.
    const Texel texels[] = {
        {D3DCUBEMAP_FACE_POSITIVE_X, 128, 128, 0x00FF8080},
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 128, 0x00808000},
        {D3DCUBEMAP_FACE_POSITIVE_Y, 128, 128, 0x0080FF80},
    };
    for (const Texel& t : texels) {
        SCOPED_TRACE(t.face);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(t.face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Rows are Pitch bytes apart, which can exceed width * 4, so the row is located by pitch
        // before the texel is indexed.
        const auto* row = static_cast<const BYTE*>(locked.pBits) + t.y * locked.Pitch;
        EXPECT_EQ(reinterpret_cast<const DWORD*>(row)[t.x], t.colour);
        cube->UnlockRect(t.face, 0);
    }
}

TEST_F(MaterialTest, ANormalizationCubeMapThatCannotBeMadeIsAskedForOnce)
{
    // Every cube texture creation fails until ClearScripts; the failure is expected to be
    // remembered, so the second request neither retries nor logs again.
    m_Rig.fake->ScriptResult("CreateCubeTexture", E_OUTOFMEMORY, kScriptForever);
    LogCapture log;
    EXPECT_EQ(GetNormalizationCubeMap(m_pCache), nullptr);
    EXPECT_EQ(GetNormalizationCubeMap(m_pCache), nullptr);
    EXPECT_EQ(m_Rig.fake->CountCalls("CreateCubeTexture"), 1u);
    EXPECT_EQ(log.Text(), "Failed to create normalization cube map: E_OUTOFMEMORY\n");
    // Drops the forever script so later tests can create textures again.
    m_Rig.fake->ClearScripts();
}

TEST_F(MaterialTest, AMapOnACoordinateSetTheMeshLacksReadsTheFirstSet)
{
    // The second stage takes its texture coordinate index from LightTexCoordIndex, which is
    // expected to follow the light map's set.
    AddEffect("DL.XML", MaterialEffectXml("BasicLit", {"Diffuse", "Light"}, {{"T", 1}},
                                          "<Stage/><Stage><TextureStageState State=\"TexCoordIndex\" "
                                          "Value=\"Variable:LightTexCoordIndex\"/></Stage>"));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    material.SetMapEnabled(kMapKindLight, true);
    material.GetLightMap()->SetTexCoordIndex(1);
    IMeshMaterial& mesh = material;
    // Meshes with 2, 1 and again 2 sets: set 1 is used when present, set 0 when the mesh has only
    // one, and the final 2 shows the fallback does not stick.
    const UINT sets[] = {2, 1, 2};
    for (UINT count : sets) {
        SCOPED_TRACE(count);
        // The three-argument Apply is reached through IMeshMaterial, which passes the mesh's count
        // of coordinate sets.
        ASSERT_EQ(mesh.Apply(m_Rig.device, 0, count), S_OK);
        EXPECT_EQ(material.GetTechnique()->FindVariable("LightTexCoordIndex")->GetDWORD(), count > 1 ? 1u : 0u);
    }
}

} // namespace material_passes_test
