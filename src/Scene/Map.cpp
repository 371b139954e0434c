// The Map base: loading from package messages, the frame sequence, the
// animated texture transform and the class-wide settings. Each class's Load
// and the texture creation are in TexMap.cpp, the environment and projection
// variants in EnvironmentMap.cpp and ProjectionMap.cpp.
#include "Scene/Map.h"

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Random.h"
#include "Scene/Scene.pb.h"
#include "Scene/TexMap.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cmath>

namespace {

// Process-wide: every LoadFromMessage of any map consults it; null leaves sizes as the message
// gives them.
Map::CTextureSizeModifier* s_pSizeModifier = nullptr;
// Shared by every map class and changed only through SetCreationFilter.
std::uint32_t s_CreationFilter = D3DX_FILTER_TRIANGLE;

float RandomThousand()
{
    // Maps the generator's range 0..kRandMax onto 0..1000; each call consumes one generator value.
    return float(Platform::Rand()) / float(Platform::kRandMax) * 1000.0f;
}

// The bytes of a texture name: the package's image, else a file of the main
// storage (kept open until Release).
class CImageBytes
{
public:
    // A non-null package entry wins; a null entry falls through to the main storage, as does a
    // name the package lacks.
    CImageBytes(const std::string& name, const TextureImageLookup& images)
    {
        const auto it = images.find(name);
        if (it != images.end() && it->second) {
            const std::string& data = it->second->data();
            // Points into the message's own bytes, so the image stays valid only while the package
            // lookup lives.
            m_Image = {data.data(), std::uint32_t(data.size())};
            m_Found = true;
            return;
        }
        Storage::CMainStorage* storage = Storage::GetMainStorage();
        // A file that fails to open leaves m_Found false, which LoadOneName logs as not found.
        m_pFile = storage->Open(name.c_str());
        if (!m_pFile)
            return;
        const int size = m_pFile->GetSize();
        const void* data = size > 0 ? m_pFile->GetData(size) : nullptr;
        // An empty or unreadable file still counts as found: the creation
        // below reports it as a broken image.
        m_Image = {data, data ? std::uint32_t(size) : 0u};
        m_Found = true;
    }
    // Returns the file's data before closing it; only storage files are closed, and package bytes
    // need nothing.
    ~CImageBytes()
    {
        if (m_pFile) {
            m_pFile->ReleaseData();
            Storage::GetMainStorage()->Close(m_pFile);
        }
    }
    // Copying is deleted so a storage file is never released or closed twice.
    CImageBytes(const CImageBytes&) = delete;
    CImageBytes& operator=(const CImageBytes&) = delete;

    bool IsFound() const { return m_Found; }
    const TextureImageData& GetImage() const { return m_Image; }

private:
    TextureImageData m_Image;
    Storage::IStorageFile* m_pFile = nullptr;
    bool m_Found = false;
};

} // namespace

TextureMatrixParameters::TextureMatrixParameters()
{
    // The interleaved draws decide which generator value lands in which field; reordering them
    // changes every constructed value.
    for (int i = 0; i < 3; ++i) {
        first[i] = RandomThousand();
        second[i] = RandomThousand();
    }
}

//-----------------------------------------------------------------------------
// Construction and class-wide settings
//-----------------------------------------------------------------------------

Map::Map() : m_FrameClock(1.0f, 0.0, GetGlobalTimer()), m_TransformClock(1.0f, 0.0, GetGlobalTimer())
{
    // The matrix stays identity until UpdateTextureTransform runs with textures and a transform.
    D3DXMatrixIdentity(&m_TextureMatrix);
}

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    s_pSizeModifier = modifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return s_pSizeModifier;
}

void Map::SetCreationFilter(std::uint32_t filter)
{
    s_CreationFilter = filter;
}

std::uint32_t Map::GetCreationFilter()
{
    return s_CreationFilter;
}

std::int32_t Map::ComputeSkipLevels(std::uint32_t messageWidth, std::uint32_t modifiedWidth)
{
    // A missing width (0) would divide by zero; such a texture keeps all its
    // levels.
    if (messageWidth == 0 || modifiedWidth == 0)
        return 0;
    // The integer division happens first: 1024 to 256 gives ratio 4 and log2 4 = 2 levels; 1000 to
    // 300 gives 3, about 1.58, which truncates to 1.
    const float ratio = float(messageWidth / modifiedWidth);
    // log10 x 3.321928 is log2; the small bias keeps exact powers of two from
    // truncating one level short.
    return std::int32_t(std::log10(ratio) * 3.321928f + 1e-4f);
}

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

void Map::LoadFromMessage(const ScenePack::TextureMap& message, const TextureImageLookup& images,
                          IMapTextureCache* scene, const std::string& namePrefix)
{
    m_Changed = true;
    // The name is the first texture name with the prefix, so maps and the cube registry key on it.
    m_Name = message.texture_size() == 0 ? std::string("Unloaded") : namePrefix + message.texture(0);
    const int kind = GetKind();
    m_AddressModes = std::uint16_t(message.addressmodes());
    // Bits 2-3 give U and bits 4-5 give V, each plus 1 to reach D3DTEXTUREADDRESS values:
    // addressmodes 0x14 gives (5 & 3) + 1 = 2 for U and (1 & 3) + 1 = 2 for V.
    m_AddressU = ((m_AddressModes >> 2) & 3u) + 1u;
    m_AddressV = ((m_AddressModes >> 4) & 3u) + 1u;
    m_TexCoordIndex = std::uint16_t(message.texcoordchannel());

    const int count = message.texture_size();
    for (int i = 0; i < count; ++i) {
        const std::string& textureName = message.texture(i);
        const std::string key = namePrefix + textureName;
        // Negative sizes in a package mean nothing; treat them as absent.
        std::uint32_t width = std::uint32_t(std::max(message.width(), 0));
        std::uint32_t height = std::uint32_t(std::max(message.height(), 0));
        if (s_pSizeModifier)
            s_pSizeModifier->ModifySize(textureName, &width, &height);

        // A cache hit skips byte lookup and creation; m_LoadedFresh ends up describing only the
        // last name handled.
        IDirect3DBaseTexture9* texture = scene ? scene->FindTexture(key, kind) : nullptr;
        if (texture) {
            m_LoadedFresh = false;
        } else {
            TextureLoadRequest request;
            request.width = width;
            request.height = height;
            request.name = textureName;
            request.count = count;
            request.index = i;
            // Compares the unmodified message width with the modified one: a modifier halving 512
            // to 256 asks Load to drop one top level.
            request.skipLevels = ComputeSkipLevels(std::uint32_t(std::max(message.width(), 0)), width);
            texture = LoadOneName(textureName, request, images, scene, key, kind);
            m_LoadedFresh = true;
        }
        // A failed load adds nothing, so the frame count is the number of names that produced a
        // texture.
        if (texture)
            m_Textures.push_back(texture);

        // Only the first name can stand for a registered cube; once one is taken, the remaining
        // names are not loaded.
        if (i == 0 && (kind == kMapKindEnvironment || kind == kMapKindSpecular)) {
            // Only an environment map can hold a cube; an alpha map given one
            // of these kinds just loads its names.
            auto* environment = dynamic_cast<EnvironmentMap*>(this);
            // dynamic_cast yields null for maps that are not environment maps, so those never
            // consult the registry.
            IDirect3DBaseTexture9* cube = environment ? EnvironmentCubeRegistry::Find(key) : nullptr;
            if (cube && cube->GetType() == D3DRTYPE_CUBETEXTURE) {
                environment->TakeCube(static_cast<IDirect3DCubeTexture9*>(cube));
                break;
            }
        }
    }
}

IDirect3DBaseTexture9* Map::LoadOneName(const std::string& textureName, const TextureLoadRequest& request,
                                        const TextureImageLookup& images, IMapTextureCache* scene,
                                        const std::string& key, int kind)
{
    // bytes lives until the return, so a storage file stays open and its data readable throughout
    // Load.
    CImageBytes bytes(textureName, images);
    if (!bytes.IsFound()) {
        LogPrintf(&g_Log, "FAILED to find and load texture: %s\n", textureName.c_str());
        return nullptr;
    }
    // Without a scene, Load gets a null device and the texture is not cached.
    IDirect3DBaseTexture9* texture = Load(scene ? scene->GetDevice() : nullptr, bytes.GetImage(), request);
    if (texture && scene)
        scene->AddTexture(key, kind, texture);
    return texture;
}

void Map::LoadCombined(const ScenePack::TextureMap& message, const TextureImageLookup& images,
                       IMapTextureCache* scene, Map* colourSource)
{
    if (!colourSource) {
        LoadFromMessage(message, images, scene, std::string());
        return;
    }
    // Using the source's name as prefix keys the cache per colour source, so one alpha name
    // combined with two different diffuse maps makes two cache entries.
    LoadFromMessage(message, images, scene, colourSource->GetName());
    // A cache hit already holds the combined result, so combining is done only for textures
    // created now.
    if (m_LoadedFresh)
        CombineWith(*colourSource);
}

//-----------------------------------------------------------------------------
// Frame sequence
//-----------------------------------------------------------------------------

void Map::SetFrameRate(float framesPerSecond)
{
    // Restarts the sequence at frame 0, whatever frame was showing.
    m_FramePhase = 0.0f;
    m_FrameClock.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::ChangeFrameRate(float framesPerSecond)
{
    // Folds the frames elapsed so far into the phase: rate 10 for 2.5 s with phase 0 gives phase
    // 25, and with the clock back at 0 the new rate starts from frame 25, the frame already shown.
    m_FramePhase = float(double(m_FrameRate) * m_FrameClock.GetTime() + double(m_FramePhase));
    m_FrameClock.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::DelayStart(float seconds)
{
    // While the clock is negative, GetFrameIndex computes negative frame counts; a ChangeFrameRate
    // during the delay folds that negative count into the phase.
    m_FrameClock.SetTime(-seconds);
}

int Map::GetFrameIndex()
{
    // A fixed frame wins even over an empty map; GetCurrentTexture does the range check.
    if (m_FixedFrame >= 0)
        return m_FixedFrame;
    if (m_FrameRate <= 0.0f || m_Textures.empty())
        return 0;
    const double frames = double(m_FrameRate) * m_FrameClock.GetTime() + double(m_FramePhase);
    // Out-of-range values would make the conversion undefined; clamp them
    // into int32 first (a clock that far along has no meaningful frame).
    const double clamped = std::isnan(frames) ? 0.0 : std::clamp(frames, -2147483648.0, 2147483647.0);
    // A delayed start is negative and wraps as an unsigned number.
    const std::uint32_t n = std::uint32_t(std::int32_t(clamped));
    // With 4 textures, frames of -1.5 truncate to -1, wrap to 4294967295, and 4294967295 % 4 = 3,
    // the last frame.
    return int(n % std::uint32_t(m_Textures.size()));
}

IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int index = GetFrameIndex();
    // A fixed frame past the end gives null instead of reading out of range.
    if (index < 0 || std::size_t(index) >= m_Textures.size())
        return nullptr;
    return m_Textures[std::size_t(index)];
}

IDirect3DBaseTexture9* Map::GetFirstTexture()
{
    return m_Textures.empty() ? nullptr : m_Textures.front();
}

void Map::AddTexture(IDirect3DBaseTexture9* texture)
{
    m_Textures.push_back(texture);
    m_Changed = true;
}

bool Map::HasChanged()
{
    // Animated maps return true without clearing m_Changed; only still maps consume the flag.
    if ((m_FrameRate > 0.0f || m_FixedFrame >= 0) && !m_Textures.empty())
        return true;
    const bool changed = m_Changed;
    m_Changed = false;
    return changed;
}

//-----------------------------------------------------------------------------
// Texture transform
//-----------------------------------------------------------------------------

void Map::SetTransformationParameters(const TextureTransformationParameters& parameters, float startTime)
{
    // startTime becomes the transform clock's time, so a nonzero start begins part way into the
    // animation; the matrix and the animated copy restart from identity and defaults.
    m_HasTransform = true;
    m_TransformClock.SetTime(startTime);
    m_Transform = parameters;
    m_AnimatedTransform = TextureTransformationParameters();
    D3DXMatrixIdentity(&m_TextureMatrix);
    m_Changed = true;
}

TextureTransformationParameters Map::GetTransformationParameters() const
{
    return m_Transform;
}

void Map::SetTextureMatrixParameters(const TextureMatrixParameters& parameters)
{
    m_HasMatrixParameters = true;
    m_MatrixParameters = parameters;
}

void Map::UpdateTextureTransform(IDirect3DDevice9*, DWORD)
{
    // The same condition as Map::GetTextureTransformFlags, so the matrix only moves while the
    // stage is told to use it.
    if (m_Textures.empty() || !m_HasTransform)
        return;
    const float t = float(m_TransformClock.GetTime());
    m_AnimatedTransform = m_Transform;
    // The speed fields of the animated copy hold accumulated amounts, not speeds: rotationSpeed
    // 0.5 at t = 4 s gives an angle of 2 radians.
    m_AnimatedTransform.rotationSpeed = t * m_Transform.rotationSpeed;
    m_AnimatedTransform.scrollSpeedU = t * m_Transform.scrollSpeedU;
    m_AnimatedTransform.scrollSpeedV = t * m_Transform.scrollSpeedV;

    const D3DXVECTOR3 scaling(m_ScaleU * m_AnimatedTransform.scaleU, m_ScaleV * m_AnimatedTransform.scaleV, 0.0f);
    const D3DXVECTOR3 centre(m_AnimatedTransform.rotationCenterU, m_AnimatedTransform.rotationCenterV, 0.0f);
    const float angle = m_AnimatedTransform.rotationSpeed;
    // A rotation about the third axis; the quaternion holds the sine and cosine of half the angle.
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
    // The static offset plus the accumulated scroll; the scaling likewise multiplies the static
    // scale by the transform's.
    const D3DXVECTOR3 translation(m_OffsetU + m_AnimatedTransform.scrollSpeedU,
                                  m_OffsetV + m_AnimatedTransform.scrollSpeedV, 0.0f);
    D3DXMatrixTransformation(&m_TextureMatrix, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component texture coordinates take their translation from the
    // third row.
    m_TextureMatrix._31 = m_TextureMatrix._41;
    m_TextureMatrix._32 = m_TextureMatrix._42;
    // Set on every update, so effects refetch the matrix each frame the transform runs.
    m_Changed = true;
}

DWORD Map::GetTexCoordIndex()
{
    return m_TexCoordIndex;
}

std::uint32_t Map::GetTextureTransformFlags()
{
    return !m_Textures.empty() && m_HasTransform ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

//-----------------------------------------------------------------------------
// Plain setters
//-----------------------------------------------------------------------------

void Map::SetOffset(float u, float v)
{
    m_OffsetU = u;
    m_OffsetV = v;
    // Offset and scale reach the matrix only at the next UpdateTextureTransform; the flag just
    // tells effects to refetch.
    m_Changed = true;
}

void Map::SetScale(float u, float v)
{
    m_ScaleU = u;
    m_ScaleV = v;
    m_Changed = true;
}

void Map::SetAddressModes(std::uint32_t u, std::uint32_t v)
{
    // These override the modes decoded from the message until the next LoadFromMessage.
    m_AddressU = u;
    m_AddressV = v;
    m_Changed = true;
}

void Map::SetTexCoordIndex(std::uint16_t index)
{
    m_TexCoordIndex = index;
    m_Changed = true;
}

void Map::ClearTextures()
{
    // The pointers are only forgotten, and their holders keep the references; GetCurrentTexture
    // gives null until textures are added again.
    m_Textures.clear();
    m_Changed = true;
}
