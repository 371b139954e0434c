// The application object's shadow and lens-flare steps act on the shell's
// scene, device, tuned values and back buffer, and the flares follow the back
// buffer when a host's window resizes it.
#include "Thornbury.h"

#include "SpecialEffects/LensFlaresSystem.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace thornbury_shadows_test {

using namespace TestSupport;

namespace {

class CShadowThornbury : public CThornbury
{
public:
    using CThornbury::CThornbury;
    using CD3DApplication::m_BackBufferDesc;
    using CD3DApplication::m_pd3dDevice;
    using CScreensaverApp::m_pMainScene;
    using CScreensaverApp::m_TuningControl;
    using CThornbury::ConnectHost;
    using CThornbury::InitBridgeVolumes;
    using CThornbury::InitLensFlares;
    using CThornbury::InitShadowBoxes;
    using CThornbury::OnBackBufferResized;
    using CThornbury::m_LensFlares;
    using CThornbury::m_Shadows;
    using CThornbury::RenderLensFlares;
    using CThornbury::UpdateShadowVolumes;
};

class ThornburyShadowsTest : public SceneTest::SceneFixture
{
protected:
    // The device reset to a windowed back buffer of that size, as the frame
    // loop does when a host's window changes size.
    void ResetDevice(UINT width, UINT height)
    {
        D3DPRESENT_PARAMETERS pp = FakePresentParameters(width, height);
        ASSERT_EQ(m_Device.Reset(&pp), D3D_OK) << m_Device.ResetBlockers();
    }

    TempDir m_Temp;
    ScopedEnv m_Home{"HOME", m_Temp.Path().string()};
    ScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Temp.Path() / "config").string()};
    ScopedEnv m_State{"XDG_STATE_HOME", (m_Temp.Path() / "state").string()};
};

TEST_F(ThornburyShadowsTest, TheStepsUseTheShellsSceneAndBackBuffer)
{
    auto* sun = new GeomObject("bb_Sun01");
    m_pScene->AddObject(sun);
    auto* box = new GeomObject("Shadow_Box01");
    m_pScene->AddObject(box);

    CShadowThornbury app("");
    app.m_pMainScene = m_pScene.get();
    app.m_pd3dDevice = &m_Device;
    app.m_BackBufferDesc.Height = 720;
    app.ConnectHost();
    for (int n = 0; n < CSceneLensFlares::kFlareCount; ++n)
        app.m_TuningControl.GetValue("LensFlares.Flare0" + std::to_string(n) + ".Size") = 150.0f;

    LogCapture log;
    app.InitBridgeVolumes();
    app.InitShadowBoxes();
    app.InitLensFlares();
    EXPECT_TRUE(app.m_Shadows.GetBridgeVolumes().empty());
    ASSERT_NE(app.m_Shadows.GetShadowVolumes(), nullptr);
    // The box is found in the shell's scene (its missing mesh is warned of).
    EXPECT_NE(log.Text().find("Number of shadow boxes: 1\n"), std::string::npos) << log.Text();
    LensFlaresSystem* flares = app.m_LensFlares.GetLensFlares();
    ASSERT_NE(flares, nullptr);
    ASSERT_EQ(flares->GetFlares().size(), 9u);
    EXPECT_EQ(flares->GetFlares()[0]->GetSize(), 100);
    // Without a current camera the flare step draws nothing.
    app.UpdateShadowVolumes();
    app.RenderLensFlares();

    // The shell does not own these.
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}

TEST_F(ThornburyShadowsTest, AResizedBackBufferRescalesTheFlaresAndTheCameras)
{
    auto* sun = new GeomObject("bb_Sun01");
    m_pScene->AddObject(sun);
    auto* camera = new Camera("Camera01");
    m_pScene->AddObject(camera);

    CShadowThornbury app("");
    app.m_pMainScene = m_pScene.get();
    app.m_pd3dDevice = &m_Device;
    ResetDevice(1280, 720);
    app.m_BackBufferDesc.Width = 1280;
    app.m_BackBufferDesc.Height = 720;
    app.ConnectHost();
    for (int n = 0; n < CSceneLensFlares::kFlareCount; ++n)
        app.m_TuningControl.GetValue("LensFlares.Flare0" + std::to_string(n) + ".Size") = 150.0f;
    app.InitLensFlares();
    LensFlaresSystem* flares = app.m_LensFlares.GetLensFlares();
    ASSERT_NE(flares, nullptr);
    ASSERT_EQ(flares->GetFlares()[0]->GetSize(), 100);
    camera->SetAspect(99.0f);

    // As the frame loop leaves it after resetting the device to the host's
    // new window size.
    ResetDevice(800, 1080);
    app.m_BackBufferDesc.Width = 800;
    app.m_BackBufferDesc.Height = 1080;
    app.OnBackBufferResized();
    for (std::size_t i = 0; i < flares->GetFlares().size(); ++i)
        EXPECT_EQ(flares->GetFlares()[i]->GetSize(), 150) << i;
    EXPECT_EQ(flares->GetHalfWidth(), 400u);
    EXPECT_EQ(flares->GetHalfHeight(), 540u);
    // The shell's part still runs: the cameras take the shell's aspect.
    EXPECT_FLOAT_EQ(camera->GetAspect(), app.GetAspectRatio());
    EXPECT_NE(camera->GetAspect(), 99.0f);

    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}

} // namespace

} // namespace thornbury_shadows_test
