// Texture maps: one texture slot of a material.
//
// A map holds the texture, or the frame sequence of an animated texture, that
// a scene package's TextureMap message names, plus the texture-coordinate
// channel, the two address modes, an animated texture transform and the
// clocks of both animations. Materials own one map per slot and hand them to
// the effects, which ask every frame whether the map changed, which texture
// is current, which texture-coordinate index and transform flags apply and
// which texture matrix to use.
//
// Classes: Map (abstract) with DiffuseMap, AlphaMap, LightMap and
// EnvironmentMap below it; DiffuseAlphaMap and ProjectionMap derive from
// DiffuseMap. How each class turns image bytes into a texture (format
// choice, mip levels, alpha conversion, cube maps) is in TexMap.h.
//
// Lookup order of a texture name during LoadFromMessage: the scene's texture
// cache (keyed by prefix + name and the map's kind), the package's texture
// images, then the main storage.
//
// Ownership: maps never own their 2D textures; the scene texture cache (or
// whoever called AddTexture) holds the reference. An EnvironmentMap owns one
// reference on its cube texture. Copies share texture pointers.
//
// Class-wide settings (size modifier, mip levels, creation filter, cameras in
// use, projector) are plain process-wide values.
//
// Thread: main thread only; nothing here locks.
#pragma once

#include "Graphics/ControlEffect.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ScenePack {
class TextureMap;
class TextureImage;
} // namespace ScenePack

class Camera;

//-----------------------------------------------------------------------------
// Kinds and records
//-----------------------------------------------------------------------------

// What a map is used for. The material numbers its slots by kind; GetKind
// reports the kind that keys the scene texture cache (several slot kinds
// share a class and report that class's kind).
enum MapKind : int
{
    kMapKindDiffuse = 0,
    kMapKindDiffuse2 = 1,
    kMapKindDiffuse3 = 2,
    kMapKindBump = 3,
    kMapKindEnvironment = 4,
    kMapKindAlpha = 5,
    kMapKindLight = 6,
    kMapKindDiffuseAlpha = 7,
    kMapKindEnvAlpha = 8,
    kMapKindProjection = 9,
    kMapKindSpecular = 10,
    kMapKindCount = 11
};

// The animated texture transform. Defaults: no rotation, no scroll, scale 1.
struct TextureTransformationParameters
{
    float rotationSpeed = 0.0f;    // radians per second about the third texture axis
    float rotationCenterU = 0.0f;  // texture units
    float rotationCenterV = 0.0f;
    float scrollSpeedU = 0.0f;     // texture units per second
    float scrollSpeedV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;
};

// Parameters of a texture-matrix animation; stored and copied, never read.
// Construction consumes six values of the shared 15-bit generator
// (Platform::Rand), interleaved: first[0], second[0], first[1], ...
struct TextureMatrixParameters
{
    TextureMatrixParameters();

    float values[4] = {};
    float first[3] = {};   // rand() / 32767 * 1000 each
    float second[3] = {};
    std::uint32_t flags = 0;
};
static_assert(sizeof(TextureMatrixParameters) == 44);

// The bytes of one image file in memory (not owned).
struct TextureImageData
{
    const void* data = nullptr;
    std::uint32_t size = 0;  // bytes
};

// What LoadFromMessage asks Load to create for one texture name.
struct TextureLoadRequest
{
    std::uint32_t width = 0;   // pixels, after the size modifier
    std::uint32_t height = 0;
    std::string name;          // the message's texture name, without prefix
    std::int32_t count = 0;    // texture names in the message
    std::int32_t index = 0;    // position of this name in the message
    std::int32_t skipLevels = 0;  // top mip levels of a DXT DDS image to drop
};

// The scene load's texture images by name (the package's embedded files).
using TextureImageLookup = std::unordered_map<std::string, const ScenePack::TextureImage*>;

// What a map needs of its scene while loading: the device for the format
// tests and the texture cache keyed by (prefix + name, kind). The scene
// implements it. AddTexture hands the cache the texture's creation reference:
// the cache releases it when the scene goes.
class IMapTextureCache
{
public:
    virtual IDirect3DDevice9* GetDevice() = 0;
    // The cached texture, or null.
    virtual IDirect3DBaseTexture9* FindTexture(const std::string& name, int kind) = 0;
    virtual void AddTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) = 0;

protected:
    ~IMapTextureCache() = default;
};

//-----------------------------------------------------------------------------
// Map
//-----------------------------------------------------------------------------

class Map : public IControlEffectMap
{
public:
    // May change the size of a texture before it is created (the
    // application scales textures down with the quality setting).
    class CTextureSizeModifier
    {
    public:
        virtual void ModifySize(const std::string& textureName, std::uint32_t* width, std::uint32_t* height) = 0;

    protected:
        ~CTextureSizeModifier() = default;
    };

    // Empty and unloaded; both clocks follow the global timer at speed 1
    // from time 0.
    Map();
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    virtual ~Map() = default;

    //--- Virtual operations ---------------------------------------------------

    // Recomputes the texture matrix from the transform animation; the
    // arguments are not read.
    void UpdateTextureTransform(IDirect3DDevice9* device = nullptr, DWORD stage = 0) override;
    // Creates a texture from image bytes (one reference, the caller's), or
    // null on failure (logged).
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                        const TextureLoadRequest& request) = 0;
    // The kind that keys the texture cache.
    virtual int GetKind() const = 0;
    // fixedFrame when set; 0 when not animated or empty; else the frame of
    // the frame clock modulo the texture count.
    virtual int GetFrameIndex();
    // framePhase 0, frame clock 0, the new rate (frames per second, 0 = still).
    virtual void SetFrameRate(float framesPerSecond);
    // Frame clock = -seconds.
    virtual void DelayStart(float seconds);
    virtual void SetTransformationParameters(const TextureTransformationParameters& parameters, float startTime);
    virtual TextureTransformationParameters GetTransformationParameters() const;
    virtual void SetTextureMatrixParameters(const TextureMatrixParameters& parameters);
    // Appends a texture; the caller keeps its reference.
    virtual void AddTexture(IDirect3DBaseTexture9* texture);
    DWORD GetTexCoordIndex() override;
    // D3DTTFF_COUNT2 with textures and a transform, else 0.
    virtual std::uint32_t GetTextureTransformFlags();
    // Texture of the current frame, or null.
    IDirect3DBaseTexture9* GetCurrentTexture() override;
    IDirect3DBaseTexture9* GetFirstTexture() override;

    //--- Loading --------------------------------------------------------------

    // Loads the message's textures (see the lookup order above). Textures
    // already in the map stay; name, address modes and channel take the
    // message's values. scene may be null (no cache, no device).
    void LoadFromMessage(const ScenePack::TextureMap& message, const TextureImageLookup& images,
                         IMapTextureCache* scene, const std::string& namePrefix);
    // With a colour source: loads with the source's name as prefix and, when
    // the texture was created now, takes the source's colour. Without one:
    // a plain load.
    void LoadCombined(const ScenePack::TextureMap& message, const TextureImageLookup& images,
                      IMapTextureCache* scene, Map* colourSource);
    // Copies the colour of the source's textures into this map's textures
    // (alpha kept); only when both hold the same, non-zero number.
    void CombineWith(const Map& colourSource);

    //--- Frame sequence -------------------------------------------------------

    // Changes the rate without a jump in the frame shown.
    void ChangeFrameRate(float framesPerSecond);
    // Frame shown whatever the time; -1 = none. Does not set changed.
    void SetFixedFrame(int index) { m_FixedFrame = index; }
    int GetFixedFrame() const { return m_FixedFrame; }
    float GetFrameRate() const { return m_FrameRate; }
    float GetFramePhase() const { return m_FramePhase; }
    CLocalTimer& GetFrameClock() { return m_FrameClock; }
    CLocalTimer& GetTransformClock() { return m_TransformClock; }

    //--- State read by materials and effects ----------------------------------

    // True every call while animated (rate > 0 or a fixed frame) and not
    // empty; otherwise the changed flag, which is cleared.
    bool HasChanged();
    const std::string& GetName() const { return m_Name; }
    const std::vector<IDirect3DBaseTexture9*>& GetTextures() const { return m_Textures; }
    const D3DXMATRIX& GetTextureMatrix() const { return m_TextureMatrix; }
    std::uint16_t GetAddressModes() const { return m_AddressModes; }
    std::uint32_t GetAddressU() const { return m_AddressU; }  // D3DTEXTUREADDRESS
    std::uint32_t GetAddressV() const { return m_AddressV; }
    // True when the last name LoadFromMessage handled was not in the cache.
    bool IsLoadedFresh() const { return m_LoadedFresh; }
    bool HasTransform() const { return m_HasTransform; }
    const TextureTransformationParameters& GetAnimatedTransform() const { return m_AnimatedTransform; }
    bool HasMatrixParameters() const { return m_HasMatrixParameters; }
    const TextureMatrixParameters& GetTextureMatrixParameters() const { return m_MatrixParameters; }

    //--- Plain setters (each sets changed) ------------------------------------

    void SetOffset(float u, float v);
    void SetScale(float u, float v);
    // D3DTEXTUREADDRESS values.
    void SetAddressModes(std::uint32_t u, std::uint32_t v);
    void SetTexCoordIndex(std::uint16_t index);
    // Forgets the textures (no reference is released).
    void ClearTextures();

    //--- Class-wide settings --------------------------------------------------

    // Consulted for every texture name of a loaded message; null = none.
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    // Filter of every 2D texture creation from image bytes; default
    // D3DX_FILTER_TRIANGLE.
    static void SetCreationFilter(std::uint32_t filter);
    static std::uint32_t GetCreationFilter();

    // skipLevels of a request: the number of halvings from the message width
    // to the modified width; 0 when either is 0.
    static std::int32_t ComputeSkipLevels(std::uint32_t messageWidth, std::uint32_t modifiedWidth);

protected:
    // changed = true.
    void MarkChanged() { m_Changed = true; }
    void SetTextureMatrix(const D3DXMATRIX& matrix) { m_TextureMatrix = matrix; }

private:
    // Where LoadFromMessage found the bytes of a name.
    IDirect3DBaseTexture9* LoadOneName(const std::string& textureName, const TextureLoadRequest& request,
                                       const TextureImageLookup& images, IMapTextureCache* scene,
                                       const std::string& key, int kind);

    std::string m_Name = "Unloaded";
    std::uint16_t m_TexCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_Textures;  // not owned
    CLocalTimer m_FrameClock;
    float m_FrameRate = 0.0f;  // frames per second; 0 = still
    std::uint16_t m_AddressModes = 0;
    std::uint32_t m_AddressU = 1;  // D3DTADDRESS_WRAP
    std::uint32_t m_AddressV = 1;
    CLocalTimer m_TransformClock;
    bool m_HasTransform = false;
    bool m_HasMatrixParameters = false;
    TextureTransformationParameters m_Transform;
    TextureMatrixParameters m_MatrixParameters;
    TextureTransformationParameters m_AnimatedTransform;
    float m_OffsetU = 0.0f;
    float m_OffsetV = 0.0f;
    float m_ScaleU = 1.0f;
    float m_ScaleV = 1.0f;
    D3DXMATRIX m_TextureMatrix;
    bool m_LoadedFresh = false;
    bool m_Changed = false;
    float m_FramePhase = 0.0f;  // frames
    std::int32_t m_FixedFrame = -1;
};

//-----------------------------------------------------------------------------
// Concrete classes
//-----------------------------------------------------------------------------

// Colour textures (kinds 0-3). Format: the file's for ".dds", one with alpha
// for ".png" and ".tga", an opaque one otherwise.
class DiffuseMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                const TextureLoadRequest& request) override;
    int GetKind() const override { return kMapKindDiffuse; }
    // The option byte the material passes read (a sprite's fade); 255 at start.
    virtual void SetOption(std::uint8_t option) { m_Option = option; }
    BYTE GetOption() override { return m_Option; }

    // Mip levels of textures this class creates; default 1.
    static void SetMipLevels(std::int32_t levels) { s_MipLevels = levels; }
    static std::int32_t GetMipLevels() { return s_MipLevels; }

private:
    std::uint8_t m_Option = 255;
    static inline std::int32_t s_MipLevels = 1;
};

// Alpha combined with the diffuse map's colour (kind 7). Bit 0 of the
// address modes makes the alpha of colour images binary.
class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                const TextureLoadRequest& request) override;
    int GetKind() const override { return kMapKindDiffuseAlpha; }

    static void SetMipLevels(std::int32_t levels) { s_MipLevels = levels; }
    static std::int32_t GetMipLevels() { return s_MipLevels; }

private:
    static inline std::int32_t s_MipLevels = 1;
};

// Alpha textures (kinds 5 and 8, both reporting the stored kind 5). Colour
// images get their brightness as alpha.
class AlphaMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                const TextureLoadRequest& request) override;
    int GetKind() const override { return m_Kind; }
    void SetKind(std::int32_t kind) { m_Kind = kind; }

    static void SetMipLevels(std::int32_t levels) { s_MipLevels = levels; }
    static std::int32_t GetMipLevels() { return s_MipLevels; }

private:
    std::int32_t m_Kind = kMapKindAlpha;
    static inline std::int32_t s_MipLevels = 1;
};

// Light maps (kind 6).
class LightMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                const TextureLoadRequest& request) override;
    int GetKind() const override { return kMapKindLight; }

    static void SetMipLevels(std::int32_t levels) { s_MipLevels = levels; }
    static std::int32_t GetMipLevels() { return s_MipLevels; }

private:
    static inline std::int32_t s_MipLevels = 1;
};

// Reflections (kinds 4 and 10). With a cube texture (one DDS cube file or six
// face images) the stage reflects camera-space reflection vectors into the
// cube, oriented by the camera in use; without one the first texture is a
// sphere map indexed by camera-space normals. Finished cubes are registered
// by the map's name and reused by every map of the same name.
class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    // Copies share the cube and add a reference to it.
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    void UpdateTextureTransform(IDirect3DDevice9* device = nullptr, DWORD stage = 0) override;
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureImageData& image,
                                const TextureLoadRequest& request) override;
    int GetKind() const override { return kMapKindEnvironment; }
    // D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR with a cube, else
    // D3DTSS_TCI_CAMERASPACENORMAL.
    DWORD GetTexCoordIndex() override;
    // D3DTTFF_COUNT3 with a cube, else D3DTTFF_COUNT2.
    std::uint32_t GetTextureTransformFlags() override;
    // The cube, else the first texture (never animated), else null.
    IDirect3DBaseTexture9* GetCurrentTexture() override;
    IDirect3DCubeTexture9* GetCubeTexture() override { return m_pCube; }
    bool IsCubeDone() const { return m_CubeDone; }

    // Takes a registered cube (adds a reference) and marks the cube done.
    void TakeCube(IDirect3DCubeTexture9* cube);

    // Orients cube maps; not owned; null = none.
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();

private:
    IDirect3DCubeTexture9* m_pCube = nullptr;  // one reference, owned
    bool m_CubeDone = false;
};

// A texture projected from a projector camera onto what the viewing camera
// sees (kind 9). Loads like a diffuse map.
class ProjectionMap : public DiffuseMap
{
public:
    void UpdateTextureTransform(IDirect3DDevice9* device = nullptr, DWORD stage = 0) override;
    int GetKind() const override { return kMapKindProjection; }
    // Size of the projected image in projector units; 1024 x 768 by default.
    void SetProjectionSize(float width, float height)
    {
        m_ProjectionWidth = width;
        m_ProjectionHeight = height;
    }

    // Viewing camera and projector; not owned; null = none (no projection).
    static void SetCamera(Camera* camera);
    static Camera* GetCamera();
    static void SetProjector(Camera* projector);
    static Camera* GetProjector();

private:
    float m_ProjectionWidth = 1024.0f;
    float m_ProjectionHeight = 768.0f;
};
