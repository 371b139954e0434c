// Textures and cube textures of the GL device.
//
// Storage by pool:
// - D3DPOOL_MANAGED textures: a GL texture; LockRect hands out a CPU copy of
//   the level, read back from GL when GL holds something there, and UnlockRect
//   sends the locked rectangle to GL (whole block rows for DXTn) and lets the
//   copy go, so a loaded texture is held once, by the driver.
// - Dynamic D3DPOOL_DEFAULT textures: the same, but the CPU copy of every
//   level stays, as they are locked again and again.
// - Other D3DPOOL_DEFAULT textures (render targets among them): GL only, not
//   lockable; their contents come from drawing and copies.
// - D3DPOOL_SYSTEMMEM and D3DPOOL_SCRATCH: CPU copy only, never drawn with.
// DXTn levels are stored compressed when the driver has S3TC, otherwise
// decoded to RGBA8 on the way to GL (the CPU copy keeps the blocks, and then
// stays, as GL cannot give the blocks back). Formats
// whose GL storage lacks channels are swizzled back for sampling (GLFormat.h).
// D3DUSAGE_AUTOGENMIPMAP textures report one level and keep a full GL chain,
// regenerated after level 0 changes (lock or rendering).
//
// Thread: the device's thread.
#pragma once

#include "Platform/GL/FixedFunction.h"
#include "Platform/GL/GLObject.h"
#include "Platform/Image/Image.h"

#include <vector>

namespace Platform::GL {

struct GLFormatInfo;
class CGLSurface;

// The part shared by 2D and cube textures; the device reaches it from an
// IDirect3DBaseTexture9 with dynamic_cast.
class CGLTextureStore
{
public:
    virtual ~CGLTextureStore();

    unsigned int Texture() const { return m_texture; }
    TextureKind Kind() const { return m_faces == 6 ? TextureKind::Cube : TextureKind::Tex2D; }
    D3DFORMAT Format() const { return m_format; }
    const GLFormatInfo& FormatInfo() const { return *m_info; }
    DWORD Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    UINT Levels() const { return m_levels; }
    UINT LevelWidth(UINT level) const { return MipDimension(m_width, level); }
    UINT LevelHeight(UINT level) const { return MipDimension(m_height, level); }
    bool Lockable() const { return m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC); }

    // The CPU copy of a level (made when not held), or null when the texture
    // cannot be locked.
    ImageLevel* CpuLevel(UINT face, UINT level);
    // A whole level straight to GL, without the CPU copy a lock would make
    // (ISurfaceLevelWrite); false where a lock is needed.
    bool WriteWholeLevel(UINT face, UINT level, const ImageLevel& data);
    // Bytes of CPU copies held now.
    std::int64_t CpuBytes() const { return m_cpuBytes; }
    // Level 0 was drawn into; automatic mipmaps are out of date.
    void MarkRendered() { m_mipsStale = (m_usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    // Brings automatic mipmaps up to date before the texture is sampled.
    void PrepareForSampling();

protected:
    // Builds the storage; D3DERR_OUTOFVIDEOMEMORY when GL refuses it.
    HRESULT Init(CGLChild* owner, IUnknown* container, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool);
    void FreeStoreGL();
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* pDesc) const;
    HRESULT LevelSurface(UINT face, UINT level, IDirect3DSurface9** ppSurface);
    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);

private:
    friend class CGLSurface;
    struct LockState
    {
        bool locked = false;
        RECT rect{};
        DWORD flags = 0;
    };

    void Upload(UINT face, UINT level, const RECT& rect);
    void UploadFrom(UINT face, UINT level, const RECT& rect, const ImageLevel& data);
    // Makes the CPU copy of a level when it is not held: read back from GL
    // when GL holds the level's contents, zeros otherwise.
    void HoldCpuLevel(UINT face, UINT level);
    void ReleaseCpuLevel(UINT face, UINT level);
    bool ReadBackLevel(UINT face, UINT level, ImageLevel& data);
    bool ValidLevel(UINT face, UINT level) const { return face < m_faces && level < m_levels; }
    std::size_t Slot(UINT face, UINT level) const { return std::size_t(face) * m_levels + level; }

    CGLChild* m_owner = nullptr;
    IUnknown* m_container = nullptr;
    const GLFormatInfo* m_info = nullptr;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    UINT m_width = 0, m_height = 0;
    UINT m_levels = 0;    // levels the caller sees
    UINT m_glLevels = 0;  // levels GL holds (a full chain with automatic mipmaps)
    UINT m_faces = 1;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_MANAGED;
    unsigned int m_texture = 0;
    unsigned int m_target = 0;
    bool m_cpuDecode = false;
    bool m_mipsStale = false;
    bool m_keepCpu = false;  // CPU copies stay after an upload
    std::int64_t m_glBytes = 0;
    std::int64_t m_cpuBytes = 0;
    std::vector<ImageLevel> m_cpu;      // face-major, empty when not lockable; levels not held have no bytes
    std::vector<bool> m_inGL;           // face-major: GL holds contents written by an upload
    std::vector<LockState> m_locks;     // face-major
    std::vector<CGLSurface*> m_surfaces;  // made on first request, owned
};

class CGLTexture final : public CGLObject<IDirect3DTexture9>, public CGLTextureStore
{
public:
    static HRESULT Create(CGLDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, CGLTexture** out);
    ~CGLTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override { return LevelDesc(level, pDesc); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

private:
    CGLTexture(CGLDevice* device, D3DPOOL pool);
    void FreeGL() override { FreeStoreGL(); }
};

class CGLCubeTexture final : public CGLObject<IDirect3DCubeTexture9>, public CGLTextureStore
{
public:
    static HRESULT Create(CGLDevice* device, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, CGLCubeTexture** out);
    ~CGLCubeTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return Levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override { return LevelDesc(level, pDesc); }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

private:
    CGLCubeTexture(CGLDevice* device, D3DPOOL pool);
    void FreeGL() override { FreeStoreGL(); }
};

// Checks the arguments every texture creation shares; D3D_OK when they are
// usable on this device.
HRESULT CheckTextureCreation(CGLDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool);

} // namespace Platform::GL
