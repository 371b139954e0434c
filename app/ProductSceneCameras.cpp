// Scene cameras: the load-time preparation of every camera and the camera
// step that picks, each frame, which camera looks at the scene.
#include "ProductScene.h"
#include "Scene/ObjectNameIterator.h"

#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <cstdio>

namespace {

// Near plane of every scene camera; a 16-bit depth buffer needs the plane
// farther out to keep its precision for the town.
constexpr float kNearPlane = 300.0f;
// Used instead of kNearPlane when the depth buffer is 16-bit.
constexpr float kNearPlaneDepth16 = 1000.0f;

// Returns kNearPlane when there is no device or no depth surface, or when the query fails. Only a
// surface reporting D3DFMT_D16 gets the farther plane.
float NearPlaneFor(IDirect3DDevice9* device)
{
    if (!device)
        return kNearPlane;
    IDirect3DSurface9* depth = nullptr;
    if (FAILED(device->GetDepthStencilSurface(&depth)) || !depth)
        return kNearPlane;
    D3DSURFACE_DESC desc{};
    // If GetDesc fails, desc stays zeroed and depth16 is false, so the normal near plane is used.
    const bool depth16 = SUCCEEDED(depth->GetDesc(&desc)) && desc.Format == D3DFMT_D16;
    // GetDepthStencilSurface added a reference to the surface; releasing it after GetDesc keeps
    // the count balanced on every path past the null check.
    depth->Release();
    return depth16 ? kNearPlaneDepth16 : kNearPlane;
}

} // namespace

void CProductScene::InitCameras()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    const float nearPlane = NearPlaneFor(m_Host.m_pDevice);
    // Every camera gets the host's aspect and the shared near plane. Only names that sscanf parses
    // into two integers join the selector: "Camera3_12" gives group 3 and a time of 12.0, while
    // "Camera3" returns 1 and is skipped.
    for (CameraNameIterator it(scene->QueryObjects(".*")); !it.IsEnd(); it.Next()) {
        Camera* camera = it.GetCamera();
        camera->SetAspect(m_Host.m_fCameraAspect);
        camera->SetNearPlane(nearPlane);
        int group = 0;
        int seconds = 0;
        if (std::sscanf(camera->GetName().c_str(), "Camera%d_%d", &group, &seconds) == 2)
            m_CameraSelector.AddCamera(CameraEntry(camera, 1.0f, static_cast<float>(seconds), group));
    }
    // The initial group is read only after all cameras have been added to the selector.
    ApplyCameraSelectorSettings();
}

void CProductScene::ApplyCameraSelectorSettings()
{
    if (!m_Host.m_pTuning)
        return;
    const float group = m_Host.m_pTuning->GetValue("CameraSelector.InitialCameraGroup");
    // Out-of-range edits would overflow the integer conversion.
    const float clamped = std::isfinite(group) ? std::fmax(-1e6f, std::fmin(group, 1e6f)) : 0.0f;
    m_CameraSelector.SetInitialGroup(static_cast<int>(clamped));
}

void CProductScene::UpdateCameras()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;

    // There are three exclusive modes, in this priority: the controlled camera, the camera
    // selector, and the fixed index in "CameraNo".
    if (tuning->GetValue("ControlledCamera.Enable") > 0.0f) {
        // If GetInstance returns null, nothing here changes and the current camera is still
        // applied below.
        CControlledCamera* controlled = CControlledCamera::GetInstance(scene->GetCurrentCamera());
        if (controlled) {
            scene->SetCurrentCamera(controlled);
            controlled->SetFieldOfView(tuning->GetValue("ControlledCamera.FOV"));
            controlled->SetAspect(tuning->GetValue("ControlledCamera.AspectRatio"));
            controlled->SetFarPlane(tuning->GetValue("ControlledCamera.FarPlane"));
            controlled->SetNearPlane(tuning->GetValue("ControlledCamera.NearPlane"));
            controlled->SetInputParameters(tuning->GetValue("ControlledCamera.fForwardBackMoveSpeed"),
                                           tuning->GetValue("ControlledCamera.fLeftRightMoveSpeed"),
                                           tuning->GetValue("ControlledCamera.fUpDownMoveSpeed"),
                                           tuning->GetValue("ControlledCamera.fYawRotationSpeed"),
                                           tuning->GetValue("ControlledCamera.fPitchRotationSpeed"),
                                           tuning->GetValue("ControlledCamera.fRollRotationSpeed"));
            // Swizzling is on only for tuned values above 0.5.
            controlled->SetSwizzleYZ(tuning->GetValue("ControlledCamera.SwizzleYZ") > 0.5f);
        }
    } else if (tuning->GetValue("CameraSelector.Enable") > 0.0f) {
        // The black time is set before every Update, so edits take effect on the next frame.
        m_CameraSelector.SetBlackTime(tuning->GetValue("CameraSelector.BlackTime"));
        Camera* camera = m_CameraSelector.Update();
        // The fade factor is written only when the host supplies a target for it.
        if (m_Host.m_pFadeLevel)
            *m_Host.m_pFadeLevel = m_CameraSelector.GetFadeFactor();
        // A null result keeps the previous current camera.
        if (camera)
            scene->SetCurrentCamera(camera);
    } else {
        const float number = tuning->GetValue("CameraNo");
        // Values at or below -1 are ignored, and values in (-1, 1) truncate to 0. For example, 2.9
        // selects the third camera in query order. An index past the last camera leaves the
        // current one unchanged.
        if (number > -1.0f && number < 1e6f) {
            const int wanted = static_cast<int>(number);
            int index = 0;
            for (CameraNameIterator it(scene->QueryObjects(".*")); !it.IsEnd(); it.Next(), ++index) {
                if (index == wanted) {
                    scene->SetCurrentCamera(it.GetCamera());
                    break;
                }
            }
        }
        // Manual mode clears swizzling on whichever camera is current, including one left over
        // from controlled mode.
        if (scene->GetCurrentCamera())
            scene->GetCurrentCamera()->SetSwizzleYZ(false);
    }

    // In every mode, the current camera is applied to the device once per frame.
    if (Camera* current = scene->GetCurrentCamera())
        current->Apply(m_Host.m_pDevice);
}
