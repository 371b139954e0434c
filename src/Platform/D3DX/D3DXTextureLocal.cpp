#include "Platform/D3DX/D3DXTextureLocal.h"

#include "Platform/D3D9/SurfaceLevelWrite.h"
#include "Platform/FilePath.h"
#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::D3DXLocal {

namespace {

// Image files larger than this are refused before reading: no texture the
// device can hold comes from a bigger file, and a bad path (a device node, a
// huge log) must not exhaust memory.
constexpr std::uint64_t kMaxImageFileBytes = 1ull << 30;

} // namespace

bool ParseFilter(DWORD filter, DWORD whenDefault, FilterChoice& out)
{
    if (filter == D3DX_DEFAULT)
        filter = whenDefault;
    switch (filter & 0xFF) {
    case D3DX_FILTER_NONE: out = {true, ImageFilter::Point}; return true;
    // The image filter kinds carry the documented filter numbers.
    case D3DX_FILTER_POINT:
    case D3DX_FILTER_LINEAR:
    case D3DX_FILTER_TRIANGLE:
    case D3DX_FILTER_BOX: out = {false, ImageFilter(filter & 0xFF)}; return true;
    default: return false;
    }
}

HRESULT ReadDiskFile(LPCSTR path, std::vector<std::uint8_t>& bytes)
{
    const std::string resolved = ResolvePathNoCase(path);
    if (resolved.empty()) {
        LogMessage("TEXTURE: cannot open \"%s\": no such file\n", path);
        return D3DXERR_INVALIDDATA;
    }
    const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogMessage("TEXTURE: cannot open \"%s\": %s\n", path, std::strerror(errno));
        return D3DXERR_INVALIDDATA;
    }
    struct stat st{};
    HRESULT hr = D3D_OK;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LogMessage("TEXTURE: cannot read \"%s\": not a regular file\n", path);
        hr = D3DXERR_INVALIDDATA;
    } else if (std::uint64_t(st.st_size) > kMaxImageFileBytes) {
        LogMessage("TEXTURE: cannot read \"%s\": file too large\n", path);
        hr = D3DXERR_INVALIDDATA;
    } else {
        bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        // A file that shrank while being read is read as far as it goes; the
        // image reader then reports what is missing.
        bytes.resize(done);
    }
    close(fd);
    return hr;
}

HRESULT DecodeImage(const void* data, std::size_t size, Image& image, ImageInfo& info, const std::string& what)
{
    std::string error;
    if (!ReadImage(data, size, image, &info, error)) {
        LogMessage("TEXTURE: cannot read %s: %s\n", what.c_str(), error.c_str());
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

HRESULT DecodeImageInfo(const void* data, std::size_t size, ImageInfo& info, const std::string& what)
{
    std::string error;
    if (!ReadImageInfo(data, size, info, error)) {
        LogMessage("TEXTURE: cannot read %s: %s\n", what.c_str(), error.c_str());
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

void ToD3DXInfo(const ImageInfo& info, D3DXIMAGE_INFO& out)
{
    out.Width = info.width;
    out.Height = info.height;
    out.Depth = info.depth;
    out.MipLevels = info.mipLevels;
    out.Format = info.format;
    out.ResourceType = D3DRESOURCETYPE(info.resourceType);
    out.ImageFileFormat = D3DXIMAGE_FILEFORMAT(info.fileFormat);
}

std::string DescribeMemory(std::size_t size)
{
    return "image in memory (" + std::to_string(size) + " bytes)";
}

bool RectInside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

HRESULT WriteSurface(IDirect3DSurface9* surface, const RECT* rect, const ImageLevel& level)
{
    if (auto* direct = dynamic_cast<ISurfaceLevelWrite*>(surface); direct && !rect && direct->WriteWholeLevel(level))
        return D3D_OK;
    D3DLOCKED_RECT locked{};
    if (HRESULT hr = surface->LockRect(&locked, rect, 0); FAILED(hr))
        return hr;
    // The device may pad its rows; copy row by row at its pitch.
    const std::size_t rowBytes = std::min<std::size_t>(level.pitch, std::size_t(std::max(locked.Pitch, 0)));
    auto* dest = static_cast<std::uint8_t*>(locked.pBits);
    for (UINT row = 0; row < level.rows; ++row)
        std::memcpy(dest + std::size_t(row) * locked.Pitch, level.Row(row), rowBytes);
    return surface->UnlockRect();
}

HRESULT ReadSurface(IDirect3DSurface9* surface, Image& out)
{
    D3DSURFACE_DESC desc{};
    if (HRESULT hr = surface->GetDesc(&desc); FAILED(hr))
        return hr;
    if (!IsKnownPixelFormat(desc.Format) || desc.Width == 0 || desc.Height == 0 ||
        desc.Width > kMaxImageDimension || desc.Height > kMaxImageDimension) {
        LogMessage("TEXTURE: cannot read a surface in format %u\n", unsigned(desc.Format));
        return D3DERR_INVALIDCALL;
    }
    IDirect3DSurface9* source = surface;
    Ref<IDirect3DSurface9> copy;
    D3DLOCKED_RECT locked{};
    HRESULT hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr) && (desc.Usage & D3DUSAGE_RENDERTARGET)) {
        // Render targets live on the device; bring a copy into system memory.
        Ref<IDirect3DDevice9> device;
        if (FAILED(hr = surface->GetDevice(device.out())) ||
            FAILED(hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            copy.out(), nullptr)) ||
            FAILED(hr = device->GetRenderTargetData(surface, copy.get())))
            return hr;
        source = copy.get();
        hr = source->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    }
    if (FAILED(hr))
        return hr;
    Image image = Image::Create(desc.Format, desc.Width, desc.Height);
    ImageLevel& level = image.Level(0, 0);
    const std::size_t rowBytes = std::min<std::size_t>(level.pitch, std::size_t(std::max(locked.Pitch, 0)));
    const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
    for (UINT row = 0; row < level.rows; ++row)
        std::memcpy(level.Row(row), bits + std::size_t(row) * locked.Pitch, rowBytes);
    source->UnlockRect();
    out = std::move(image);
    return D3D_OK;
}

bool TopLevelsToArgb(const Image& source, Image& out, std::string& error)
{
    if (source.mipLevels == 1)
        return ConvertImage(source, D3DFMT_A8R8G8B8, out, error);
    return ConvertImage(TakeLevels(source, 0, 1), D3DFMT_A8R8G8B8, out, error);
}

bool AllLevelsToArgb(const Image& source, Image& out, std::string& error)
{
    return ConvertImage(source, D3DFMT_A8R8G8B8, out, error);
}

void ApplyColorKey(Image& argb, D3DCOLOR key)
{
    if (key == 0)
        return;
    for (ImageLevel& level : argb.levels)
        for (std::size_t i = 0; i + 4 <= level.bytes.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, level.bytes.data() + i, 4);
            if (v == key)
                std::memset(level.bytes.data() + i, 0, 4);
        }
}

Image Crop(const Image& source, const RECT& rect)
{
    const UINT width = UINT(rect.right - rect.left), height = UINT(rect.bottom - rect.top);
    Image result = Image::Create(source.format, width, height, 1, source.faces);
    const UINT bpp = BytesPerPixel(source.format);
    for (UINT f = 0; f < source.faces; ++f) {
        const ImageLevel& in = source.Level(f, 0);
        ImageLevel& dst = result.Level(f, 0);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(dst.Row(y), in.Row(UINT(rect.top) + y) + std::size_t(rect.left) * bpp,
                        std::size_t(width) * bpp);
    }
    return result;
}

bool Resample(const Image& argb, UINT width, UINT height, const FilterChoice& filter, Image& out, std::string& error)
{
    if (argb.width == width && argb.height == height) {
        out = TakeLevels(argb, 0, 1);
        return true;
    }
    if (!filter.none)
        return ResizeImage(argb, width, height, filter.kind, out, error);
    Image result = Image::Create(argb.format, width, height, 1, argb.faces);
    const RECT overlap{0, 0, LONG(std::min(width, argb.width)), LONG(std::min(height, argb.height))};
    const Image kept = Crop(argb, overlap);
    const UINT bpp = BytesPerPixel(argb.format);
    for (UINT f = 0; f < argb.faces; ++f)
        for (UINT y = 0; y < kept.height; ++y)
            std::memcpy(result.Level(f, 0).Row(y), kept.Level(f, 0).Row(y), std::size_t(kept.width) * bpp);
    out = std::move(result);
    return true;
}

namespace {

// The levels first..first+count-1 of every face; moved out of a source that is
// used up, copied from one that is kept.
template <class Source>
Image TakeLevelsOf(Source&& source, UINT first, UINT count)
{
    constexpr bool kMove = !std::is_lvalue_reference_v<Source>;
    Image result;
    result.format = source.format;
    result.width = MipDimension(source.width, first);
    result.height = MipDimension(source.height, first);
    result.mipLevels = count;
    result.faces = source.faces;
    for (UINT f = 0; f < source.faces; ++f)
        for (UINT l = 0; l < count; ++l) {
            if constexpr (kMove)
                result.levels.push_back(std::move(source.Level(f, first + l)));
            else
                result.levels.push_back(source.Level(f, first + l));
        }
    return result;
}

} // namespace

Image TakeLevels(const Image& source, UINT first, UINT count)
{
    return TakeLevelsOf(source, first, count);
}

Image TakeLevels(Image&& source, UINT first, UINT count)
{
    return TakeLevelsOf(std::move(source), first, count);
}

} // namespace Platform::D3DXLocal
