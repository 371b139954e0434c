// MaterialEffect: construction, maps and effect selection.
#include "Scene/MaterialEffect.h"

#include "Graphics/ResourceManager.h"

void MapBinding::Bind(Technique&, const std::string&) {}
void MapBinding::Update(Map&, bool) {}
const char* GetSemanticName(int) { return ""; }

MaterialEffect::MaterialEffect(Material* owner) : m_pStateCache(CResourceManager::GetInstance()), m_pOwner(owner) {}
MaterialEffect::~MaterialEffect() = default;
void MaterialEffect::CopyFrom(const MaterialEffect&) {}
void MaterialEffect::LoadMaps(const ScenePack::Material&, const TextureImageLookup&, IMapTextureCache*) {}
Map* MaterialEffect::GetMap(int) const { return nullptr; }
DiffuseMap* MaterialEffect::GetDiffuseMap() const { return nullptr; }
DiffuseMap* MaterialEffect::GetBumpMap() const { return nullptr; }
EnvironmentMap* MaterialEffect::GetEnvironmentMap() const { return nullptr; }
AlphaMap* MaterialEffect::GetAlphaMap() const { return nullptr; }
LightMap* MaterialEffect::GetLightMap() const { return nullptr; }
DiffuseAlphaMap* MaterialEffect::GetDiffuseAlphaMap() const { return nullptr; }
AlphaMap* MaterialEffect::GetEnvironmentAlphaMap() const { return nullptr; }
ProjectionMap* MaterialEffect::GetProjectionMap() const { return nullptr; }
EnvironmentMap* MaterialEffect::GetSpecularMap() const { return nullptr; }
void MaterialEffect::SelectEffect() {}
void MaterialEffect::SelectTechnique() {}
void MaterialEffect::SetupAmbientEffect() {}
bool MaterialEffect::BindTexCoordVariable(const std::string&, const int**) { return false; }
int MaterialEffect::GetPassCount() { return 1; }
void MaterialEffect::ApplyPass(int) {}
void MaterialEffect::ApplyOmniPass(int) {}
void MaterialEffect::ApplyAmbientPass(CResourceManager*, int) {}
void MaterialEffect::BindMapVariables() {}
void MaterialEffect::UpdateMaps(int) {}
void MaterialEffect::BindSemantics(Technique&, std::vector<SemanticBinding>&) {}
void MaterialEffect::UpdateParameters(int) {}
void MaterialEffect::BindLightVariables() {}
void MaterialEffect::BindAmbientVariables() {}
void MaterialEffect::SetLightParameters(int) {}
int MaterialEffect::LightIndexForPass(int) const { return -1; }
int MaterialEffect::LocalPassIndex(int pass) const { return pass; }
void MaterialEffect::FillDevice() {}
void MaterialEffect::UpdateSemantic(const SemanticBinding&, int) {}
void MaterialEffect::UpdateLightSemantic(const SemanticBinding&, int) {}
void MaterialEffect::BuildSlots() {}
void MaterialEffect::LimitTexCoordIndices() {}

void SetMultipassDepthBias(float) {}
float GetMultipassDepthBias() { return 0.001f; }
void SetDumpCompiledMetaEffects(bool) {}
IDirect3DCubeTexture9* GetNormalizationCubeMap(CResourceManager*) { return nullptr; }
void ReleaseNormalizationCubeMap() {}
