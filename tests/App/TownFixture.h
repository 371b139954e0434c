// The generated town composed on the GL device for the tests of the scene
// parts: a product scene with every part on, driven by a manual clock.
#pragma once

#include "ProductScene.h"
#include "Platform/Image/ImageFile.h"
#include "Platform/Random.h"

#include "Graphics/BufferManager.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Map.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/TexMap.h"
#include "Scene/Object.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"
#include "support/GLDeviceFixture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace TestSupport {

template <class ProductT>
class TownFixture : public GLDeviceFixture
{
protected:
    static constexpr UINT kWidth = 320;
    static constexpr UINT kHeight = 240;

    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        Recreate(HeadlessParameters(kWidth, kHeight));
        m_pCache->SetDevice(m_device);
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        EnvironmentCubeRegistry::Clear();
        Platform::SRand(1);
        m_Tuning.LoadControlFile();
    }
    void TearDown() override
    {
        // The scene's drawing leaves its camera in process-wide places that
        // the next test's first drawing would read.
        Object::SetBillboardCamera(nullptr);
        EnvironmentMap::SetCamera(nullptr);
        ProjectionMap::SetCamera(nullptr);
        MaxNoiseModifier::SetCamera(nullptr);
        // The product first, as the application does: its people, leaves,
        // grass and pond point into the scene, and its shadows and flares
        // hold render targets of the device.
        m_pProduct.reset();
        m_pScene.reset();
        EnvironmentCubeRegistry::Clear();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        if (m_device)
            m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    // Composes the town at the given quality; prepare, when given, sets up
    // the new product before its load runs.
    void Compose(int quality, const std::function<void(ProductT&)>& prepare = {})
    {
        m_Settings.Get("GraphicsQuality") = NodeValue::FromInt(quality);
        m_pScene = std::make_unique<Scene>(m_device);
        m_pProduct = std::make_unique<ProductT>(&m_Clock);
        ProductSceneHost& host = m_pProduct->GetHost();
        host.m_pMainScene = m_pScene.get();
        host.m_pTuning = &m_Tuning;
        host.m_pDevice = m_device;
        host.m_pSettings = &m_Settings;
        host.m_pFadeLevel = &m_fFade;
        host.m_pProgressTotal = &m_ProgressTotal;
        host.m_fCameraAspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
        if (prepare)
            prepare(*m_pProduct);
        m_pProduct->ComposeScene();
    }

    void DrawFrame()
    {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_pProduct->DrawFrame();
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
    }

    // Cameras go on screen by hand from here on, not by the selector, whose
    // random first choice follows every draw of the shared generator.
    void TakeCamerasByHand()
    {
        m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
        m_Tuning.GetValue("ControlledCamera.Enable") = 0.0f;
        m_Tuning.GetValue("CameraNo") = -1.0f;
    }

    Camera* FindCamera(const std::string& name)
    {
        Camera* camera = nullptr;
        for (CameraNameIterator it(m_pScene->QueryObjects(name)); !it.IsEnd(); it.Next())
            camera = it.GetCamera();
        return camera;
    }

    // Puts the camera on screen, parked at a share of its flight (0 to 1).
    void ParkCamera(Camera* camera, float at)
    {
        m_pScene->SetCurrentCamera(camera);
        const auto start = static_cast<std::uint32_t>(camera->GetAnimationTimeStart());
        const auto end = static_cast<std::uint32_t>(camera->GetAnimationTimeEnd());
        camera->StartMatrixAnimation(start, end, at * static_cast<float>(end - start), 1e-6f, -1, true, false);
    }

    // Writes a frame read from the target as a JPEG at path, for a look at what a test saw.
    static void SaveJpeg(const std::vector<std::uint32_t>& pixels, const std::string& path)
    {
        Platform::Image image = Platform::Image::Create(D3DFMT_X8R8G8B8, kWidth, kHeight);
        std::memcpy(image.Level(0, 0).bytes.data(), pixels.data(), pixels.size() * 4);
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (Platform::WriteJpeg(image, bytes, error))
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                std::fclose(file);
            }
    }

    CResourceManager* m_pCache = CResourceManager::GetInstance();
    CManualClock m_Clock;
    TuningControl m_Tuning;
    Node m_Settings;
    float m_fFade = 1.0f;
    unsigned m_ProgressTotal = 0;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<ProductT> m_pProduct;
};

} // namespace TestSupport
