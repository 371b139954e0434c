// A fixture for code that reaches the device through the process-wide state
// cache: a fresh fake device given to the cache, and at the end every device
// object told of a loss (so nothing outlives the device) and the device taken
// away again.
#pragma once

#include "Graphics/ResourceManager.h"
#include "support/FakeDevice.h"

#include <gtest/gtest.h>

class ProcessCacheTest : public ::testing::Test
{
protected:
    explicit ProcessCacheTest(const D3DPRESENT_PARAMETERS& pp = TestSupport::FakePresentParameters()) : m_Device(pp) {}

    void SetUp() override
    {
        m_pCache->SetDevice(&m_Device);
        // The cache outlives every test and keeps its lights across devices
        // (a reset device gets them again): a light an earlier test left on
        // would be on in the cache but off in this fresh device.
        for (DWORD light = 0; light < CResourceManager::kLightCount; ++light)
            m_pCache->LightEnable(light, FALSE);
        m_Device.ClearCalls();
    }
    void TearDown() override
    {
        // The light system it names belonged to the test.
        m_pCache->SetActiveLightSystem(nullptr);
        m_pCache->NotifyDeviceLost();
        m_pCache->SetDevice(nullptr);
    }

    TestSupport::CFakeDevice m_Device;
    CResourceManager* m_pCache = CResourceManager::GetInstance();
};
