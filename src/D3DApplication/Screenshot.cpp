#include "D3DApplication/Screenshot.h"

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbers end far beyond the 999 that a name of three digits allows: a user
// who keeps that many pictures must not lose the last one to the next shot.
constexpr int kLastScreenshotNumber = 99999;

[[noreturn]] void Fail(const std::string& text)
{
    throw std::runtime_error("Function \"Screenshot\": " + text);
}

// Releases the held interface on every path, exceptions included.
template <class T>
struct Held
{
    T* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

// The size of the image the front buffer of swap chain `chain` holds.
void PictureSize(IDirect3DDevice9* device, UINT adapter, UINT chain, UINT& width, UINT& height)
{
    width = height = 0;
    Held<IDirect3DSwapChain9> swapChain;
    D3DPRESENT_PARAMETERS pp{};
    if (SUCCEEDED(device->GetSwapChain(chain, &swapChain.p)) && SUCCEEDED(swapChain.p->GetPresentParameters(&pp)) &&
        pp.BackBufferWidth && pp.BackBufferHeight) {
        width = pp.BackBufferWidth;
        height = pp.BackBufferHeight;
        return;
    }
    Held<IDirect3D9> d3d;
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(device->GetDirect3D(&d3d.p)) && SUCCEEDED(d3d.p->GetAdapterDisplayMode(adapter, &mode))) {
        width = mode.Width;
        height = mode.Height;
    }
}

} // namespace

std::string MakeScreenshotPath(const char* prefix)
{
    std::string safePrefix = prefix ? prefix : "";
    std::replace(safePrefix.begin(), safePrefix.end(), '/', '_');
    const std::filesystem::path folder = Platform::GetPicturesFolder();
    std::string candidate;
    for (int n = 1; n <= kLastScreenshotNumber; ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " Screenshot %02i.jpg", n);
        candidate = (folder / (safePrefix + suffix)).string();
        // O_EXCL both tests and reserves the name in one step; links count as taken.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return candidate;  // the folder refuses files: the save reports it
    }
    return candidate;
}

HRESULT Screenshot(UINT adapter, bool multihead, IDirect3DDevice9* device, const char* prefix, const char* path,
                   std::string* savedPath)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    if (!path && !prefix)
        throw std::invalid_argument("Function \"Screenshot\": no file name and no prefix given.");
    const std::string file = path ? std::string(path) : MakeScreenshotPath(prefix);
    try {
        const UINT chain = multihead ? adapter : 0;
        UINT width = 0, height = 0;
        PictureSize(device, adapter, chain, width, height);
        // The front-buffer copy goes into system memory, as the device's
        // GetFrontBufferData requires.
        Held<IDirect3DSurface9> surface;
        if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface.p,
                                                       nullptr)))
            Fail("IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
        if (FAILED(device->GetFrontBufferData(chain, surface.p)))
            Fail("IDirect3DDevice8::GetFrontBuffer failed.");
        if (FAILED(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surface.p, nullptr, nullptr)))
            Fail("The file \"" + file + "\" could not be created.");
    } catch (...) {
        if (!path) {
            // Drop the reserved name only while it is still the empty placeholder.
            struct stat st{};
            if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
                unlink(file.c_str());
        }
        throw;
    }
    if (savedPath)
        *savedPath = file;
    return 0;
}
