// Surfaces of the GL device: texture levels, back buffers, depth-stencil
// surfaces and off-screen plain surfaces; the copies between them live in
// GLSurfaces.cpp beside them.
//
// Storage:
// - A texture level uses its texture's GL texture (and CPU copy); it shares
//   the texture's reference count.
// - Back buffers and depth-stencil surfaces own a GL texture (multisampled
//   when asked), attached to the device's framebuffer when bound. Lockable
//   ones (a back buffer with D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, the lockable
//   depth formats) are read into a CPU copy at LockRect and written back at
//   UnlockRect.
// - Off-screen plain surfaces are CPU memory in every pool.
//
// Thread: the device's thread.
#pragma once

#include "Platform/D3D9/SurfaceLevelWrite.h"
#include "Platform/GL/GLObject.h"

#include <cstdint>
#include <vector>

namespace Platform::GL {

struct GLFormatInfo;
class CGLTextureStore;

// A GL image to attach to a framebuffer or read from.
struct GLImage
{
    unsigned int texture = 0;
    unsigned int target = 0;  // GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE or GL_TEXTURE_CUBE_MAP
    int level = 0;
    int layer = -1;           // cube face, or -1
    int samples = 0;          // 0: single-sampled
    bool operator==(const GLImage&) const = default;
};

class CGLSurface final : public IDirect3DSurface9, public CGLChild, public ISurfaceLevelWrite
{
public:
    // A level of a texture; the texture owns it and lends it its count.
    CGLSurface(CGLDevice* device, CGLTextureStore* store, IUnknown* container, UINT face, UINT level,
               const D3DSURFACE_DESC& desc);
    // A surface of its own (container: the swap chain of a back buffer, which
    // lends its count, or null). samples > 1 makes a multisampled GL texture.
    static HRESULT Create(CGLDevice* device, const D3DSURFACE_DESC& desc, int samples, bool lockable,
                          IUnknown* container, CGLSurface** out);
    ~CGLSurface() override;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Texture levels only (see CGLTextureStore::WriteWholeLevel).
    bool WriteWholeLevel(const ImageLevel& level) override;

    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    const GLFormatInfo& FormatInfo() const { return *m_info; }
    // The GL image, or false for surfaces that live in CPU memory only.
    bool GetGLImage(GLImage& image) const;
    // CPU memory of a plain surface or of a texture level that has a CPU copy
    // (pitch in bytes); null otherwise.
    std::uint8_t* CpuBits(UINT& pitch);
    // The CPU bits changed behind LockRect's back (a copy into them); a level
    // of a texture that GL also holds sends them on.
    void CpuBitsChanged();
    bool IsLocked() const;
    bool IsDepth() const;
    bool IsTextureLevel() const { return m_store != nullptr; }
    CGLTextureStore* Store() const { return m_store; }
    // Drawn into: automatic mipmaps of its texture are out of date.
    void MarkRendered();
    // For the device's own surfaces: counted from zero, deleted by the owner.
    void MakeImplicit();
    ULONG RefCount() const;
    // Exchanges the GL texture with another of the same kind (the swap chain
    // turns its back buffer into the front buffer this way).
    void SwapTexture(unsigned int& texture);

private:
    CGLSurface(CGLDevice* device, const D3DSURFACE_DESC& desc, IUnknown* container);
    void FreeGL() override;
    bool ReadBack();
    void WriteBack();

    D3DSURFACE_DESC m_desc;
    const GLFormatInfo* m_info;
    IUnknown* m_container;
    ULONG m_refs = 1;
    bool m_selfDeleting = true;
    // Texture level
    CGLTextureStore* m_store = nullptr;
    UINT m_face = 0;
    UINT m_level = 0;
    // Own storage
    unsigned int m_texture = 0;
    int m_samples = 0;
    bool m_lockable = false;
    std::vector<std::uint8_t> m_cpu;
    UINT m_pitch = 0;
    // Lock state of surfaces that are not texture levels
    bool m_locked = false;
    bool m_readOnly = false;
};

// Reads a width x height GL image into out (tightly packed rows) in the client
// layout of readAs; multisampled images are resolved first. False on a GL error.
bool ReadGLImage(CGLDevice& device, const GLImage& image, const GLFormatInfo& readAs, UINT width, UINT height,
                 std::uint8_t* out);
// A single-sampled copy of a multisampled image (a GL texture the caller deletes).
unsigned int ResolveImage(CGLDevice& device, const GLImage& image, UINT width, UINT height, bool depth);

} // namespace Platform::GL
