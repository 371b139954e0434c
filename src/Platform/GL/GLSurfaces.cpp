// Surfaces, render-target and depth bindings, and the copies between surfaces
// (GetRenderTargetData, StretchRect, ColorFill).
//
// Copies run on the device's two copy framebuffers with glBlitNamedFramebuffer
// and glGetTextureSubImage. Rows are Direct3D rows in every GL image the
// device makes, so no copy flips anything; only Present flips (GLSwapChain).
//
// [SECTION] Surface objects
// [SECTION] Reading GL images
// [SECTION] Device: surface creation and copies
// [SECTION] Device: render targets and depth surface
#include "Platform/GL/GLSurfaces.h"

#include "Platform/GL/GLAdapter.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/GL/GLDirect3D9.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLTextures.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace Platform::GL {

namespace {

RECT WholeRect(const D3DSURFACE_DESC& desc)
{
    return RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
}

bool RectInside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(width) &&
           r.bottom <= LONG(height);
}

GLenum AttachmentOf(const GLFormatInfo& info)
{
    if (info.Has(kFormatDepth))
        return info.Has(kFormatStencil) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    return GL_COLOR_ATTACHMENT0;
}

void Attach(GLuint framebuffer, GLenum attachment, const GLImage& image)
{
    if (image.layer >= 0)
        glNamedFramebufferTextureLayer(framebuffer, attachment, image.texture, image.level, image.layer);
    else
        glNamedFramebufferTexture(framebuffer, attachment, image.texture, image.level);
}

void DetachAll(GLuint framebuffer)
{
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
}

CGLSurface* AsSurface(IDirect3DSurface9* surface)
{
    return dynamic_cast<CGLSurface*>(surface);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Surface objects
//-----------------------------------------------------------------------------

CGLSurface::CGLSurface(CGLDevice* device, CGLTextureStore* store, IUnknown* container, UINT face, UINT level,
                       const D3DSURFACE_DESC& desc)
    : CGLChild(device, false), m_desc(desc), m_info(FindGLFormat(desc.Format)), m_container(container),
      m_store(store), m_face(face), m_level(level)
{
}

CGLSurface::CGLSurface(CGLDevice* device, const D3DSURFACE_DESC& desc, IUnknown* container)
    : CGLChild(device, container == nullptr && desc.Pool == D3DPOOL_DEFAULT), m_desc(desc),
      m_info(FindGLFormat(desc.Format)), m_container(container)
{
}

HRESULT CGLSurface::Create(CGLDevice* device, const D3DSURFACE_DESC& desc, int samples, bool lockable,
                           IUnknown* container, CGLSurface** out)
{
    auto* surface = new CGLSurface(device, desc, container);
    const GLFormatInfo& info = *surface->m_info;
    const bool onGpu = desc.Pool == D3DPOOL_DEFAULT && (desc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    surface->m_pitch = FormatRowPitch(info, desc.Width);
    if (!onGpu) {
        surface->m_cpu.assign(std::size_t(surface->m_pitch) * FormatRowCount(info, desc.Height), 0);
        *out = surface;
        return D3D_OK;
    }
    surface->m_samples = samples > 1 ? samples : 0;
    surface->m_lockable = lockable && surface->m_samples == 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (surface->m_samples) {
        glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &surface->m_texture);
        glTextureStorage2DMultisample(surface->m_texture, samples, info.internalFormat, GLsizei(desc.Width),
                                      GLsizei(desc.Height), GL_TRUE);
    } else {
        glCreateTextures(GL_TEXTURE_2D, 1, &surface->m_texture);
        glTextureStorage2D(surface->m_texture, 1, info.internalFormat, GLsizei(desc.Width), GLsizei(desc.Height));
    }
    if (glGetError() != GL_NO_ERROR) {
        LogMessage("D3D: GL refused a %u x %u surface of format %u\n", desc.Width, desc.Height,
                   unsigned(desc.Format));
        delete surface;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    device->AddTextureMemory(std::int64_t(surface->m_pitch) * desc.Height * std::max(1, samples));
    *out = surface;
    return D3D_OK;
}

CGLSurface::~CGLSurface()
{
    FreeGL();
}

void CGLSurface::FreeGL()
{
    if (!m_texture)
        return;
    if (m_device) {
        m_device->AddTextureMemory(-std::int64_t(m_pitch) * m_desc.Height * std::max(1, m_samples));
        if (m_device->MakeCurrentToFree())
            glDeleteTextures(1, &m_texture);
    }
    m_texture = 0;
}

HRESULT CGLSurface::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (!(riid == IID_IUnknown)) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG CGLSurface::AddRef()
{
    return m_container ? m_container->AddRef() : ++m_refs;
}

ULONG CGLSurface::Release()
{
    if (m_container)
        return m_container->Release();
    assert(m_refs > 0 && "released a surface without references");
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0 && m_selfDeleting) {
        delete this;
        return 0;
    }
    return m_refs;
}

void CGLSurface::MakeImplicit()
{
    m_refs = 0;
    m_selfDeleting = false;
}

ULONG CGLSurface::RefCount() const
{
    return m_refs;
}

HRESULT CGLSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

bool CGLSurface::IsLocked() const
{
    return m_store ? m_store->m_locks[m_store->Slot(m_face, m_level)].locked : m_locked;
}

bool CGLSurface::IsDepth() const
{
    return m_info->Has(kFormatDepth);
}

HRESULT CGLSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    if (m_store)
        return m_store->Lock(m_face, m_level, pLockedRect, pRect, flags);
    const RECT rect = pRect ? *pRect : WholeRect(m_desc);
    if (!pLockedRect || !m_device || m_locked || !RectInside(rect, m_desc.Width, m_desc.Height))
        return D3DERR_INVALIDCALL;
    if (m_texture && (!m_lockable || !ReadBack()))
        return D3DERR_INVALIDCALL;
    m_locked = true;
    m_readOnly = (flags & D3DLOCK_READONLY) != 0;
    pLockedRect->Pitch = INT(m_pitch);
    pLockedRect->pBits = m_cpu.data() + std::size_t(rect.top / m_info->blockSize) * m_pitch +
                         std::size_t(rect.left / m_info->blockSize) * m_info->bytesPerBlock;
    return D3D_OK;
}

bool CGLSurface::WriteWholeLevel(const ImageLevel& level)
{
    return m_store && m_store->WriteWholeLevel(m_face, m_level, level);
}

HRESULT CGLSurface::UnlockRect()
{
    if (m_store)
        return m_store->Unlock(m_face, m_level);
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    if (m_texture && !m_readOnly)
        WriteBack();
    return D3D_OK;
}

bool CGLSurface::ReadBack()
{
    m_cpu.resize(std::size_t(m_pitch) * m_desc.Height);
    GLImage image;
    return GetGLImage(image) && ReadGLImage(*m_device, image, *m_info, m_desc.Width, m_desc.Height, m_cpu.data());
}

void CGLSurface::WriteBack()
{
    if (!m_device->MakeCurrent())
        return;
    glTextureSubImage2D(m_texture, 0, 0, 0, GLsizei(m_desc.Width), GLsizei(m_desc.Height), m_info->format,
                        m_info->type, m_cpu.data());
}

bool CGLSurface::GetGLImage(GLImage& image) const
{
    if (m_store) {
        if (!m_store->Texture())
            return false;
        image = GLImage{m_store->Texture(), m_store->m_target, int(m_level),
                        m_store->Kind() == TextureKind::Cube ? int(m_face) : -1, 0};
        return true;
    }
    if (!m_texture)
        return false;
    image = GLImage{m_texture, unsigned(m_samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D), 0, -1, m_samples};
    return true;
}

std::uint8_t* CGLSurface::CpuBits(UINT& pitch)
{
    if (m_store) {
        ImageLevel* level = m_store->CpuLevel(m_face, m_level);
        if (!level)
            return nullptr;
        pitch = level->pitch;
        return level->bytes.data();
    }
    if (m_texture || m_cpu.empty())
        return nullptr;
    pitch = m_pitch;
    return m_cpu.data();
}

void CGLSurface::CpuBitsChanged()
{
    if (m_store && m_store->Texture() && m_device)
        m_store->Upload(m_face, m_level, WholeRect(m_desc));
}

void CGLSurface::MarkRendered()
{
    if (m_store)
        m_store->MarkRendered();
}

void CGLSurface::SwapTexture(unsigned int& texture)
{
    std::swap(m_texture, texture);
}

//-----------------------------------------------------------------------------
// [SECTION] Reading GL images
//-----------------------------------------------------------------------------

GLuint ResolveImage(CGLDevice& device, const GLImage& image, UINT width, UINT height, bool depth)
{
    GLint internal = 0;
    glGetTextureLevelParameteriv(image.texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    GLuint resolved = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    glTextureStorage2D(resolved, 1, GLenum(internal), GLsizei(width), GLsizei(height));
    GLenum attachment = GL_COLOR_ATTACHMENT0;
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depth) {
        attachment = GL_DEPTH_ATTACHMENT;
        mask = GL_DEPTH_BUFFER_BIT;
    }
    device.Cache().Enable(GLCap::ScissorTest, false);
    Attach(device.CopyReadFramebuffer(), attachment, image);
    glNamedFramebufferTexture(device.CopyDrawFramebuffer(), attachment, resolved, 0);
    glBlitNamedFramebuffer(device.CopyReadFramebuffer(), device.CopyDrawFramebuffer(), 0, 0, GLint(width),
                           GLint(height), 0, 0, GLint(width), GLint(height), mask, GL_NEAREST);
    DetachAll(device.CopyReadFramebuffer());
    DetachAll(device.CopyDrawFramebuffer());
    device.StateDisturbed();
    return resolved;
}

bool ReadGLImage(CGLDevice& device, const GLImage& image, const GLFormatInfo& readAs, UINT width, UINT height,
                 std::uint8_t* out)
{
    if (!device.MakeCurrent() || readAs.Has(kFormatCompressed))
        return false;
    GLImage source = image;
    GLuint resolved = 0;
    if (image.samples) {
        resolved = ResolveImage(device, image, width, height, readAs.Has(kFormatDepth));
        source = GLImage{resolved, GL_TEXTURE_2D, 0, -1, 0};
    }
    const std::size_t bytes = std::size_t(FormatRowPitch(readAs, width)) * height;
    glGetTextureSubImage(source.texture, source.level, 0, 0, source.layer >= 0 ? source.layer : 0, GLsizei(width),
                         GLsizei(height), 1, readAs.format, readAs.type, GLsizei(bytes), out);
    if (resolved)
        glDeleteTextures(1, &resolved);
    return glGetError() == GL_NO_ERROR;
}

//-----------------------------------------------------------------------------
// [SECTION] Device: surface creation and copies
//-----------------------------------------------------------------------------

HRESULT CGLDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard,
                                             IDirect3DSurface9** ppSurface, void** pSharedHandle)
{
    const int samples = GLSampleCount(Adapter(), multiSample, multisampleQuality);
    if (!ppSurface || pSharedHandle || width == 0 || height == 0 || width > UINT(Adapter().maxTextureSize) ||
        height > UINT(Adapter().maxTextureSize) || !Adapter().Supports(format, kFormatDepth) || samples == 0)
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample,
                               multisampleQuality, width, height};
    CGLSurface* surface = nullptr;
    const bool lockable = Adapter().Supports(format, kFormatLockableDepth);
    if (HRESULT hr = CGLSurface::Create(this, desc, samples, lockable, nullptr, &surface); FAILED(hr))
        return hr;
    *ppSurface = surface;
    return D3D_OK;
}

HRESULT CGLDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DSurface9** ppSurface, void** pSharedHandle)
{
    const GLFormatInfo* info = FindGLFormat(format);
    if (!ppSurface || pSharedHandle || width == 0 || height == 0 || !info || pool == D3DPOOL_MANAGED ||
        pool > D3DPOOL_SCRATCH || width > UINT(Adapter().maxTextureSize) || height > UINT(Adapter().maxTextureSize))
        return D3DERR_INVALIDCALL;
    // Scratch surfaces hold any known format; the others what the device can use.
    if (pool != D3DPOOL_SCRATCH && !Adapter().Supports(format, kFormatTexture) &&
        !Adapter().Supports(format, kFormatLockableDepth))
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    CGLSurface* surface = nullptr;
    if (HRESULT hr = CGLSurface::Create(this, desc, 0, true, nullptr, &surface); FAILED(hr))
        return hr;
    *ppSurface = surface;
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    CGLSurface* source = AsSurface(pRenderTarget);
    CGLSurface* dest = AsSurface(pDestSurface);
    GLImage image;
    UINT pitch = 0;
    if (!source || !dest || !(source->Desc().Usage & D3DUSAGE_RENDERTARGET) || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        source->Desc().Width != dest->Desc().Width || source->Desc().Height != dest->Desc().Height ||
        source->Desc().Format != dest->Desc().Format || dest->IsLocked() || !source->GetGLImage(image))
        return D3DERR_INVALIDCALL;
    std::uint8_t* bits = dest->CpuBits(pitch);
    if (!bits || !ReadGLImage(*this, image, source->FormatInfo(), source->Desc().Width, source->Desc().Height, bits))
        return D3DERR_INVALIDCALL;
    dest->CpuBitsChanged();
    return D3D_OK;
}

HRESULT CGLDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                               IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter)
{
    CGLSurface* source = AsSurface(pSourceSurface);
    CGLSurface* dest = AsSurface(pDestSurface);
    if (!source || !dest || source == dest || source->Desc().Pool != D3DPOOL_DEFAULT ||
        dest->Desc().Pool != D3DPOOL_DEFAULT || filter > D3DTEXF_LINEAR || source->IsLocked() || dest->IsLocked())
        return D3DERR_INVALIDCALL;
    const RECT from = pSourceRect ? *pSourceRect : WholeRect(source->Desc());
    const RECT to = pDestRect ? *pDestRect : WholeRect(dest->Desc());
    if (!RectInside(from, source->Desc().Width, source->Desc().Height) ||
        !RectInside(to, dest->Desc().Width, dest->Desc().Height))
        return D3DERR_INVALIDCALL;
    const bool depth = source->IsDepth();
    const bool sameSize = from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
    GLImage destImage;
    if (depth != dest->IsDepth() || !dest->GetGLImage(destImage) || source->FormatInfo().Has(kFormatCompressed) ||
        (depth && (source->Desc().Format != dest->Desc().Format || !sameSize || pSourceRect || pDestRect)))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;

    // A plain surface in CPU memory travels through a temporary texture.
    GLImage sourceImage;
    GLuint uploaded = 0;
    if (!source->GetGLImage(sourceImage)) {
        UINT pitch = 0;
        const std::uint8_t* bits = source->CpuBits(pitch);
        const GLFormatInfo& info = source->FormatInfo();
        if (!bits)
            return D3DERR_INVALIDCALL;
        glCreateTextures(GL_TEXTURE_2D, 1, &uploaded);
        glTextureStorage2D(uploaded, 1, info.internalFormat, GLsizei(source->Desc().Width),
                           GLsizei(source->Desc().Height));
        glTextureSubImage2D(uploaded, 0, 0, 0, GLsizei(source->Desc().Width), GLsizei(source->Desc().Height),
                            info.format, info.type, bits);
        sourceImage = GLImage{uploaded, GL_TEXTURE_2D, 0, -1, 0};
    }
    // Multisampled images resolve only at their own size; scale afterwards.
    GLuint resolved = 0;
    if (sourceImage.samples && !sameSize) {
        resolved = ResolveImage(*this, sourceImage, source->Desc().Width, source->Desc().Height, false);
        sourceImage = GLImage{resolved, GL_TEXTURE_2D, 0, -1, 0};
    }
    const GLenum attachment = AttachmentOf(source->FormatInfo());
    const GLbitfield mask = depth ? (source->FormatInfo().Has(kFormatStencil) ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                                                                               : GL_DEPTH_BUFFER_BIT)
                                  : GL_COLOR_BUFFER_BIT;
    m_cache.Enable(GLCap::ScissorTest, false);
    Attach(m_copyReadFbo, attachment, sourceImage);
    Attach(m_copyDrawFbo, AttachmentOf(dest->FormatInfo()), destImage);
    glBlitNamedFramebuffer(m_copyReadFbo, m_copyDrawFbo, from.left, from.top, from.right, from.bottom, to.left, to.top,
                           to.right, to.bottom, mask, filter == D3DTEXF_LINEAR && !depth ? GL_LINEAR : GL_NEAREST);
    DetachAll(m_copyReadFbo);
    DetachAll(m_copyDrawFbo);
    for (GLuint temporary : {uploaded, resolved})
        if (temporary)
            glDeleteTextures(1, &temporary);
    dest->MarkRendered();
    StateDisturbed();
    return D3D_OK;
}

HRESULT CGLDevice::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color)
{
    CGLSurface* surface = AsSurface(pSurface);
    if (!surface || surface->Desc().Pool != D3DPOOL_DEFAULT || surface->IsDepth() || surface->IsLocked() ||
        surface->FormatInfo().Has(kFormatCompressed))
        return D3DERR_INVALIDCALL;
    const RECT rect = pRect ? *pRect : WholeRect(surface->Desc());
    if (!RectInside(rect, surface->Desc().Width, surface->Desc().Height))
        return D3DERR_INVALIDCALL;
    GLImage image;
    if (!surface->GetGLImage(image)) {
        // A plain surface in CPU memory: convert the colour once, then fill.
        UINT pitch = 0;
        std::uint8_t* bits = surface->CpuBits(pitch);
        const D3DFORMAT format = surface->Desc().Format;
        if (!bits || !IsKnownPixelFormat(format) || IsBlockCompressed(format))
            return D3DERR_INVALIDCALL;
        const UINT bytes = BytesPerPixel(format);
        std::uint8_t pixel[16] = {};
        const std::uint32_t argb = color;
        ConvertRowFromArgb(format, &argb, pixel, 1);
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x)
                std::memcpy(bits + std::size_t(y) * pitch + std::size_t(x) * bytes, pixel, bytes);
        return D3D_OK;
    }
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    Attach(m_copyDrawFbo, GL_COLOR_ATTACHMENT0, image);
    m_cache.Enable(GLCap::ScissorTest, true);
    m_cache.Scissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_cache.ColorMask(0, 0xF);
    const GLfloat rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                             float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    glClearNamedFramebufferfv(m_copyDrawFbo, GL_COLOR, 0, rgba);
    DetachAll(m_copyDrawFbo);
    surface->MarkRendered();
    StateDisturbed();
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// [SECTION] Device: render targets and depth surface
//-----------------------------------------------------------------------------

HRESULT CGLDevice::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    if (renderTargetIndex >= kMaxRenderTargets || (renderTargetIndex == 0 && !pRenderTarget))
        return D3DERR_INVALIDCALL;
    CGLSurface* surface = AsSurface(pRenderTarget);
    GLImage image;
    if (pRenderTarget && (!surface || !(surface->Desc().Usage & D3DUSAGE_RENDERTARGET) || !surface->GetGLImage(image)))
        return D3DERR_INVALIDCALL;
    BindRef(m_renderTargets[renderTargetIndex], pRenderTarget);
    m_dirty |= kDirtyFramebuffer;
    if (renderTargetIndex == 0) {
        m_viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0.0f, 1.0f};
        m_scissorRect = WholeRect(surface->Desc());
        m_dirty |= kDirtyViewport;
        ++m_fixedFunctionVersion;
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    if (renderTargetIndex >= kMaxRenderTargets)
        return D3DERR_INVALIDCALL;
    return HandOut(m_renderTargets[renderTargetIndex], ppRenderTarget, D3DERR_NOTFOUND);
}

HRESULT CGLDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    if (pNewZStencil) {
        CGLSurface* surface = AsSurface(pNewZStencil);
        CGLSurface* target = RenderTarget(0);
        if (!surface || !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL) ||
            (target && (surface->Desc().Width < target->Desc().Width ||
                        surface->Desc().Height < target->Desc().Height)))
            return D3DERR_INVALIDCALL;
    }
    BindRef(m_depthStencil, pNewZStencil);
    m_dirty |= kDirtyFramebuffer | kDirtyRenderStates;
    return D3D_OK;
}

HRESULT CGLDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    return HandOut(m_depthStencil, ppZStencilSurface, D3DERR_NOTFOUND);
}

CGLSurface* CGLDevice::RenderTarget(UINT index) const
{
    return AsSurface(m_renderTargets[index]);
}

CGLSurface* CGLDevice::DepthSurface() const
{
    return AsSurface(m_depthStencil);
}

} // namespace Platform::GL
