#include "PreviewScene.h"

#include "Platform/D3DX/D3DXFvf.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/RegularExpression.h"
#include "Scene/ScenePackageChecks.h"
#include "Scene/ScenePackageFields.h"
#include "Scene/ScenePackageReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Preview {

namespace {

// Lights a fixed-function draw may use at once.
constexpr int kMaxLightsPerDraw = 8;
// Parent chains deeper than this are taken as a cycle.
constexpr int kMaxParentDepth = 64;
// Alpha reference of DiffuseAlpha maps whose material gives none but that
// are drawn with alpha test (the billboards' cut-outs).
constexpr DWORD kDefaultAlphaRef = 110;
// The scene keeps this object, and everything below it, hidden from loading on.
const char* const kHiddenAtLoad = "Landscape03";

// Objects the running scene hides or takes out of its drawing when it sets
// up (shadow regions, the bridges' shadow volumes, the grass blade template,
// the bat model that is only cloned), so the pictures leave them out too.
bool HiddenAtRunTime(const std::string& name)
{
    static const CRegularExpression pattern(R"(Bridge_volume.*|Shadow_[bB]ox\d+|Grass_Sample\d+|Bird01)");
    return pattern.Matches(name);
}

template <class T>
CComRef<T> Adopt(T* object)
{
    CComRef<T> ref(object);
    if (object)
        object->Release();
    return ref;
}

D3DCOLORVALUE ToColour(const ScenePack::Color& c, float scale = 1.0f)
{
    return D3DCOLORVALUE{c.r() * scale, c.g() * scale, c.b() * scale, c.a()};
}

D3DCOLOR ToByteColour(const D3DCOLORVALUE& c)
{
    auto byte = [](float v) { return DWORD(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The first matrix frame of an object; identity when it has none that reads.
D3DXMATRIX LocalMatrix(const ScenePack::ObjectProperties& object)
{
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    if (object.matrixframe_size() > 0)
        ReadMatrix(object.matrixframe(0).matrix(), &local);
    return local;
}

} // namespace

CPreviewScene::CPreviewScene(IDirect3DDevice9* device, std::string textureFolder, PreviewLighting lighting)
    : m_pDevice(device), m_TextureFolder(std::move(textureFolder)), m_Lighting(lighting)
{
}

CPreviewScene::~CPreviewScene() = default;

bool CPreviewScene::AddPackage(const std::string& path, const std::set<std::string>& hidden, bool sky,
                               std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ScenePackageParse parse = ParseScenePackageBytes(bytes.data(), bytes.size(), path.c_str());
    if (!parse.m_pMessage || !parse.m_bComplete) {
        error = "cannot parse " + path;
        return false;
    }
    auto package = std::make_unique<Package>();
    package->m_pMessage = std::move(parse.m_pMessage);
    const ScenePack::Scene& scene = *package->m_pMessage;
    const ScenePackageCheck check = CScenePackageChecks(path).CheckAll(scene);

    for (const ScenePack::GeomObject& object : scene.geomobject())
        package->m_Objects.emplace(object.object().name(), &object.object());
    for (const ScenePack::Light& light : scene.light())
        package->m_Objects.emplace(light.object().name(), &light.object());
    for (const ScenePack::Camera& camera : scene.camera())
        package->m_Objects.emplace(camera.object().name(), &camera.object());

    if (!sky && check.m_bEnvironmentValid) {
        D3DCOLORVALUE ambient = ToColour(scene.environment().ambient(), m_Lighting.m_AmbientScale);
        m_Ambient = ToByteColour(ambient);
    }
    AddMaterials(*package, [&] {
        std::vector<bool> valid;
        for (const MaterialCheck& m : check.m_Materials)
            valid.push_back(m.m_bValid);
        return valid;
    }());

    for (int i = 0; i < scene.light_size(); ++i) {
        const ScenePack::Light& light = scene.light(i);
        if (!check.m_LightValid[std::size_t(i)] || sky)
            continue;
        D3DXMATRIX world;
        if (!WorldOf(*package, light.object().name(), world))
            continue;
        D3DLIGHT9 out{};
        out.Type = D3DLIGHTTYPE(GetD3DLightType(light.type()));
        out.Diffuse = ToColour(light.diffuse(), m_Lighting.m_LightGain);
        out.Position = D3DVECTOR{world._41, world._42, world._43};
        D3DXVECTOR3 direction(-world._31, -world._32, -world._33);
        D3DXVec3Normalize(&direction, &direction);
        out.Direction = direction;
        out.Range = light.has_range() ? light.range() : 1e9f;
        out.Attenuation0 = light.attenconst();
        out.Attenuation1 = light.attenlinear();
        out.Attenuation2 = light.attenquad();
        if (out.Attenuation0 <= 0.0f && out.Attenuation1 <= 0.0f && out.Attenuation2 <= 0.0f)
            out.Attenuation0 = 1.0f;
        out.Falloff = light.falloff();
        out.Theta = light.theta();
        out.Phi = std::max(light.phi(), light.theta());
        m_Lights.push_back(out);
        m_LightExclusions.emplace_back(light.excludedobject().begin(), light.excludedobject().end());
    }

    for (int i = 0; i < scene.geomobject_size(); ++i) {
        const ScenePack::GeomObject& object = scene.geomobject(i);
        const GeomObjectCheck& objectCheck = check.m_GeomObjects[std::size_t(i)];
        const std::string& name = object.object().name();
        // Occluders are invisible stand-ins for the visibility test.
        if (!objectCheck.m_bValid || object.meshframe_size() == 0 || name.find("Occluder") != std::string::npos ||
            IsHidden(*package, name, hidden) || IsHidden(*package, name, {kHiddenAtLoad}) || HiddenAtRunTime(name))
            continue;
        D3DXMATRIX world;
        if (!WorldOf(*package, name, world))
            continue;
        const ScenePack::MeshFrame& frame = object.meshframe(0);
        for (int m = 0; m < frame.mesh_size(); ++m)
            if (std::size_t(m) < objectCheck.m_MeshValid.size() && objectCheck.m_MeshValid[std::size_t(m)])
                AddMesh(frame.mesh(m), name, world, sky);
    }
    m_Packages.push_back(std::move(package));
    // The lights reach the meshes of every package; choose again for all.
    for (DrawItem& item : m_Draws)
        ChooseLights(item);
    return true;
}

bool CPreviewScene::WorldOf(const Package& package, const std::string& name, D3DXMATRIX& world, int depth) const
{
    const auto found = package.m_Objects.find(name);
    if (found == package.m_Objects.end() || depth > kMaxParentDepth)
        return false;
    const D3DXMATRIX local = LocalMatrix(*found->second);
    D3DXMATRIX parent;
    if (found->second->has_parentname() && WorldOf(package, found->second->parentname(), parent, depth + 1))
        D3DXMatrixMultiply(&world, &local, &parent);
    else
        world = local;
    return true;
}

bool CPreviewScene::IsHidden(const Package& package, const std::string& name, const std::set<std::string>& hidden) const
{
    std::string current = name;
    for (int depth = 0; depth <= kMaxParentDepth; ++depth) {
        if (hidden.count(current))
            return true;
        const auto found = package.m_Objects.find(current);
        if (found == package.m_Objects.end() || !found->second->has_parentname())
            return false;
        current = found->second->parentname();
    }
    return false;
}

IDirect3DTexture9* CPreviewScene::GetTexture(const Package& package, const std::string& name)
{
    const auto cached = m_Textures.find(name);
    if (cached != m_Textures.end())
        return cached->second.Get();
    IDirect3DTexture9* texture = nullptr;
    for (const ScenePack::TextureImage& image : package.m_pMessage->textureimage())
        if (image.name() == name) {
            D3DXCreateTextureFromFileInMemory(m_pDevice, image.data().data(), UINT(image.data().size()), &texture);
            break;
        }
    // Names are the package's: only a plain file name is looked up on disk.
    if (!texture && !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
        name != "." && name != "..")
        D3DXCreateTextureFromFileA(m_pDevice, (m_TextureFolder + "/" + name).c_str(), &texture);
    CComRef<IDirect3DTexture9>& slot = m_Textures[name];
    slot = Adopt(texture);
    return slot.Get();
}

void CPreviewScene::AddMaterials(const Package& package, const std::vector<bool>& valid)
{
    const ScenePack::Scene& scene = *package.m_pMessage;
    for (int i = 0; i < scene.material_size(); ++i) {
        if (!valid[std::size_t(i)])
            continue;
        const ScenePack::Material& source = scene.material(i);
        auto material = std::make_unique<Material>();
        material->m_Material.Diffuse = ToColour(source.diffuse());
        material->m_Material.Ambient = ToColour(source.ambient());
        material->m_Material.Emissive = ToColour(source.emissive());
        material->m_bTwoSided = source.twosided();
        for (const ScenePack::TextureMap& map : source.texturemap()) {
            if (map.texture_size() == 0)
                continue;
            const EMapKind kind = GetMapKind(map.typename_());
            const TextureAddressing addressing = DecodeAddressModes(map.addressmodes());
            if ((kind == EMapKind::Diffuse || kind == EMapKind::DiffuseAlpha) && !material->m_Diffuse) {
                material->m_Diffuse.Reset(GetTexture(package, map.texture(0)));
                material->m_DiffuseSet = GetTexCoordChannel(map);
                material->m_AddressU = addressing.m_AddressU;
                material->m_AddressV = addressing.m_AddressV;
                if (kind == EMapKind::DiffuseAlpha) {
                    material->m_Blend = source.has_alpharef() ? EBlend::AlphaTest : EBlend::AlphaBlend;
                    material->m_AlphaRef = source.has_alpharef() ? DWORD(source.alpharef()) : kDefaultAlphaRef;
                }
            } else if (kind == EMapKind::Light && !material->m_Light) {
                material->m_Light.Reset(GetTexture(package, map.texture(0)));
                material->m_LightSet = GetTexCoordChannel(map);
            }
        }
        m_Materials[source.name()] = std::move(material);
    }
}

void CPreviewScene::AddMesh(const ScenePack::Mesh& mesh, const std::string& objectName, const D3DXMATRIX& world,
                            bool sky)
{
    DWORD fvf = DWORD(mesh.vertexformat());
    const UINT sourceStride = D3DXGetFVFVertexSize(fvf);
    const UINT count = UINT(mesh.numvertices());
    const std::string& blob = mesh.vertices();
    std::vector<std::uint8_t> vertices(blob.begin(), blob.end());
    UINT stride = sourceStride;
    D3DXMATRIX placement = world;
    if (IsSkinnedMeshFormat(fvf)) {
        // Skinned vertices sit in the bind pose in world space; without the
        // bones they are drawn there, with the blend data cut out.
        constexpr UINT kBlendBytes = 16;
        stride = sourceStride - kBlendBytes;
        std::vector<std::uint8_t> plain(std::size_t(stride) * count);
        for (UINT v = 0; v < count; ++v) {
            const std::uint8_t* from = vertices.data() + std::size_t(v) * sourceStride;
            std::uint8_t* to = plain.data() + std::size_t(v) * stride;
            std::memcpy(to, from, 12);
            std::memcpy(to + 12, from + 12 + kBlendBytes, stride - 12);
        }
        vertices.swap(plain);
        fvf = (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4)) | D3DFVF_XYZ;
        D3DXMatrixIdentity(&placement);
    }
    if (count == 0 || mesh.numindices() < 3)
        return;

    DrawItem item;
    item.m_Fvf = fvf;
    item.m_Stride = stride;
    item.m_VertexCount = count;
    item.m_TriangleCount = UINT(mesh.numindices() / 3);
    item.m_World = placement;
    item.m_bSky = sky;
    item.m_Object = objectName;
    const auto material = m_Materials.find(mesh.materialname());
    item.m_pMaterial = material == m_Materials.end() ? nullptr : material->second.get();
    item.m_Blend = item.m_pMaterial ? item.m_pMaterial->m_Blend : EBlend::Opaque;
    if (StartsWith(objectName, "bb_")) {
        item.m_Blend = EBlend::Additive;
        item.m_bFacesEye = true;
    }

    // The bounding sphere in world space, for choosing lights and sorting.
    D3DXVECTOR3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    for (UINT v = 0; v < count; ++v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, vertices.data() + std::size_t(v) * stride, sizeof p);
        D3DXVec3TransformCoord(&p, &p, &placement);
        D3DXVec3Minimize(&low, &low, &p);
        D3DXVec3Maximize(&high, &high, &p);
    }
    item.m_Centre = (low + high) * 0.5f;
    const D3DXVECTOR3 half = (high - low) * 0.5f;
    item.m_Radius = D3DXVec3Length(&half);

    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    const UINT indexBytes = item.m_TriangleCount * 3 * sizeof(WORD);
    if (m_pDevice->CreateVertexBuffer(UINT(vertices.size()), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb,
                                      nullptr) != D3D_OK)
        return;
    item.m_Vertices = Adopt(vb);
    if (m_pDevice->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                     nullptr) != D3D_OK)
        return;
    item.m_Indices = Adopt(ib);
    void* data = nullptr;
    if (vb->Lock(0, 0, &data, 0) != D3D_OK)
        return;
    std::memcpy(data, vertices.data(), vertices.size());
    vb->Unlock();
    if (ib->Lock(0, 0, &data, 0) != D3D_OK)
        return;
    std::memcpy(data, mesh.indices().data(), indexBytes);
    ib->Unlock();
    m_Draws.push_back(std::move(item));
}

void CPreviewScene::ChooseLights(DrawItem& item) const
{
    item.m_Lights.clear();
    if (item.m_bSky)
        return;
    std::vector<std::pair<float, int>> scored;
    for (std::size_t i = 0; i < m_Lights.size(); ++i) {
        const D3DLIGHT9& light = m_Lights[i];
        if (m_LightExclusions[i].count(item.m_Object))
            continue;
        float strength = std::max({light.Diffuse.r, light.Diffuse.g, light.Diffuse.b});
        if (light.Type != D3DLIGHT_DIRECTIONAL) {
            const D3DXVECTOR3 offset = D3DXVECTOR3(light.Position) - item.m_Centre;
            const float d = std::max(0.0f, D3DXVec3Length(&offset) - item.m_Radius);
            if (d > light.Range)
                continue;
            strength /= light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d;
        }
        scored.emplace_back(strength, int(i));
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < scored.size() && i < std::size_t(kMaxLightsPerDraw); ++i)
        item.m_Lights.push_back(scored[i].second);
}

std::vector<std::string> CPreviewScene::GetCameraNames() const
{
    std::vector<std::string> names;
    for (const auto& package : m_Packages)
        for (const ScenePack::Camera& camera : package->m_pMessage->camera())
            names.push_back(camera.object().name());
    std::sort(names.begin(), names.end());
    return names;
}

bool CPreviewScene::GetCamera(const std::string& name, PreviewCamera& out) const
{
    for (const auto& package : m_Packages)
        for (const ScenePack::Camera& camera : package->m_pMessage->camera()) {
            if (camera.object().name() != name)
                continue;
            D3DMATRIX projection;
            CameraProjection lens;
            D3DXMATRIX world;
            if (!ReadMatrix(camera.projectionmatrix(), &projection) ||
                !DecodeCameraProjection(projection, &lens) || lens.m_bOrthographic ||
                !WorldOf(*package, name, world))
                return false;
            // A camera looks along its -Z with +Y up: the view turns its
            // backward axis round before inverting.
            world._31 = -world._31;
            world._32 = -world._32;
            world._33 = -world._33;
            if (!D3DXMatrixInverse(&out.m_View, nullptr, &world))
                return false;
            out.m_Eye = D3DXVECTOR3(world._41, world._42, world._43);
            out.m_FovY = lens.m_FovY;
            out.m_Near = lens.m_Near;
            out.m_Far = lens.m_Far;
            return true;
        }
    return false;
}

void CPreviewScene::SetCommonState(const PreviewCamera& camera, float aspect, bool sky)
{
    D3DXMATRIX view = camera.m_View, projection;
    if (sky) {
        // The sky stays round the eye and is never clipped by the far plane.
        view._41 = view._42 = view._43 = 0.0f;
        D3DXMatrixPerspectiveFovLH(&projection, camera.m_FovY, aspect, 1.0f, 1e8f);
    } else {
        D3DXMatrixPerspectiveFovLH(&projection, camera.m_FovY, aspect, camera.m_Near, camera.m_Far);
    }
    m_pDevice->SetTransform(D3DTS_VIEW, &view);
    m_pDevice->SetTransform(D3DTS_PROJECTION, &projection);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, sky ? D3DZB_FALSE : D3DZB_TRUE);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, sky ? FALSE : TRUE);
    m_pDevice->SetRenderState(D3DRS_AMBIENT, m_Ambient);
    m_pDevice->SetRenderState(D3DRS_FOGENABLE, (m_Lighting.m_bFog && !sky) ? TRUE : FALSE);
    m_pDevice->SetRenderState(D3DRS_FOGCOLOR, ToByteColour(m_Lighting.m_FogColour));
    m_pDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_pDevice->SetRenderState(D3DRS_FOGSTART, FloatBits(m_Lighting.m_FogStart));
    m_pDevice->SetRenderState(D3DRS_FOGEND, FloatBits(m_Lighting.m_FogEnd));
    for (DWORD stage = 0; stage < 2; ++stage) {
        m_pDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_pDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_pDevice->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
}

void CPreviewScene::DrawItemNow(const DrawItem& item, const D3DXVECTOR3& eye)
{
    const Material* material = item.m_pMaterial;
    D3DMATERIAL9 plain{};
    plain.Diffuse = plain.Ambient = D3DCOLORVALUE{0.6f, 0.6f, 0.6f, 1.0f};
    m_pDevice->SetMaterial(material ? &material->m_Material : &plain);
    D3DXMATRIX world = item.m_World, inverse;
    if (item.m_bFacesEye && D3DXMatrixInverse(&inverse, nullptr, &item.m_World)) {
        // The eye in the object's own space gives the turn about local Z
        // that brings local +Y round to it (a Z rotation takes +Y to
        // (-sin, cos)).
        D3DXVECTOR3 local;
        D3DXVec3TransformCoord(&local, &eye, &inverse);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, std::atan2(-local.x, local.y));
        D3DXMatrixMultiply(&world, &turn, &item.m_World);
    }
    m_pDevice->SetTransform(D3DTS_WORLD, &world);

    for (std::size_t i = 0; i < std::size_t(kMaxLightsPerDraw); ++i) {
        if (i < item.m_Lights.size())
            m_pDevice->SetLight(DWORD(i), &m_Lights[std::size_t(item.m_Lights[i])]);
        m_pDevice->LightEnable(DWORD(i), i < item.m_Lights.size() ? TRUE : FALSE);
    }

    // Stage 0: the diffuse map times the lit colour; stage 1: the light map.
    IDirect3DTexture9* diffuse = material ? material->m_Diffuse.Get() : nullptr;
    IDirect3DTexture9* lightMap = material ? material->m_Light.Get() : nullptr;
    m_pDevice->SetTexture(0, diffuse);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLOROP, diffuse ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, diffuse ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_pDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    if (material) {
        m_pDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, material->m_DiffuseSet);
        m_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, material->m_AddressU);
        m_pDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, material->m_AddressV);
    }
    m_pDevice->SetTexture(1, lightMap);
    if (lightMap) {
        m_pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        m_pDevice->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_pDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        m_pDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pDevice->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        m_pDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, material->m_LightSet);
        m_pDevice->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_pDevice->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    } else {
        m_pDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_pDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    const bool twoSided = item.m_bSky || (material && material->m_bTwoSided);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, item.m_Blend == EBlend::AlphaTest ? TRUE : FALSE);
    m_pDevice->SetRenderState(D3DRS_ALPHAREF, material ? material->m_AlphaRef : 0);
    m_pDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    const bool blended = item.m_Blend == EBlend::AlphaBlend || item.m_Blend == EBlend::Additive;
    m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, blended ? TRUE : FALSE);
    m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pDevice->SetRenderState(D3DRS_DESTBLEND,
                              item.m_Blend == EBlend::Additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    m_pDevice->SetRenderState(D3DRS_ZWRITEENABLE, (blended || item.m_bSky) ? FALSE : TRUE);
    if (item.m_Blend == EBlend::Additive)
        m_pDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);

    m_pDevice->SetFVF(item.m_Fvf);
    m_pDevice->SetStreamSource(0, item.m_Vertices.Get(), 0, item.m_Stride);
    m_pDevice->SetIndices(item.m_Indices.Get());
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, item.m_VertexCount, 0, item.m_TriangleCount);
    if (item.m_Blend == EBlend::Additive)
        m_pDevice->SetRenderState(D3DRS_FOGENABLE, (m_Lighting.m_bFog && !item.m_bSky) ? TRUE : FALSE);
}

void CPreviewScene::Draw(const PreviewCamera& camera, float aspect)
{
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ToByteColour(m_Lighting.m_FogColour), 1.0f,
                     0);
    m_pDevice->BeginScene();

    // The sky first, then what writes depth, then what blends, far to near.
    SetCommonState(camera, aspect, true);
    for (const DrawItem& item : m_Draws)
        if (item.m_bSky)
            DrawItemNow(item, camera.m_Eye);
    SetCommonState(camera, aspect, false);
    std::vector<const DrawItem*> blended;
    for (const DrawItem& item : m_Draws) {
        if (item.m_bSky)
            continue;
        if (item.m_Blend == EBlend::AlphaBlend || item.m_Blend == EBlend::Additive)
            blended.push_back(&item);
        else
            DrawItemNow(item, camera.m_Eye);
    }
    auto distance = [&](const DrawItem* item) {
        const D3DXVECTOR3 offset = item->m_Centre - camera.m_Eye;
        return D3DXVec3LengthSq(&offset);
    };
    std::sort(blended.begin(), blended.end(),
              [&](const DrawItem* a, const DrawItem* b) { return distance(a) > distance(b); });
    for (const DrawItem* item : blended)
        DrawItemNow(*item, camera.m_Eye);

    m_pDevice->EndScene();
}

} // namespace Preview
