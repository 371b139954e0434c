// Material: data, construction, maps and the small accessors.
#include "Scene/Material.h"

#include "Utils/Log.h"

int MapKindFromTypeName(const std::string& typeName)
{
    static const char* const kNames[] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                         "Light", "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (int kind = 0; kind < 11; ++kind)
        if (typeName == kNames[kind])
            return kind;
    return 11;
}

Material::Material() : m_Effect(this) {}
Material::Material(const ScenePack::Material&, const TextureImageLookup&, IMapTextureCache*) : m_Effect(this) {}
Material::Material(const Material& source, const std::string& name) : m_Effect(this) { m_Name = name; (void)source; }
Material::~Material() = default;
void Material::SetMapEnabled(int, bool) {}
bool Material::IsMapEnabled(int) const { return false; }
bool Material::HasAlphaMap() const { return false; }
std::vector<std::string> Material::GetEnabledMapNames() const { return {}; }
void Material::SetMapKindEnabled(int, bool) {}
bool Material::IsMapKindEnabled(int) { return true; }
void Material::SetEffectNameTemplate(const std::string&) {}
bool Material::RequiresTangents() const { return false; }
Technique* Material::GetTechnique() { return nullptr; }
int Material::GetPassCount() { return 0; }
void Material::Setup() { m_bDirty = false; }
void Material::SetStaticVariable(const std::string&, std::int32_t) {}
void Material::PushStaticVariables() {}
void Material::ApplyDiffuseMixMode() {}
void Material::UpdateMetaEffect() {}
void Material::OnEffectUpdate(const std::weak_ptr<Effect>&) {}
HRESULT Material::Apply(IDirect3DDevice9*, UINT) { return E_FAIL; }
void Material::SetupIfDirty() {}
const void* Material::GetTechniqueId() const { return nullptr; }
std::string Material::GetTechniqueName() const { return std::string(); }
HRESULT Material::Apply(IDirect3DDevice9*, UINT, UINT) { return E_FAIL; }
bool Material::SetBonePalette(const D3DXVECTOR4*, UINT) { return false; }
Technique* Material::GetCurrentTechnique() { return nullptr; }
void Material::Dump() const {}
void Material::InitDefaults() {}
void Material::ParseUserProperties(const std::string&) {}

Material* CreateDefaultMaterial()
{
    Material* material = new Material();
    material->GetD3DMaterial() = D3DMATERIAL9{};
    return material;
}
