/*
 * Builds, tunes and draws the waving branch leaves and the generated grass on the host's scene,
 * device and tuned values. InitLeaves makes one leaves controller for the seven kBranches objects,
 * then ApplyLeavesSettings pushes each branch's group values and the scene fog into it. InitGrass
 * reads the device caps into a member, builds the grass controller for the clamped
 * "GraphicsQuality" setting, and RenderGrass reads the grass fog on its first call only. Release
 * drops both controllers and clears the fog-read flag, so a later RenderGrass reads the fog again.
 */
#include "SceneVegetation.h"

#include "ColourBytes.h"
#include "ProductScene.h"

#include "SpecialEffects/GrassController.h"
#include "SpecialEffects/Leaves.h"
#include "SpecialEffects/LeavesController.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"

#include <algorithm>

namespace {

// A tuned fog mode truncated toward zero; anything outside the modes is no fog.
DWORD FogMode(float value)
{
    // Truncation picks the mode: 3.7 gives 3 (D3DFOG_LINEAR), while -0.5 or 4.0 give D3DFOG_NONE.
    return value >= 0.0f && value < 4.0f ? static_cast<DWORD>(value) : D3DFOG_NONE;
}

// The order must match the setters in ApplyLeavesValues: entry i is passed to the setter at
// vectors[i].
const char* const kVectorNames[] = {"WaveDistortX", "WaveDistortY", "WaveDistortZ",      "WaveDirX",
                                    "WaveDirY",     "WaveSpeed",    "LightingWaveScale", "LightingScaleBias"};

} // namespace

// The count of 7 must match the header's declaration; each group must have "Leaves.<group>" values
// in the tuning tree.
const CSceneVegetation::Branch CSceneVegetation::kBranches[7] = {
    {"Snow_fir_branch01", "Fir"}, {"Snow_fir_branch02", "Fir"}, {"Snow_fir_branch03", "Fir"},
    {"Snow_fir_branch04", "Fir"}, {"Tree_branch01", "Tree"},    {"Tree_branch02", "Tree"},
    {"Tree_branch03", "Tree"},
};

CSceneVegetation::CSceneVegetation(ProductSceneHost& host) : m_Host(host) {}

CSceneVegetation::~CSceneVegetation() { Release(); }

void CSceneVegetation::Release()
{
    // Both controllers go here, ahead of the host's scene, since they hold objects taken from it.
    m_pLeaves.reset();
    m_pGrass.reset();
    // Without this reset, a grass rebuilt after Release would keep the old fog record.
    m_bGrassFogRead = false;
}

DXUtil::FogRecord CSceneVegetation::LeavesFog(TuningControl& tuning)
{
    const float end = tuning.GetValue("Fog.LinearEnd");
    const float start = tuning.GetValue("Fog.LinearStart");
    const float density = tuning.GetValue("Fog.Density");
    const float mode = tuning.GetValue("Fog.Mode");
    const float r = tuning.GetValue("Fog.ColorR");
    const float g = tuning.GetValue("Fog.ColorG");
    const float b = tuning.GetValue("Fog.ColorB");
    DXUtil::FogRecord fog;
    // Alpha is fixed opaque; each tuned channel goes through TruncatedByte into bits 16, 8 and 0.
    fog.color = 0xFF000000u | (TruncatedByte(r) << 16) | (TruncatedByte(g) << 8) | TruncatedByte(b);
    fog.mode = FogMode(mode);
    fog.range = FALSE;
    fog.density = density;
    fog.start = start;
    fog.end = end;
    return fog;
}

DXUtil::FogRecord CSceneVegetation::GrassFog(TuningControl& tuning)
{
    DXUtil::FogRecord fog;
    fog.mode = FogMode(tuning.GetValue("Fog.Mode"));
    fog.density = tuning.GetValue("Fog.GrassDensity");
    fog.start = tuning.GetValue("Fog.LinearStart");
    fog.end = tuning.GetValue("Fog.LinearEnd");
    // Looked up so that the control file keeps them; the grass does not use them.
    tuning.GetValue("Fog.VolLinearStart");
    tuning.GetValue("Fog.VolLinearEnd");
    const float b = tuning.GetValue("Fog.Color.b");
    const float g = tuning.GetValue("Fog.Color.g");
    const float r = tuning.GetValue("Fog.Color.r");
    // Unlike LeavesFog, this reads the "Fog.Color.r" style keys and rounds through RoundedByte,
    // alpha included.
    fog.color = (RoundedByte(1.0f) << 24) | (RoundedByte(r) << 16) | (RoundedByte(g) << 8) | RoundedByte(b);
    fog.range = FALSE;
    return fog;
}

void CSceneVegetation::InitLeaves()
{
    if (!m_Host.m_pMainScene)
        return;
    m_pLeaves = std::make_unique<LeavesController>(m_Host.m_pMainScene);
    // A branch the scene lacks is reported by the controller and left out.
    for (const Branch& branch : kBranches)
        m_pLeaves->AddLeaves(branch.m_pObject);
    // With no tuning tree this does nothing, and the leaves keep the controller's own values.
    ApplyLeavesSettings();
}

void CSceneVegetation::ApplyLeavesValues(const std::string& branch, const std::string& group)
{
    // A branch that AddLeaves skipped has no leaves here and is passed over.
    Leaves* leaves = m_pLeaves->FindLeaves(branch);
    if (!leaves)
        return;
    // Only reached through ApplyLeavesSettings, which has already checked both m_pLeaves and
    // m_pTuning.
    TuningControl& tuning = *m_Host.m_pTuning;
    const std::string prefix = "Leaves." + group;
    D3DXVECTOR4 vectors[8];
    for (int i = 0; i < 8; ++i) {
        // For group "Fir" and i = 3 this builds "Leaves.Fir.WaveDirX.", so W is read from
        // "Leaves.Fir.WaveDirX.W".
        const std::string path = prefix + "." + kVectorNames[i] + ".";
        D3DXVECTOR4& v = vectors[i];
        v.w = tuning.GetValue(path + "W");
        v.z = tuning.GetValue(path + "Z");
        v.y = tuning.GetValue(path + "Y");
        v.x = tuning.GetValue(path + "X");
    }
    const float frequency = tuning.GetValue(prefix + ".WaveFrequency");
    leaves->SetWaveDistortX(vectors[0]);
    leaves->SetWaveDistortY(vectors[1]);
    leaves->SetWaveDistortZ(vectors[2]);
    leaves->SetWaveDirX(vectors[3]);
    leaves->SetWaveDirY(vectors[4]);
    leaves->SetWaveSpeed(vectors[5]);
    leaves->SetLightingWaveScale(vectors[6]);
    leaves->SetLightingScaleBias(vectors[7]);
    leaves->SetWaveFrequency(frequency);
    leaves->SetWindChangeFrequency(tuning.GetValue(prefix + ".Wind.ChangeFrequency"));
    leaves->SetWindMaxScale(tuning.GetValue(prefix + ".Wind.MaxScale"));
    leaves->SetWindMinScale(tuning.GetValue(prefix + ".Wind.MinScale"));
}

void CSceneVegetation::ApplyLeavesSettings()
{
    if (!m_pLeaves || !m_Host.m_pTuning)
        return;
    for (const Branch& branch : kBranches)
        ApplyLeavesValues(branch.m_pObject, branch.m_pGroup);
    m_pLeaves->SetFog(LeavesFog(*m_Host.m_pTuning));
}

void CSceneVegetation::RenderLeaves()
{
    if (m_pLeaves)
        m_pLeaves->RenderFrame();
}

int CSceneVegetation::GraphicsQuality() const
{
    // 0 when missing or not an integer; out-of-range values count as the
    // nearest level, as for the other switches of the load.
    if (!m_Host.m_pSettings || !m_Host.m_pSettings->HasKey("GraphicsQuality", NodeValue::TypeInt))
        return 0;
    // For example, -2 becomes 0 and any value above kMaxGraphicsQuality becomes
    // kMaxGraphicsQuality.
    return std::clamp(m_Host.m_pSettings->Get("GraphicsQuality").GetInt(), 0, CProductScene::kMaxGraphicsQuality);
}

void CSceneVegetation::InitGrass()
{
    if (!m_Host.m_pMainScene || !m_Host.m_pDevice)
        return;
    // The controller keeps pointing at the capabilities.
    m_Caps = D3DCAPS9{};
    // A caps value reset on each InitGrass call, so nothing from an earlier device is left in it.
    m_Host.m_pDevice->GetDeviceCaps(&m_Caps);
    m_pGrass = std::make_unique<GrassController>(m_Host.m_pMainScene, &m_Caps, m_Host.m_pTuning, "Grass",
                                                 GraphicsQuality(), "Ambient.Grass");
}

void CSceneVegetation::ApplyGrassSettings()
{
    if (!m_pGrass)
        return;
    // The quality is read again here, so a setting edited since InitGrass takes effect.
    m_pGrass->ApplyParameters(GraphicsQuality());
}

void CSceneVegetation::RenderGrass()
{
    if (!m_pGrass)
        return;
    // If the tuning tree is absent, the flag stays false and the read is tried again on the next
    // frame.
    if (!m_bGrassFogRead && m_Host.m_pTuning) {
        m_bGrassFogRead = true;
        m_GrassFog = GrassFog(*m_Host.m_pTuning);
    }
    // A new mode makes the controller choose its shaders again.
    m_pGrass->SetFog(m_GrassFog);
    m_pGrass->RenderAll();
}
