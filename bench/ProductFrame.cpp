// Claim: the generated town loads and draws at an interactive rate on the
// GL device, at the lowest and the highest graphics quality.
//
// Flow, per quality (each in a child process of its own, so that the peak
// resident size belongs to that quality alone): the offscreen video system
// and a headless GL device, the whole load sequence of the product scene
// (quality step, cube maps, sky, packages, octree, every set-up) timed, then
// frames through the camera selector on a hand-driven clock: a handful of
// cameras, the clock jumped to each camera's switch and then past its fade,
// a run of frames from each. Every frame is waited for (an event query), so
// its time covers the rasteriser's work too, not only the submission.
//
// Prints: load time, resident size before and after it and the device
// memory the engine counts (after the first frame, which fills the pools); the largest visible objects (triangles, passes);
// the first frame apart (it builds programs and uploads buffers); median and
// worst frame time and the submission's share; draws, primitives, Direct3D
// state values changed, texture bindings changed and GL state calls per
// frame; each camera's median, draws and primitives; the overall peak
// resident size. The counters come from the GL device's statistics, which
// it keeps in every build.
//
// The product scene alone, as the application composes it: the scene's other
// parts (people, bats, pond, grass, leaves, shadows, flares) are steps the
// application object fills in and are not drawn here.
//
// Usage: bench_productframe [frames [cameras [quality]]]
//   frames   measured frames per quality (default 120)
//   cameras  selector cameras the frames are spread over (default 6)
//   quality  one graphics quality only, in this process (default: 0 and 4)
// BC_BENCH_TUNING="path=value;..." overrides tuned values after the control
// file is read, e.g. "Glow.Width=512;Glow.Height=512;Glow.BlurSize=512".
#include "ProductScene.h"

#include "Graphics/BufferManager.h"
#include "Graphics/ResourceManager.h"
#include "Platform/Clock.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/Video.h"
#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectNameIterator.h"
#include "Scene/Map.h"
#include "Scene/TexMap.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/Object.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"
#include "support/ManualClock.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr double kFrameSeconds = 1.0 / 30.0;

double PeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The resident size now, from /proc (0 when it cannot be read).
double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double NowMs()
{
    return double(Platform::MonotonicMicroseconds()) / 1000.0;
}

struct FrameCounters
{
    std::uint64_t draws = 0, primitives = 0, stateChanges = 0, textureChanges = 0, stateTouches = 0;
};

FrameCounters ReadCounters(IDirect3DDevice9* device)
{
    Platform::GL::GLDeviceStatistics statistics;
    Platform::GL::GetGLDeviceStatistics(device, statistics);
    return FrameCounters{statistics.draws, statistics.primitives, statistics.stateChanges, statistics.textureChanges,
                         statistics.stateTouches};
}

class CProductFrameBench
{
public:
    bool Start()
    {
        if (!Platform::InitVideo(Platform::VideoDriver::Offscreen)) {
            std::fprintf(stderr, "bench_productframe: no video system\n");
            return false;
        }
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (!m_pD3D || m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                            &m_pDevice) != D3D_OK) {
            std::fprintf(stderr, "bench_productframe: no device\n");
            return false;
        }
        CResourceManager::GetInstance()->SetDevice(m_pDevice);
        m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &m_pDone);
        m_Tuning.LoadControlFile();
        ApplyTuningOverrides();
        return m_pDone != nullptr;
    }

    // BC_BENCH_TUNING="Glow.Width=512;Glow.Height=512" sets tuned values
    // after the control file, to weigh a tuned value's cost.
    void ApplyTuningOverrides()
    {
        const char* text = std::getenv("BC_BENCH_TUNING");
        if (!text)
            return;
        std::string rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            const std::string item = rest.substr(0, end);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
            const std::size_t equals = item.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::fprintf(stderr, "bench_productframe: tuning override \"%s\" is not path=value; ignored\n",
                             item.c_str());
                continue;
            }
            char* after = nullptr;
            const std::string number = item.substr(equals + 1);
            const float value = std::strtof(number.c_str(), &after);
            if (number.empty() || *after != '\0') {
                std::fprintf(stderr, "bench_productframe: tuning override \"%s\" has no number; ignored\n",
                             item.c_str());
                continue;
            }
            m_Tuning.GetValue(item.substr(0, equals)) = value;
            std::printf("  tuned %s = %g\n", item.substr(0, equals).c_str(), double(value));
        }
    }

    void Stop()
    {
        // The scene's drawing leaves its camera in process-wide places.
        Object::SetBillboardCamera(nullptr);
        EnvironmentMap::SetCamera(nullptr);
        ProjectionMap::SetCamera(nullptr);
        MaxNoiseModifier::SetCamera(nullptr);
        m_pScene.reset();
        m_pProduct.reset();
        EnvironmentCubeRegistry::Clear();
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        if (m_pDone)
            m_pDone->Release();
        CResourceManager::GetInstance()->NotifyDeviceLost();
        CResourceManager::GetInstance()->SetDevice(nullptr);
        if (m_pDevice)
            m_pDevice->Release();
        if (m_pD3D)
            m_pD3D->Release();
    }

    double Compose(int quality)
    {
        std::srand(1);  // the selector's picks repeat from run to run
        m_Settings.Get("GraphicsQuality") = NodeValue::FromInt(quality);
        const double start = NowMs();
        m_pScene = std::make_unique<Scene>(m_pDevice);
        m_pProduct = std::make_unique<CProductScene>(&m_Clock);
        ProductSceneHost& host = m_pProduct->GetHost();
        host.m_pMainScene = m_pScene.get();
        host.m_pTuning = &m_Tuning;
        host.m_pDevice = m_pDevice;
        host.m_pSettings = &m_Settings;
        host.m_pFadeLevel = &m_fFade;
        host.m_pProgressTotal = &m_ProgressTotal;
        host.m_fCameraAspect = float(kWidth) / float(kHeight);
        m_pProduct->ComposeScene();
        return NowMs() - start;
    }

    // One frame as the shell draws it, waited for. submitMs: until Present
    // returned.
    double Frame(double& submitMs)
    {
        const double start = NowMs();
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_pDevice->BeginScene();
        m_pProduct->DrawFrame();
        m_pDevice->EndScene();
        m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        submitMs = NowMs() - start;
        m_pDone->Issue(D3DISSUE_END);
        while (m_pDone->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
        m_Clock.m_Time += kFrameSeconds;
        return NowMs() - start;
    }

    // The glow alone over the last frame, waited for; 0 when the load set
    // no glow up. Tells the glow's share of a frame at the highest quality.
    double GlowOnly(FrameCounters& used)
    {
        if (!m_pProduct->GetGlow().IsInitialised())
            return 0.0;
        const FrameCounters before = ReadCounters(m_pDevice);
        const double start = NowMs();
        m_pDevice->BeginScene();
        m_pProduct->RenderGlow();
        m_pDevice->EndScene();
        m_pDone->Issue(D3DISSUE_END);
        while (m_pDone->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
        const double ms = NowMs() - start;
        const FrameCounters after = ReadCounters(m_pDevice);
        used.draws = after.draws - before.draws;
        used.primitives = after.primitives - before.primitives;
        return ms;
    }

    // Moves the clock to the current camera's switch, so that the next
    // frame takes the selector's next camera.
    void ToNextCamera()
    {
        CCameraSelector& selector = m_pProduct->GetCameraSelector();
        const double left = double(selector.GetDuration()) - selector.GetClock().GetTime();
        if (left > 0.0)
            m_Clock.m_Time += left + 0.001;
    }

    // Past the fade-in of the camera just taken, where its path is moving.
    void PastTheFade()
    {
        m_Clock.m_Time += double(m_pProduct->GetCameraSelector().GetBlackTime()) + 0.5;
    }

    std::string CurrentCameraName()
    {
        Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
        return camera ? camera->GetName() : std::string("(none)");
    }

    IDirect3DDevice9* Device() const { return m_pDevice; }

    // The visible geometry objects with the most triangles: what every
    // camera that sees them pays for, culled or not.
    void PrintLargestObjects(std::size_t count)
    {
        struct Entry
        {
            std::string name;
            UINT faces = 0;
            bool culled = true;
            int passes = 0;  // the most passes of one of its meshes
        };
        std::vector<Entry> entries;
        UINT total = 0;
        for (GeomObjectNameIterator it(m_pScene->QueryObjects(".*")); !it.IsEnd(); it.Next()) {
            GeomObject* object = it.GetGeomObject();
            if (!object || !object->IsVisible())
                continue;
            Entry entry{it.GetName(), 0, true, 0};
            for (unsigned m = 0; m < object->GetNumMeshes(); ++m)
                if (Mesh* mesh = object->GetMesh(m)) {
                    entry.faces += mesh->GetFaceCount();
                    entry.culled = entry.culled && mesh->IsCullingEnabled();
                    if (IMeshMaterial* material = mesh->GetMaterial())
                        entry.passes = std::max(entry.passes, material->GetPassCount());
                }
            total += entry.faces;
            entries.push_back(entry);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.faces > b.faces; });
        std::printf("  %zu visible objects, %u triangles; the largest:", entries.size(), total);
        for (std::size_t i = 0; i < std::min(count, entries.size()); ++i)
            std::printf(" %s %u (%d pass%s%s)", entries[i].name.c_str(), entries[i].faces, entries[i].passes,
                        entries[i].passes == 1 ? "" : "es", entries[i].culled ? "" : ", never culled");
        std::printf("\n");
    }

private:
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DQuery9* m_pDone = nullptr;
    TestSupport::CManualClock m_Clock;
    TuningControl m_Tuning;
    Node m_Settings;
    float m_fFade = 1.0f;
    unsigned m_ProgressTotal = 0;
    std::unique_ptr<Scene> m_pScene;
    std::unique_ptr<CProductScene> m_pProduct;
};

struct DeviceMemory
{
    double total = 0, vertices = 0, indices = 0, loaded = 0, created = 0;
};

DeviceMemory ReadDeviceMemory()
{
    const CResourceManager* cache = CResourceManager::GetInstance();
    constexpr double kMiB = 1024.0 * 1024.0;
    return DeviceMemory{cache->GetTotalMemory() / kMiB, cache->GetVertexBufferMemory() / kMiB,
                        cache->GetIndexBufferMemory() / kMiB, cache->GetLoadedTextureMemory() / kMiB,
                        cache->GetCreatedTextureMemory() / kMiB};
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

int RunQuality(int quality, int frames, int cameras)
{
    CProductFrameBench bench;
    if (!bench.Start()) {
        bench.Stop();
        return 1;
    }
    const double startResident = ResidentMiB();
    const double loadMs = bench.Compose(quality);
    const double loadPeak = PeakResidentMiB();
    const double loadResident = ResidentMiB();

    // The first frame from the first camera, apart: it builds programs and
    // fills the buffer pools.
    bench.PastTheFade();
    double submitMs = 0.0;
    const double firstMs = bench.Frame(submitMs);
    // The pools make their device buffers on the first draw, so the memory
    // is read after it.
    const DeviceMemory memory = ReadDeviceMemory();

    const int perCamera = std::max(1, frames / cameras);
    std::vector<double> frameMs, submits;
    std::vector<std::string> seen;
    // Per camera: frames, draws and primitives, and the median frame time.
    struct CameraRun
    {
        std::string name;
        std::vector<double> ms;
        std::uint64_t draws = 0, primitives = 0;
    };
    std::vector<CameraRun> runs;
    std::string worstCamera;
    double worst = 0.0;
    bool worstAtSwitch = false;
    auto measure = [&](bool atSwitch) {
        const double ms = bench.Frame(submitMs);
        frameMs.push_back(ms);
        submits.push_back(submitMs);
        if (ms > worst) {
            worst = ms;
            worstCamera = bench.CurrentCameraName();
            worstAtSwitch = atSwitch;
        }
    };
    const FrameCounters before = ReadCounters(bench.Device());
    for (int c = 0; c < cameras; ++c) {
        int count = perCamera;
        if (c > 0) {
            // The switch frame is measured too: from it the new camera's
            // path runs.
            bench.ToNextCamera();
            measure(true);
            bench.PastTheFade();
            --count;
        }
        seen.push_back(bench.CurrentCameraName());
        CameraRun run{seen.back(), {}, 0, 0};
        const FrameCounters start = ReadCounters(bench.Device());
        for (int f = 0; f < count; ++f) {
            measure(false);
            run.ms.push_back(frameMs.back());
        }
        const FrameCounters end = ReadCounters(bench.Device());
        run.draws = end.draws - start.draws;
        run.primitives = end.primitives - start.primitives;
        runs.push_back(std::move(run));
    }
    const FrameCounters after = ReadCounters(bench.Device());
    std::vector<double> glowMs;
    FrameCounters glowUsed;
    for (int g = 0; g < 10; ++g)
        if (const double ms = bench.GlowOnly(glowUsed); ms > 0.0)
            glowMs.push_back(ms);
    const double n = double(std::max<std::size_t>(1, frameMs.size()));

    std::printf("quality %d: load %.0f ms, peak resident %.0f MiB after the load (%.0f MiB resident then, %.0f MiB before "
                "it)\n",
                quality, loadMs, loadPeak, loadResident, startResident);
    std::printf("  device memory counted by the engine after the first frame: %.0f MiB (vertex buffers %.0f, index buffers %.0f, loaded "
                "textures %.0f, created textures %.0f)\n",
                memory.total, memory.vertices, memory.indices, memory.loaded, memory.created);
    bench.PrintLargestObjects(6);
    std::printf("  first frame %.1f ms (programs built, buffers uploaded)\n", firstMs);
    std::printf("  %zu frames at %ux%u from %d cameras:", frameMs.size(), kWidth, kHeight, cameras);
    for (const std::string& name : seen)
        std::printf(" %s", name.c_str());
    std::printf("\n  frame median %.1f ms, worst %.1f ms (%s%s), submission median %.1f ms\n", Median(frameMs), worst,
                worstCamera.c_str(), worstAtSwitch ? ", its first frame" : "", Median(submits));
    std::printf("  per frame: %.0f draws, %.0f primitives, %.0f state values changed, %.0f texture bindings "
                "changed, %.0f GL state calls\n",
                double(after.draws - before.draws) / n, double(after.primitives - before.primitives) / n,
                double(after.stateChanges - before.stateChanges) / n,
                double(after.textureChanges - before.textureChanges) / n,
                double(after.stateTouches - before.stateTouches) / n);
    if (!glowMs.empty())
        std::printf("  the glow alone over the last frame: median %.1f ms, %llu draws, %llu primitives\n",
                    Median(glowMs), static_cast<unsigned long long>(glowUsed.draws),
                    static_cast<unsigned long long>(glowUsed.primitives));
    for (const CameraRun& run : runs) {
        const double frames = double(std::max<std::size_t>(1, run.ms.size()));
        std::printf("    %-14s median %.1f ms, %.0f draws, %.0f primitives a frame\n", run.name.c_str(), Median(run.ms),
                    double(run.draws) / frames, double(run.primitives) / frames);
    }
    std::printf("  peak resident %.0f MiB (%.0f MiB resident after the frames)\n", PeakResidentMiB(), ResidentMiB());
    std::fflush(stdout);
    bench.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const int cameras = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    if (argc > 3)
        return RunQuality(std::atoi(argv[3]), frames, cameras);

    int status = 0;
    for (int quality : {0, CProductScene::kMaxGraphicsQuality}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("bench_productframe: fork");
            return 1;
        }
        if (child == 0)
            _exit(RunQuality(quality, frames, cameras));
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    return status;
}
