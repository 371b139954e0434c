// Internals shared by the D3DX texture and surface helpers; not for other folders.
#pragma once

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageFilter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::D3DXLocal {

// Holds one reference and releases it at the end of the scope.
template <class T>
class Ref
{
public:
    Ref() = default;
    ~Ref()
    {
        if (m_p)
            m_p->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For Get.../Create... out parameters; drops what was held.
    T** out()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
        return &m_p;
    }
    // Hands the reference over to the caller.
    T* detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

// A filter word split into "no resampling" or a resampling kind.
struct FilterChoice
{
    bool none = false;
    ImageFilter kind = ImageFilter::Triangle;
};
// whenDefault replaces D3DX_DEFAULT. False for a kind outside 1..5.
bool ParseFilter(DWORD filter, DWORD whenDefault, FilterChoice& out);

// The default filter words of the loaders.
inline constexpr DWORD kDefaultImageFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
inline constexpr DWORD kDefaultMipFilter = D3DX_FILTER_BOX;

// Reads a whole disk file named with Windows habits ("\" and any case).
// D3DXERR_INVALIDDATA with a log line when it is missing or unreadable.
HRESULT ReadDiskFile(LPCSTR path, std::vector<std::uint8_t>& bytes);

// Decodes an image file; D3DXERR_INVALIDDATA with the log line
// "TEXTURE: cannot read <what>: <reader's reason>" on failure.
HRESULT DecodeImage(const void* data, std::size_t size, Image& image, ImageInfo& info, const std::string& what);
// Header only, with the same failure handling.
HRESULT DecodeImageInfo(const void* data, std::size_t size, ImageInfo& info, const std::string& what);
void ToD3DXInfo(const ImageInfo& info, D3DXIMAGE_INFO& out);
// "image in memory (N bytes)", for log lines.
std::string DescribeMemory(std::size_t size);

// Writes one image level into the rectangle (null: whole) of a surface, row
// by row through a lock, or a whole level straight in where the surface
// takes it so (ISurfaceLevelWrite). The level's format must be the surface's.
HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, const ImageLevel& level);
// Reads a whole surface into a one-level image of its own format (a format
// of Platform/Image/PixelFormat.h). A render target that cannot be locked is
// read through GetRenderTargetData. D3DERR_INVALIDCALL (logged) for other formats.
HRESULT ReadSurface(IDirect3DSurface9* surface, Image& out);

// Level 0 of every face as A8R8G8B8 (block formats decoded).
bool TopLevelsToArgb(const Image& source, Image& out, std::string& error);
// Every level of every face as A8R8G8B8.
bool AllLevelsToArgb(const Image& source, Image& out, std::string& error);
// Pixels equal to key become transparent black (key 0: nothing happens).
void ApplyColorKey(Image& argb, D3DCOLOR key);
// Level 0 of every face of an A8R8G8B8 image resampled to width x height;
// with FILTER_NONE the top-left part is kept and the rest is transparent black.
bool Resample(const Image& argb, UINT width, UINT height, const FilterChoice& filter, Image& out,
              std::string& error);
// The rectangle of level 0 of every face (rectangle inside the image).
Image Crop(const Image& source, const RECT& rect);
// Levels first .. first + count - 1 of every face (all present).
Image TakeLevels(const Image& source, UINT first, UINT count);
// The same, moving the levels out of a source that is no longer needed.
Image TakeLevels(Image&& source, UINT first, UINT count);

// True when the rectangle lies inside width x height and is not empty.
bool RectInside(const RECT& r, UINT width, UINT height);

} // namespace Platform::D3DXLocal
