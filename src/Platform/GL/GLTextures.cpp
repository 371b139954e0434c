// Texture storage, locks and uploads.
#include "Platform/GL/GLTextures.h"

#include "Platform/GL/GLAdapter.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLSurfaces.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace Platform::GL {

namespace {

// Turns a format's swizzle kind into the four GL_TEXTURE_SWIZZLE_RGBA sources so that one- and
// two-channel GL storage reads like the Direct3D format: Luminance gives (r, r, r, 1), LumAlpha
// moves the second channel into alpha, and Alpha reads its only channel as alpha over black.
void SwizzleOf(GLSwizzle swizzle, GLint out[4])
{
    const GLint r = GL_RED, g = GL_GREEN, b = GL_BLUE, a = GL_ALPHA, one = GL_ONE, zero = GL_ZERO;
    switch (swizzle) {
    case GLSwizzle::Identity: out[0] = r, out[1] = g, out[2] = b, out[3] = a; return;
    case GLSwizzle::NoAlpha: out[0] = r, out[1] = g, out[2] = b, out[3] = one; return;
    case GLSwizzle::Luminance: out[0] = r, out[1] = r, out[2] = r, out[3] = one; return;
    case GLSwizzle::LumAlpha: out[0] = r, out[1] = r, out[2] = r, out[3] = g; return;
    case GLSwizzle::Alpha: out[0] = zero, out[1] = zero, out[2] = zero, out[3] = r; return;
    case GLSwizzle::RedOnly: out[0] = r, out[1] = one, out[2] = one, out[3] = one; return;
    case GLSwizzle::RedGreen: out[0] = r, out[1] = g, out[2] = one, out[3] = one; return;
    }
}

// Accepts a non-empty rectangle inside the level; for block formats, each edge must lie on a block
// boundary or on the level's own edge. With 4x4 blocks on a 10x10 level, {4, 4, 10, 10} passes
// because 10 is the edge, while {2, 0, 8, 8} fails.
bool RectValid(const RECT& r, UINT width, UINT height, UINT block)
{
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(width) ||
        r.bottom > LONG(height))
        return false;
    // Block formats lock whole blocks (the last may stick out of the level).
    const auto aligned = [block](LONG v, LONG edge) { return v % LONG(block) == 0 || v == edge; };
    return block == 1 || (aligned(r.left, 0) && aligned(r.top, 0) && aligned(r.right, LONG(width)) &&
                          aligned(r.bottom, LONG(height)));
}

} // namespace

// Applies Direct3D's creation rules before any object is made: a size within the GL limit, levels
// within a full chain (0 passes), a known pool, render targets only in the default pool, no
// dynamic managed textures, and adapter support for the format's use. AUTOGENMIPMAP also needs
// levels 0 or 1 and an uncompressed format.
HRESULT CheckTextureCreation(CGLDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
{
    const GLAdapterInfo& adapter = device->Adapter();
    if (width == 0 || height == 0 || width > UINT(adapter.maxTextureSize) || height > UINT(adapter.maxTextureSize) ||
        levels > MaxMipLevels(width, height) || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // Depth textures are not offered (see CheckDeviceFormat).
    if ((usage & D3DUSAGE_DEPTHSTENCIL) || !FindGLFormat(format))
        return D3DERR_INVALIDCALL;
    // Scratch resources hold any format the device knows, even unusable ones.
    const std::uint16_t support = adapter.Support(format);
    // Render targets need render-target support, scratch textures need none, and all others need
    // texture support.
    const std::uint16_t needed = (usage & D3DUSAGE_RENDERTARGET) ? kFormatRenderTarget
                                 : pool == D3DPOOL_SCRATCH       ? 0
                                                                 : kFormatTexture;
    if (needed && !(support & needed))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (levels > 1 || (support & kFormatCompressed)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// Store
//-----------------------------------------------------------------------------

CGLTextureStore::~CGLTextureStore()
{
    // Level surfaces belong to the store and borrow the texture's count, so they are deleted with
    // it rather than released.
    for (CGLSurface* surface : m_surfaces)
        delete surface;
    // The CPU copies' bytes are taken off the device's tally here; GL storage is given back by
    // FreeStoreGL, which the texture destructors call.
    if (CGLDevice* device = m_owner ? m_owner->Device() : nullptr)
        device->AddCpuCopyMemory(-m_cpuBytes);
}

// Sets up the level layout, the CPU copies and, outside SYSTEMMEM and SCRATCH, immutable GL
// storage. With AUTOGENMIPMAP, Direct3D sees a single level while GL holds the full chain for the
// generated mipmaps; levels 0 asks for the full chain.
HRESULT CGLTextureStore::Init(CGLChild* owner, IUnknown* container, UINT width, UINT height, UINT levels, UINT faces,
                              DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    m_owner = owner;
    m_container = container;
    m_info = FindGLFormat(format);
    m_format = format;
    m_width = width;
    m_height = height;
    m_faces = faces;
    m_usage = usage;
    m_pool = pool;
    const UINT fullChain = MaxMipLevels(width, height);
    const bool autoMips = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    m_levels = autoMips ? 1 : (levels == 0 ? fullChain : levels);
    m_glLevels = autoMips ? fullChain : m_levels;
    m_locks.assign(std::size_t(m_faces) * m_levels, LockState());
    m_surfaces.assign(std::size_t(m_faces) * m_levels, nullptr);

    CGLDevice* device = owner->Device();
    // When IsCpuDecodedDxt says so for this device's S3TC use, the GL storage is RGBA8 and uploads
    // decode the blocks on the CPU, so the compressed data has to stay on the CPU.
    m_cpuDecode = pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH && IsCpuDecodedDxt(*m_info, device->UsesS3tc());
    // With m_keepCpu set, a level's CPU copy lives as long as the texture; otherwise it exists
    // only from a lock or a CPU read until the next unlock.
    m_keepCpu = pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH || (usage & D3DUSAGE_DYNAMIC) || m_cpuDecode;
    // Each face and level gets its size and block-row layout now; its bytes are allocated here
    // only when kept, and otherwise on first need.
    if (Lockable()) {
        m_cpu.resize(std::size_t(m_faces) * m_levels);
        m_inGL.assign(m_cpu.size(), false);
        for (UINT face = 0; face < m_faces; ++face)
            for (UINT level = 0; level < m_levels; ++level) {
                ImageLevel& data = m_cpu[Slot(face, level)];
                data.width = LevelWidth(level);
                data.height = LevelHeight(level);
                data.pitch = FormatRowPitch(*m_info, data.width);
                data.rows = FormatRowCount(*m_info, data.height);
                if (m_keepCpu)
                    HoldCpuLevel(face, level);
            }
    }
    if (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH)
        return D3D_OK;

    m_target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // Leftover errors are drained so that the check after the storage call reflects only this
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateTextures(m_target, 1, &m_texture);
    glTextureStorage2D(m_texture, GLsizei(m_glLevels), m_cpuDecode ? GL_RGBA8 : m_info->internalFormat,
                       GLsizei(width), GLsizei(height));
    if (glGetError() != GL_NO_ERROR) {
        LogMessage("D3D: GL refused a %u x %u texture of format %u\n", width, height, unsigned(format));
        FreeStoreGL();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    GLint swizzle[4];
    // Decoded DXT data is full RGBA and needs no swizzle.
    SwizzleOf(m_cpuDecode ? GLSwizzle::Identity : m_info->swizzle, swizzle);
    glTextureParameteriv(m_texture, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Counts every GL level of every face in the format's own size; FreeStoreGL takes the same
    // amount back from the device's texture memory tally.
    for (UINT level = 0; level < m_glLevels; ++level)
        m_glBytes += std::int64_t(FormatRowPitch(*m_info, LevelWidth(level))) *
                     FormatRowCount(*m_info, LevelHeight(level)) * m_faces;
    device->AddTextureMemory(m_glBytes);
    return D3D_OK;
}

// The tally is given back even when the context cannot be made current, and the name is cleared so
// a second call does nothing.
void CGLTextureStore::FreeStoreGL()
{
    if (!m_texture)
        return;
    if (CGLDevice* device = m_owner ? m_owner->Device() : nullptr) {
        device->AddTextureMemory(-m_glBytes);
        if (device->MakeCurrentToFree())
            glDeleteTextures(1, &m_texture);
    }
    m_texture = 0;
}

// Hands out a level's CPU copy, allocating it and reading GL back when needed; null for a bad
// level or a store without CPU copies.
ImageLevel* CGLTextureStore::CpuLevel(UINT face, UINT level)
{
    if (!ValidLevel(face, level) || m_cpu.empty())
        return nullptr;
    HoldCpuLevel(face, level);
    return &m_cpu[Slot(face, level)];
}

// Allocates a level's CPU copy on first need. A level that was written to GL is read back into it,
// and a failed read leaves zeros; either way the bytes are added to the store's and the device's
// tallies.
void CGLTextureStore::HoldCpuLevel(UINT face, UINT level)
{
    ImageLevel& data = m_cpu[Slot(face, level)];
    if (!data.bytes.empty())
        return;
    const std::size_t bytes = std::size_t(data.pitch) * data.rows;
    data.bytes.resize(bytes);  // zeros: what a level holds before anything is written
    if (m_inGL[Slot(face, level)] && !ReadBackLevel(face, level, data))
        std::fill(data.bytes.begin(), data.bytes.end(), std::uint8_t(0));
    m_cpuBytes += std::int64_t(bytes);
    if (CGLDevice* device = m_owner->Device())
        device->AddCpuCopyMemory(std::int64_t(bytes));
}

// Swapping with an empty vector gives the memory back, which clear would keep, and the same byte
// count leaves both tallies.
void CGLTextureStore::ReleaseCpuLevel(UINT face, UINT level)
{
    ImageLevel& data = m_cpu[Slot(face, level)];
    const std::int64_t bytes = std::int64_t(data.bytes.size());
    std::vector<std::uint8_t>().swap(data.bytes);
    m_cpuBytes -= bytes;
    if (CGLDevice* device = m_owner->Device())
        device->AddCpuCopyMemory(-bytes);
}

// Reads a level (a cube face as its layer) in GL's client layout, compressed formats as raw
// blocks. Errors are drained first, so false means this read failed.
bool CGLTextureStore::ReadBackLevel(UINT face, UINT level, ImageLevel& data)
{
    if (!m_texture || !m_owner->Device() || !m_owner->Device()->MakeCurrent())
        return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    const GLint layer = m_target == GL_TEXTURE_CUBE_MAP ? GLint(face) : 0;
    const auto bytes = GLsizei(data.bytes.size());
    if (m_info->Has(kFormatCompressed))
        glGetCompressedTextureSubImage(m_texture, GLint(level), 0, 0, layer, GLsizei(data.width), GLsizei(data.height),
                                       1, bytes, data.bytes.data());
    else
        glGetTextureSubImage(m_texture, GLint(level), 0, 0, layer, GLsizei(data.width), GLsizei(data.height), 1,
                             m_info->format, m_info->type, bytes, data.bytes.data());
    if (glGetError() == GL_NO_ERROR)
        return true;
    LogMessage("D3D: level %u of a texture of format %u could not be read back\n", level, unsigned(m_format));
    return false;
}

void CGLTextureStore::PrepareForSampling()
{
    // Mipmaps are rebuilt only after level 0 changed, and only when GL holds more than one level.
    if (m_mipsStale && m_texture && m_glLevels > 1)
        glGenerateTextureMipmap(m_texture);
    m_mipsStale = false;
}

HRESULT CGLTextureStore::LevelDesc(UINT level, D3DSURFACE_DESC* pDesc) const
{
    if (!pDesc || level >= m_levels)
        return D3DERR_INVALIDCALL;
    *pDesc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0,
                             LevelWidth(level), LevelHeight(level)};
    return D3D_OK;
}

HRESULT CGLTextureStore::LevelSurface(UINT face, UINT level, IDirect3DSurface9** ppSurface)
{
    if (!ppSurface || !ValidLevel(face, level) || !m_owner->Device())
        return D3DERR_INVALIDCALL;
    // One surface per face and level is made on first request and cached; HandOut then gives the
    // caller a reference to it.
    CGLSurface*& surface = m_surfaces[Slot(face, level)];
    if (!surface) {
        D3DSURFACE_DESC desc;
        LevelDesc(level, &desc);
        surface = new CGLSurface(m_owner->Device(), this, m_container, face, level, desc);
    }
    return HandOut<IDirect3DSurface9>(surface, ppSurface);
}

// A lock returns a pointer into the level's CPU copy at the rectangle's first block: with 4x4
// blocks of 8 bytes, left 8 and top 4 point one pitch plus 16 bytes in.
HRESULT CGLTextureStore::Lock(UINT face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    if (!pLockedRect || !ValidLevel(face, level) || !Lockable() || !m_owner->Device())
        return D3DERR_INVALIDCALL;
    LockState& lock = m_locks[Slot(face, level)];
    const UINT width = LevelWidth(level), height = LevelHeight(level);
    const RECT rect = pRect ? *pRect : RECT{0, 0, LONG(width), LONG(height)};
    // A level can hold one lock at a time.
    if (lock.locked || !RectValid(rect, width, height, m_info->blockSize))
        return D3DERR_INVALIDCALL;
    // Discarding means something only for dynamic textures, and then covers the level.
    if ((flags & D3DLOCK_DISCARD) && (!(m_usage & D3DUSAGE_DYNAMIC) || pRect))
        return D3DERR_INVALIDCALL;
    lock.locked = true;
    lock.rect = rect;
    lock.flags = flags;
    // The copy is made, or read back, before the pointer is taken and is not resized until the
    // unlock releases it, so the pointer stays valid until then.
    HoldCpuLevel(face, level);
    ImageLevel& data = m_cpu[Slot(face, level)];
    pLockedRect->Pitch = INT(data.pitch);
    pLockedRect->pBits = data.bytes.data() + std::size_t(rect.top / m_info->blockSize) * data.pitch +
                         std::size_t(rect.left / m_info->blockSize) * m_info->bytesPerBlock;
    return D3D_OK;
}

// Sends the locked rectangle to GL unless the lock was read-only or there is no GL texture, then
// drops the CPU copy of a texture that does not keep one.
HRESULT CGLTextureStore::Unlock(UINT face, UINT level)
{
    if (!ValidLevel(face, level) || !m_locks[Slot(face, level)].locked)
        return D3DERR_INVALIDCALL;
    LockState& lock = m_locks[Slot(face, level)];
    lock.locked = false;
    if (!(lock.flags & D3DLOCK_READONLY) && m_texture && m_owner->Device())
        Upload(face, level, lock.rect);
    if (!m_keepCpu && m_texture)
        ReleaseCpuLevel(face, level);
    return D3D_OK;
}

void CGLTextureStore::Upload(UINT face, UINT level, const RECT& rect)
{
    UploadFrom(face, level, rect, m_cpu[Slot(face, level)]);
}

bool CGLTextureStore::WriteWholeLevel(UINT face, UINT level, const ImageLevel& data)
{
    // Only where the lock's copy would be let go at the unlock anyway: the
    // textures that keep a CPU copy need it filled.
    if (!ValidLevel(face, level) || !Lockable() || m_keepCpu || !m_texture || !m_owner->Device() ||
        m_locks[Slot(face, level)].locked)
        return false;
    // The data must match this level's layout exactly, because it is uploaded as the whole level.
    const UINT width = LevelWidth(level), height = LevelHeight(level);
    if (data.width != width || data.height != height || data.pitch != FormatRowPitch(*m_info, width) ||
        data.rows != FormatRowCount(*m_info, height) || data.bytes.size() < std::size_t(data.pitch) * data.rows)
        return false;
    UploadFrom(face, level, RECT{0, 0, LONG(width), LONG(height)}, data);
    return true;
}

// Sends a rectangle of data to GL and marks the level as held by GL, so a later CPU copy is read
// back rather than left zero. CPU-decoded DXT uploads the whole level as BGRA, compressed formats
// upload whole block rows across the full width, and other formats upload just the rectangle.
void CGLTextureStore::UploadFrom(UINT face, UINT level, const RECT& rect, const ImageLevel& data)
{
    if (!m_owner->Device()->MakeCurrent())
        return;
    m_inGL[Slot(face, level)] = true;
    const bool cube = m_target == GL_TEXTURE_CUBE_MAP;
    if (m_cpuDecode) {
        std::vector<std::uint32_t> argb(std::size_t(data.width) * data.height);
        DecodeDxtLevel(m_format, data, argb.data());
        if (cube)
            glTextureSubImage3D(m_texture, GLint(level), 0, 0, GLint(face), GLsizei(data.width),
                                GLsizei(data.height), 1, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
        else
            glTextureSubImage2D(m_texture, GLint(level), 0, 0, GLsizei(data.width), GLsizei(data.height), GL_BGRA,
                                GL_UNSIGNED_BYTE, argb.data());
    } else if (m_info->Has(kFormatCompressed)) {
        // Whole block rows keep the data contiguous in the CPU copy.
        const UINT firstRow = UINT(rect.top) / 4;
        // Example: top 5 and bottom 10 give firstRow 1, rows 3 - 1 = 2 and y 4; on a level 10
        // high, height is min(8, 10 - 4) = 6, since the last block may stick out of the level.
        const UINT rows = (UINT(rect.bottom) + 3) / 4 - firstRow;
        const GLint y = GLint(firstRow * 4);
        const GLsizei height = std::min<GLsizei>(GLsizei(rows * 4), GLsizei(data.height) - y);
        const GLsizei bytes = GLsizei(rows * data.pitch);
        const std::uint8_t* bits = data.Row(firstRow);
        if (cube)
            glCompressedTextureSubImage3D(m_texture, GLint(level), 0, y, GLint(face), GLsizei(data.width), height, 1,
                                          m_info->internalFormat, bytes, bits);
        else
            glCompressedTextureSubImage2D(m_texture, GLint(level), 0, y, GLsizei(data.width), height,
                                          m_info->internalFormat, bytes, bits);
    } else {
        // The row length in pixels lets GL step over whole CPU rows while uploading only the
        // rectangle; it is reset afterwards so later uploads are not affected.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(data.width));
        const std::uint8_t* bits = data.Row(UINT(rect.top)) + std::size_t(rect.left) * m_info->bytesPerBlock;
        const GLsizei width = rect.right - rect.left, height = rect.bottom - rect.top;
        if (cube)
            glTextureSubImage3D(m_texture, GLint(level), rect.left, rect.top, GLint(face), width, height, 1,
                                m_info->format, m_info->type, bits);
        else
            glTextureSubImage2D(m_texture, GLint(level), rect.left, rect.top, width, height, m_info->format,
                                m_info->type, bits);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Writing level 0 of an AUTOGENMIPMAP texture rebuilds its lower GL levels at once.
    if (level == 0 && (m_usage & D3DUSAGE_AUTOGENMIPMAP)) {
        m_mipsStale = true;
        PrepareForSampling();
    }
}

//-----------------------------------------------------------------------------
// 2D textures
//-----------------------------------------------------------------------------

CGLTexture::CGLTexture(CGLDevice* device, D3DPOOL pool) : CGLObject(device, pool == D3DPOOL_DEFAULT) {}

CGLTexture::~CGLTexture()
{
    FreeStoreGL();
}

HRESULT CGLTexture::Create(CGLDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool, CGLTexture** out)
{
    // The creation rules are checked before anything is allocated; if Init fails, the half-made
    // texture is released so its destructor frees what Init made.
    if (HRESULT hr = CheckTextureCreation(device, width, height, levels, usage, format, pool); FAILED(hr))
        return hr;
    auto* texture = new CGLTexture(device, pool);
    // The texture is both the store's owner, which gives it the device, and the container that its
    // level surfaces report.
    if (HRESULT hr = texture->Init(texture, static_cast<IDirect3DTexture9*>(texture), width, height, levels, 1, usage,
                                   format, pool);
        FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT CGLTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel)
{
    // A 2D texture is face 0 of its store, and the same holds for its locks.
    return LevelSurface(0, level, ppSurfaceLevel);
}

HRESULT CGLTexture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    return Lock(0, level, pLockedRect, pRect, flags);
}

HRESULT CGLTexture::UnlockRect(UINT level)
{
    return Unlock(0, level);
}

//-----------------------------------------------------------------------------
// Cube textures
//-----------------------------------------------------------------------------

CGLCubeTexture::CGLCubeTexture(CGLDevice* device, D3DPOOL pool) : CGLObject(device, pool == D3DPOOL_DEFAULT) {}

CGLCubeTexture::~CGLCubeTexture()
{
    FreeStoreGL();
}

HRESULT CGLCubeTexture::Create(CGLDevice* device, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool, CGLCubeTexture** out)
{
    if (HRESULT hr = CheckTextureCreation(device, edgeLength, edgeLength, levels, usage, format, pool); FAILED(hr))
        return hr;
    auto* texture = new CGLCubeTexture(device, pool);
    if (HRESULT hr = texture->Init(texture, static_cast<IDirect3DCubeTexture9*>(texture), edgeLength, edgeLength,
                                   levels, 6, usage, format, pool);
        FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT CGLCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** ppCubeMapSurface)
{
    // D3DCUBEMAP_FACES values 0 to 5 serve directly as face indices into the store's six faces.
    return LevelSurface(face, level, ppCubeMapSurface);
}

HRESULT CGLCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                 DWORD flags)
{
    return Lock(face, level, pLockedRect, pRect, flags);
}

HRESULT CGLCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return Unlock(face, level);
}

} // namespace Platform::GL
