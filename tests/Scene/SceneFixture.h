// A fixture for scene tests: the process-wide state cache on a fake device,
// fresh buffer pools, and package files served from memory through the main
// storage.
#pragma once

#include "Graphics/ManagedBufferTest.h"
#include "Scene/Scene.h"
#include "support/MemoryStorage.h"
#include "Utils/Storage.h"

#include <memory>
#include <string>

namespace SceneTest {

class SceneFixture : public ManagedBufferTest
{
protected:
    void SetUp() override
    {
        ManagedBufferTest::SetUp();
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
        m_pScene = std::make_unique<Scene>(&m_Device);
    }
    void TearDown() override
    {
        m_pScene.reset();
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        ManagedBufferTest::TearDown();
    }

    // Serves bytes under name through the main storage.
    void AddFile(const std::string& name, const std::string& bytes) { m_Files.Add(name, bytes); }

    TestSupport::CMemoryStorage m_Files;
    std::unique_ptr<Scene> m_pScene;
};

} // namespace SceneTest
