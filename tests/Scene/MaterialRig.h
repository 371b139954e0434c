// Shared set-up of the material tests: a fake device in the process-wide
// state cache (through the texture map rig, so maps can create textures),
// a fresh process-wide effect manager over effect files held in memory, no
// device lights, and helpers that write small effect files.
#pragma once

#include "Graphics/EffectCompiler.h"
#include "Graphics/EffectManager.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Material.h"
#include "Scene/MaterialEffect.h"
#include "Scene/TextureMapRig.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestSupport {

// Effect XML: a name, a condition list and one technique per entry of
// `techniques` ({name, pass count}), every pass carrying `passBody`.
inline std::string MaterialEffectXml(const std::string& name, const std::vector<std::string>& conditions,
                                     const std::vector<std::pair<std::string, int>>& techniques = {{"T", 1}},
                                     const std::string& passBody = "")
{
    std::string xml = "<Effect>\n  <Name>" + name + "</Name>\n  <Condition>";
    for (const std::string& condition : conditions)
        xml += "<Texture>" + condition + "</Texture>";
    xml += "</Condition>\n";
    for (const auto& [technique, passes] : techniques) {
        xml += "  <Technique><Name>" + technique + "</Name>";
        for (int i = 0; i < passes; ++i)
            xml += "<Pass>" + passBody + "</Pass>";
        xml += "</Technique>\n";
    }
    return xml + "</Effect>\n";
}

// Counts the compilations of meta effect texts, compiling with the real
// compiler.
class CountingEffectCompiler : public IEffectCompiler
{
public:
    static inline int s_Compilations = 0;

    void CompileText(const char* text, std::size_t length, Effect& target) override
    {
        ++s_Compilations;
        m_Compiler.CompileText(text, length, target);
        m_Compiler.GetMessages(m_Messages);
    }
    bool CompileFile(const std::string& path, Effect& target) override { return m_Compiler.CompileFile(path, target); }
    const std::vector<std::string>& GetMessages() const override { return m_Messages; }

private:
    EffectCompiler m_Compiler;
    std::vector<std::string> m_Messages;
};

class MaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EffectManager::DeleteInstance();
        m_pManager = EffectManager::GetInstance(&m_Storage);
        ResetLights();
        ReleaseNormalizationCubeMap();
        CountingEffectCompiler::s_Compilations = 0;
        SetEffectCompilerFactory([] { return std::make_unique<CountingEffectCompiler>(); });
    }
    void TearDown() override
    {
        InstallEffectCompiler();
        ResetLights();
        ReleaseNormalizationCubeMap();
        EffectManager::DeleteInstance();
    }

    void ResetLights()
    {
        for (DWORD slot = 0; slot < CResourceManager::kLightCount; ++slot)
            m_pCache->LightEnable(slot, FALSE);
        m_pCache->SetActiveLightSystem(nullptr);
    }
    // Enables device lights in the given slots, each with the light given.
    void EnableLights(const std::vector<DWORD>& slots, const D3DLIGHT9& light = D3DLIGHT9{})
    {
        for (DWORD slot : slots) {
            m_pCache->SetLight(slot, &light);
            m_pCache->LightEnable(slot, TRUE);
        }
    }
    void AddEffect(const std::string& fileName, const std::string& text) { m_Storage.Add(fileName, text); }

    TextureRig m_Rig;
    CResourceManager* m_pCache = CResourceManager::GetInstance();
    CMemoryStorage m_Storage;
    EffectManager* m_pManager = nullptr;
};

} // namespace TestSupport
