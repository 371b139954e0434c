// The glow on the recording fake device with a small scene: the window of
// the texture-space optimisation, the tuned values, what is added over the
// frame, the occluder pass and what the frame leaves behind.
#include "SpecialEffects/BlurRender.h"
#include "SpecialEffects/Glow.h"
#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectFixture.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/SceneFixture.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace glow_test {

using namespace TestSupport;

namespace {

constexpr float kPi = 3.14159265f;

struct QuadVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

class GlowTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ScenePackWriter::CScenePackageWriter writer;
        writer.AddMaterial("Flame");
        writer.AddMaterial("Wall");
        auto& lamp = writer.AddGeomObject("Lamp01");
        writer.AddMesh(lamp, SceneTest::BoxMesh("Flame", 1.0f));
        writer.AddMesh(writer.AddGeomObject("Wick01", ScenePackWriter::Identity(), "Lamp01"),
                       SceneTest::BoxMesh("Flame", 0.2f));
        writer.AddMesh(writer.AddGeomObject("House01", ScenePackWriter::Translation(0, 0, -5)),
                       SceneTest::BoxMesh("Wall", 3.0f));
        writer.AddGeomObject("Empty01");
        AddFile("town.sss", writer.Serialize());
        m_pScene->Load("town.sss", nullptr);

        // The camera at z = 20 looks down at the lamp in the middle of the view.
        m_pCamera = std::make_unique<Camera>("Viewer");
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, 0.0f, 0.0f, 20.0f);
        m_pCamera->SetLocalMatrix(local);
        m_pCamera->UpdateWorldMatrix(nullptr);
        m_pCamera->SetAspect(640.0f / 480.0f);
        m_pCamera->SetFieldOfView(kPi / 2.0f);
        m_pCamera->Apply(nullptr);
        m_Device.BeginScene();
        m_pGlow = std::make_unique<Glow>();
        ASSERT_EQ(m_pGlow->Init(&m_Device, 256, 256, 128), 0);
        ASSERT_TRUE(m_pGlow->IsInitialised());
    }
    void TearDown() override
    {
        m_Device.EndScene();
        m_pGlow.reset();
        SceneFixture::TearDown();
    }
    // The quads drawn onto the back buffer with this texture.
    std::vector<const CFakeDraw*> QuadsWith(IDirect3DBaseTexture9* texture) const
    {
        std::vector<const CFakeDraw*> quads;
        for (const CFakeDraw& draw : m_Device.Draws())
            if (draw.textures[0] == texture && draw.renderTarget == m_Device.BackBufferSurface() && texture)
                quads.push_back(&draw);
        return quads;
    }
    static const QuadVertex& Corner(const CFakeDraw& draw, int i)
    {
        return reinterpret_cast<const QuadVertex*>(draw.vertexData.data())[i];
    }

    std::unique_ptr<Camera> m_pCamera;
    std::unique_ptr<Glow> m_pGlow;
};

TEST_F(GlowTest, TheWindowFollowsTheGlowObjectsAndTheExtents)
{
    Glow& glow = *m_pGlow;
    glow.SetViewportExtents(0.2f, 0.2f, 0.2f, 0.2f);
    struct Expect
    {
        float left, top, right, bottom;
    };
    auto check = [&](const Expect& e, const char* what) {
        const Glow::Window w = glow.ComputeWindow(640.0f, 480.0f);
        EXPECT_NEAR(w.left, e.left, 1e-4f) << what;
        EXPECT_NEAR(w.top, e.top, 1e-4f) << what;
        EXPECT_NEAR(w.right, e.right, 1e-4f) << what;
        EXPECT_NEAR(w.bottom, e.bottom, 1e-4f) << what;
    };
    // No glow objects: the whole viewport, widened.
    check({-0.2f, -0.2f, 1.2f, 1.2f}, "empty");
    glow.SetUseTextureSpaceOptimization(false);
    check({0.0f, 0.0f, 1.0f, 1.0f}, "optimisation off");
    glow.SetUseTextureSpaceOptimization(true);

    // The lamp's box (2 x 2 at 19..21 below the camera) sits round the centre.
    glow.AddObject(m_pScene->GetGeomObject("Lamp01"));
    const Glow::Window w = glow.ComputeWindow(640.0f, 480.0f);
    EXPECT_LT(w.left, 0.5f - 0.2f);
    EXPECT_GT(w.left, 0.5f - 0.3f);
    EXPECT_NEAR(w.left + w.right, 1.0f, 1e-3f);
    EXPECT_NEAR(w.top + w.bottom, 1.0f, 1e-3f);

    // A lamp at the screen's edge takes the window with it, past 0 with the extent.
    GeomObject* lamp = m_pScene->GetGeomObject("Lamp01");
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, -26.0f, 0.0f, 0.0f);
    lamp->SetLocalMatrix(local);
    lamp->UpdateWorldMatrix(nullptr);
    const Glow::Window edge = glow.ComputeWindow(640.0f, 480.0f);
    EXPECT_LT(edge.left, -0.15f);
    EXPECT_LT(edge.right, 0.5f);
}

TEST_F(GlowTest, AnObjectWhollyOffScreenLeavesTheWholeViewport)
{
    Glow& glow = *m_pGlow;
    GeomObject* lamp = m_pScene->GetGeomObject("Lamp01");
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, 0.0f, 0.0f, 100.0f);  // behind the camera
    lamp->SetLocalMatrix(local);
    lamp->UpdateWorldMatrix(nullptr);
    glow.AddObject(lamp);
    glow.SetViewportExtents(0.0f, 0.0f, 0.0f, 0.0f);
    const Glow::Window w = glow.ComputeWindow(640.0f, 480.0f);
    EXPECT_EQ(w.left, 0.0f);
    EXPECT_EQ(w.right, 1.0f);
    // And the frame still makes a finite window projection.
    glow.SetNumAdds(1);
    glow.Render();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(reinterpret_cast<const float*>(&glow.GetTextureSpaceMatrix())[i]));
}

TEST_F(GlowTest, TunedValuesReachTheGlowAndItsBlur)
{
    TuningControl tuning;
    tuning.GetValue("Glow.UseAdvancedSettings") = 1.0f;
    tuning.GetValue("Glow.StepNum") = 9.0f;
    tuning.GetValue("Glow.IterNum") = 3.0f;
    tuning.GetValue("Glow.Disp") = 0.003f;
    tuning.GetValue("Glow.DrawSource") = 0.5f;
    m_pGlow->LinkParameters(tuning, "Glow");
    // Defaults for the paths the file lacks.
    EXPECT_EQ(m_pGlow->GetTotalBlur(), 10);
    EXPECT_EQ(m_pGlow->GetNumAdds(), 3);
    EXPECT_TRUE(m_pGlow->GetUseTextureSpaceOptimization());
    EXPECT_FLOAT_EQ(tuning.GetValue("Glow.ViewportExtents.Left"), 0.1f);
    EXPECT_FLOAT_EQ(tuning.GetValue("Glow.ModulateFactor"), 1.0f);
    EXPECT_TRUE(m_pGlow->GetUseAdvancedSettings());
    EXPECT_FALSE(m_pGlow->GetDrawSource());
    tuning.GetValue("Glow.DrawSource") = 0.51f;
    tuning.NotifyPath("Glow.DrawSource");
    EXPECT_TRUE(m_pGlow->GetDrawSource());

    m_pGlow->Render();
    ASSERT_NE(m_pGlow->GetBlur(), nullptr);
    EXPECT_EQ(m_pGlow->GetBlur()->GetPasses(), 3);
    EXPECT_EQ(m_pGlow->GetBlur()->GetSamples(), 9);
    EXPECT_FLOAT_EQ(m_pGlow->GetBlur()->GetSpread(), 0.003f);

    tuning.GetValue("Glow.UseAdvancedSettings") = 0.0f;
    tuning.NotifyPath("Glow.UseAdvancedSettings");
    tuning.GetValue("Glow.TotalBlur") = 80.0f;
    tuning.NotifyPath("Glow.TotalBlur");
    m_pGlow->Render();
    EXPECT_EQ(m_pGlow->GetBlur()->GetPasses(), 5);
    EXPECT_NEAR(m_pGlow->GetBlur()->GetSpread(), 0.007501f, 1e-6f);

    // Edits after the glow is gone reach nothing: its bindings, one-path
    // and many-path, went with it.
    const char* const paths[] = {"Glow.TotalBlur", "Glow.ViewportExtents.Left", "Glow.Disp"};
    for (const char* path : paths)
        EXPECT_EQ(tuning.CountBindings(path), 1u) << path;
    m_pGlow.reset();
    for (const char* path : paths)
        EXPECT_EQ(tuning.CountBindings(path), 0u) << path;
    tuning.NotifyPath("Glow.TotalBlur");
    tuning.NotifyPath("Glow.Disp");
}

TEST_F(GlowTest, TheFrameAddsTheBlurredImageOverTheWindow)
{
    Glow& glow = *m_pGlow;
    glow.SetViewportExtents(0.2f, 0.2f, 0.2f, 0.2f);
    glow.SetTotalBlur(12);
    struct Case
    {
        int adds;
        bool source;
        std::size_t blurredQuads, sourceQuads;
    };
    const Case cases[] = {{1, false, 1, 0}, {3, true, 3, 1}, {0, false, 0, 0}};
    for (const Case& c : cases) {
        glow.SetNumAdds(float(c.adds));
        glow.SetDrawSource(c.source);
        m_Device.ClearDraws();
        glow.Render();
        // The blur ran even when nothing is added.
        ASSERT_NE(glow.GetBlurredTexture(), nullptr);
        EXPECT_NE(glow.GetBlurredTexture(), glow.GetTarget().GetTexture());
        const auto blurred = QuadsWith(glow.GetBlurredTexture());
        EXPECT_EQ(blurred.size(), c.blurredQuads) << c.adds;
        EXPECT_EQ(QuadsWith(glow.GetTarget().GetTexture()).size(), c.sourceQuads) << c.adds;
        for (const CFakeDraw* quad : blurred) {
            // (-0.2 .. 1.2) of 640 x 480, additive.
            EXPECT_FLOAT_EQ(Corner(*quad, 0).x, -128.0f - 0.5f);
            EXPECT_FLOAT_EQ(Corner(*quad, 0).y, -96.0f - 0.5f);
            EXPECT_FLOAT_EQ(Corner(*quad, 2).x, 768.0f - 0.5f);
            EXPECT_FLOAT_EQ(Corner(*quad, 2).y, 576.0f - 0.5f);
            EXPECT_EQ(quad->renderStates[D3DRS_DESTBLEND], DWORD(D3DBLEND_ONE));
        }
    }
    // The projection and the viewport are as before the frame.
    EXPECT_EQ(*m_pCache->GetTransform(D3DTS_PROJECTION), m_pCamera->GetProjectionMatrix());
    D3DVIEWPORT9 viewport{};
    m_Device.GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
}

TEST_F(GlowTest, HiddenGlowObjectsStayHiddenWithTheirChildren)
{
    GeomObject* lamp = m_pScene->GetGeomObject("Lamp01");
    GeomObject* wick = m_pScene->GetGeomObject("Wick01");
    lamp->SetVisible(false, true);
    m_pGlow->AddObject(lamp);
    m_pGlow->AddObject(nullptr);
    bool drawnVisible = false;
    m_pGlow->AddObjectCallback([&] { drawnVisible = true; });
    m_pGlow->Render();
    EXPECT_TRUE(drawnVisible);
    EXPECT_FALSE(lamp->IsVisible());
    EXPECT_FALSE(wick->IsVisible());
}

TEST_F(GlowTest, OccludersWriteDepthOnlyAndGiveTheirMaterialsBack)
{
    GeomObject* house = m_pScene->GetGeomObject("House01");
    m_pGlow->AddOccluder(house);
    m_pGlow->AddOccluder(m_pScene->GetGeomObject("Empty01"));  // no mesh: not taken
    EXPECT_EQ(m_pGlow->GetOccluders().size(), 1u);

    // A cut-out wall: it draws through the alpha occluder material with its alpha reference.
    auto* wall = dynamic_cast<Material*>(house->GetMesh(0)->GetMaterial());
    ASSERT_NE(wall, nullptr);
    wall->SetMapEnabled(kMapKindDiffuseAlpha, true);
    wall->SetAlphaRef(90);
    IMeshMaterial* drawnWith = nullptr;
    m_pGlow->AddOccluderCallback([&] { drawnWith = house->GetMesh(0)->GetMaterial(); });
    m_pGlow->AddOccluderCallback({});  // refused: an empty callback is a programming error

    m_pCache->PushStates();
    m_pGlow->RenderOccluders(m_pCache);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_COLORWRITEENABLE), 0u);
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    m_pCache->PopStates();
    // The callback ran after the meshes went back to their own material.
    EXPECT_EQ(drawnWith, wall);
    EXPECT_EQ(house->GetMesh(0)->GetMaterial(), wall);

    m_pGlow->RemoveOccluder(house);
    EXPECT_TRUE(m_pGlow->GetOccluders().empty());
}

TEST_F(GlowTest, ListFilesAddEveryMatchingObjectAndSkipBadLines)
{
    // CR LF lines (empty pieces between them), a prefix pattern, a plain
    // name, a name nothing has and a line that is no expression.
    AddFile("glow_objects.txt", "Lamp.*\r\nWick01\r\nCandle99\r\n(unclosed\r\n");
    AddFile("glow_occluders.txt", "House01\r\nEmpty01\r\n");
    EXPECT_EQ(m_pGlow->AddObjectsFromList(*m_pScene, "glow_objects.txt", false), 2);
    ASSERT_EQ(m_pGlow->GetObjects().size(), 2u);
    EXPECT_EQ(m_pGlow->GetObjects()[0], m_pScene->GetGeomObject("Lamp01"));
    EXPECT_EQ(m_pGlow->GetObjects()[1], m_pScene->GetGeomObject("Wick01"));
    // Occluders need a mesh.
    EXPECT_EQ(m_pGlow->AddObjectsFromList(*m_pScene, "glow_occluders.txt", true), 1);
    EXPECT_EQ(m_pGlow->AddObjectsFromList(*m_pScene, "missing.txt", true), 0);
}

} // namespace

} // namespace glow_test
