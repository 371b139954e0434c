// Claim: the complete frame of the shipped program reaches a screensaver's
// frame rate on the CPU renderer, in bounded memory, against a reference
// scene measured in the same run on the same cores.
//
// Flow, per graphics quality (each in a child process of its own, so the
// peak resident size belongs to that quality alone): the program's own
// application object started headless (HeadlessProduct.h: settings, window,
// device, loading screen, the whole scene load), timed to the end of its
// first scene frame, with an empty cache folder (the first start on a
// machine: the renderer compiles every shader variant it meets); then one unmeasured pass over the chosen selector
// cameras (what a view draws for the first time, programs generated and
// buffers filled, belongs to the start rather than the steady frame); then,
// from each camera, the switch frame (reported apart) and a run of frames past
// the camera's fade on the hand-driven clock (one frame = 1/30 s of scene
// time). Every frame is the program's whole frame
// (scene step with units, bats, pond passes, grass, leaves, shadows, glow,
// flares, the fade and the overlays, then Present), waited for with an event
// query so its time covers the rasteriser too. After each quality, glmark2's
// "refract" scene runs at the same size on the same cores in a private Xvfb,
// and the ratio of the two median frames is printed. Then the program starts
// once more, in a new process, with the cache folder the first start left
// (its other folders private again), as every later start of a screensaver
// finds the user's ~/.cache: timed to its first scene frame and ended. The
// load target is judged on that later start; the first start's load is
// printed beside it.
//
// Prints per quality: load time to the first scene frame, first and later
// start; frame median, 95th
// percentile and worst; the switch frames; the shares of the submission
// (until Present is called), of Present and of the wait for the rasteriser;
// the process's CPU time a frame;
// draws, primitives, state values and texture bindings changed, render-target
// switches and GL state calls per frame; the same per camera; the glow alone
// over the last frame; peak resident size; then the targets met or not.
//
// Usage: bench_productframe [options]
//   --quality N        one quality (repeatable; default 0 and 4)
//   --frames N         measured frames per camera after its switch (default 30)
//   --camera NAME      a selector camera (repeatable; default --camera-count of them)
//   --camera-count N   cameras spread evenly over the selector's name order (default 4)
//   --size WxH         frame size (default 1280x720)
//   --cores LIST       run on these cores only, e.g. 0,1 or 0-3 (as taskset -c); the
//                      renderer's threads follow (LP_NUM_THREADS unless set)
//   --refract-seconds N  the reference scene's run (default 10; 0 leaves it out)
//   --phases N         after the measurement, N more frames per camera timed by
//                      the frame's named phases (debug markers): the renderer is
//                      waited for at every marker, so these frames run slower
//                      than the measured ones; per phase the median ms, draws,
//                      primitives and render-target switches a frame
// BC_BENCH_TUNING="path=value;..." sets tuned values before the load, e.g.
// "Glow.Width=512;Glow.Height=512;Glow.BlurSize=512".
#include "BenchTiming.h"
#include "HeadlessProduct.h"
#include "Thornbury.h"

#include "Platform/GL/GLDevice.h"
#include "Platform/D3D9/D3D9PerfScope.h"
#include "Platform/HeapPages.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using BenchTiming::PeakResidentMiB;

struct Options
{
    std::vector<int> qualities;
    int frames = 30;
    std::vector<std::string> cameras;
    int cameraCount = 4;
    unsigned width = 1280, height = 720;
    std::string cores;  // empty: every core
    int refractSeconds = 10;
    int phaseFrames = 0;
    std::vector<std::pair<std::string, float>> tuning;
};

// What a quality's child hands back to the summary.
struct QualityResult
{
    int quality = 0;
    double loadMs = 0, firstFrameMs = 0, loadThreadCpuMs = 0, medianMs = 0, p95Ms = 0, peakMiB = 0;
    bool ok = false;
};

// Which start of the program a child measures.
enum class StartKind
{
    First,  // empty cache folder; the whole measurement follows the load
    Later,  // the cache folder the first start left; the load alone
};

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process (every renderer thread), or of the
// calling thread alone, ms.
double CpuMs(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const std::size_t rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

Platform::GL::GLDeviceStatistics ReadCounters(IDirect3DDevice9* device)
{
    Platform::GL::GLDeviceStatistics statistics;
    Platform::GL::GetGLDeviceStatistics(device, statistics);
    return statistics;
}

// Times the frame's named phases: at every marker the renderer is waited for,
// so a phase's time covers its rasterising too. Nested phases are named by
// their path ("Pond/Reflection"). Chains to the sink it replaced.
class PhaseTimer : public ID3DPerfEventSink
{
public:
    struct Totals
    {
        double ms = 0;
        unsigned long long draws = 0, primitives = 0, targetSwitches = 0;
    };

    explicit PhaseTimer(IDirect3DDevice9* device) : m_pDevice(device), m_pNext(D3DPERF_GetEventSink())
    {
        device->CreateQuery(D3DQUERYTYPE_EVENT, &m_pDone);
        D3DPERF_SetEventSink(this);
    }
    ~PhaseTimer() override
    {
        D3DPERF_SetEventSink(m_pNext);
        if (m_pDone)
            m_pDone->Release();
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

    void BeginEvent(D3DCOLOR color, const char* name) override
    {
        Wait();
        const std::string path = m_Open.empty() ? std::string(name) : m_Open.back().path + "/" + name;
        m_Open.push_back({path, NowMs(), ReadCounters(m_pDevice)});
        if (m_pNext)
            m_pNext->BeginEvent(color, name);
    }
    void EndEvent() override
    {
        if (m_pNext)
            m_pNext->EndEvent();
        if (m_Open.empty())
            return;
        Wait();
        const Open open = m_Open.back();
        m_Open.pop_back();
        const Platform::GL::GLDeviceStatistics now = ReadCounters(m_pDevice);
        Totals& totals = m_Frame[open.path];
        totals.ms += NowMs() - open.startMs;
        totals.draws += now.draws - open.start.draws;
        totals.primitives += now.primitives - open.start.primitives;
        totals.targetSwitches += now.targetSwitches - open.start.targetSwitches;
    }

    // Drops what the frame so far has timed.
    void Discard() { m_Frame.clear(); }

    // Closes a frame: its phases join the run's.
    void EndFrame()
    {
        for (const auto& [path, totals] : m_Frame) {
            if (std::find(m_Order.begin(), m_Order.end(), path) == m_Order.end())
                m_Order.push_back(path);
            m_Frames[path].push_back(totals);
        }
        m_Frame.clear();
        ++m_FrameCount;
    }

    void Print() const
    {
        std::printf("  phases over %d frames (renderer waited for at every marker), median a frame:\n",
                    m_FrameCount);
        for (const std::string& path : m_Order) {
            const std::vector<Totals>& frames = m_Frames.at(path);
            std::vector<double> ms;
            Totals sum;
            for (const Totals& t : frames) {
                ms.push_back(t.ms);
                sum.draws += t.draws;
                sum.primitives += t.primitives;
                sum.targetSwitches += t.targetSwitches;
            }
            const double n = double(std::max(m_FrameCount, 1));
            std::printf("    %-34s %7.1f ms  %6.0f draws  %8.0f primitives  %4.1f target switches\n",
                        path.c_str(), Median(ms), double(sum.draws) / n, double(sum.primitives) / n,
                        double(sum.targetSwitches) / n);
        }
    }

private:
    struct Open
    {
        std::string path;
        double startMs;
        Platform::GL::GLDeviceStatistics start;
    };

    void Wait()
    {
        if (!m_pDone)
            return;
        m_pDone->Issue(D3DISSUE_END);
        while (m_pDone->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
        }
    }

    IDirect3DDevice9* m_pDevice;
    ID3DPerfEventSink* m_pNext;
    IDirect3DQuery9* m_pDone = nullptr;
    std::vector<Open> m_Open;
    std::map<std::string, Totals> m_Frame;
    std::map<std::string, std::vector<Totals>> m_Frames;
    std::vector<std::string> m_Order;
    int m_FrameCount = 0;
};

// "0,1" or "0-3,6": the cores; nullopt when malformed.
// Bytes in the files under a folder (0 when it cannot be read).
std::uintmax_t FolderBytes(const std::filesystem::path& folder)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            bytes += it->file_size(error);
    return bytes;
}

std::optional<cpu_set_t> ParseCores(const std::string& text)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t dash = item.find('-');
        char* after = nullptr;
        const long first = std::strtol(item.c_str(), &after, 10);
        long last = first;
        // The first number must end the item, or end at its dash.
        const char* firstEnd = dash == std::string::npos ? item.c_str() + item.size() : item.c_str() + dash;
        if (item.empty() || after == item.c_str() || after != firstEnd)
            return std::nullopt;
        if (dash != std::string::npos) {
            const char* from = item.c_str() + dash + 1;
            last = std::strtol(from, &after, 10);
            if (after == from || *after != '\0')
                return std::nullopt;
        }
        if (first < 0 || last < first || last >= CPU_SETSIZE)
            return std::nullopt;
        for (long c = first; c <= last; ++c)
            CPU_SET(int(c), &set);
        start = end + 1;
    }
    return set;
}

constexpr const char* kUsage =
    "Usage: bench_productframe [options]\n"
    "  --quality N          one graphics quality, 0..4 (repeatable; default 0 and 4)\n"
    "  --frames N           measured frames per camera after its switch (default 30)\n"
    "  --camera NAME        a selector camera (repeatable; default --camera-count of them)\n"
    "  --camera-count N     cameras spread evenly over the selector's name order (default 4)\n"
    "  --size WxH           frame size (default 1280x720)\n"
    "  --cores LIST         run on these cores only, e.g. 0,1 or 0-3 (as taskset -c)\n"
    "  --refract-seconds N  glmark2 refract's run (default 10; 0 leaves it out)\n"
    "  --phases N           N more frames per camera timed by the frame's named phases\n"
    "BC_BENCH_TUNING=\"path=value;...\" sets tuned values before the load.\n";

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_productframe: %s needs a value\n", option.c_str());
            return false;
        }
        const std::string value = argv[++i];
        char* after = nullptr;
        const long number = std::strtol(value.c_str(), &after, 10);
        const bool isNumber = !value.empty() && *after == '\0';
        if (option == "--quality" && isNumber && number >= 0 && number <= 4)
            options.qualities.push_back(int(number));
        else if (option == "--frames" && isNumber && number >= 1 && number <= 100000)
            options.frames = int(number);
        else if (option == "--camera")
            options.cameras.push_back(value);
        else if (option == "--camera-count" && isNumber && number >= 1 && number <= 1000)
            options.cameraCount = int(number);
        else if (option == "--phases" && isNumber && number >= 0 && number <= 1000)
            options.phaseFrames = int(number);
        else if (option == "--refract-seconds" && isNumber && number >= 0 && number <= 3600)
            options.refractSeconds = int(number);
        else if (option == "--cores" && ParseCores(value))
            options.cores = value;
        else if (option == "--size" && std::sscanf(value.c_str(), "%ux%u", &options.width, &options.height) == 2 &&
                 options.width >= 16 && options.height >= 16 && options.width <= 8192 && options.height <= 8192)
            continue;
        else {
            std::fprintf(stderr, "bench_productframe: bad option %s %s\n%s", option.c_str(), value.c_str(), kUsage);
            return false;
        }
    }
    if (options.qualities.empty())
        options.qualities = {0, CProductScene::kMaxGraphicsQuality};
    return true;
}

void ReadTuningOverrides(Options& options)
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
        char* after = nullptr;
        const std::string number = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        const float value = std::strtof(number.c_str(), &after);
        if (equals == 0 || number.empty() || *after != '\0') {
            std::fprintf(stderr, "bench_productframe: tuning override \"%s\" is not path=number; ignored\n",
                         item.c_str());
            continue;
        }
        options.tuning.emplace_back(item.substr(0, equals), value);
        std::printf("  tuned %s = %g\n", item.substr(0, equals).c_str(), double(value));
    }
}

// The cameras to measure: the named ones, or `count` spread evenly over the
// selector's cameras in name order.
std::vector<std::string> ChooseCameras(const std::vector<std::string>& all, const Options& options)
{
    if (!options.cameras.empty())
        return options.cameras;
    std::vector<std::string> chosen;
    const std::size_t count = std::min<std::size_t>(std::size_t(options.cameraCount), all.size());
    for (std::size_t i = 0; i < count; ++i)
        chosen.push_back(all[i * all.size() / count]);
    return chosen;
}

QualityResult RunQuality(int quality, const Options& options, const std::filesystem::path& cacheFolder,
                         StartKind kind)
{
    QualityResult result;
    result.quality = quality;
    const double start = NowMs();
    HeadlessProductOptions headless;
    headless.quality = quality;
    headless.width = options.width;
    headless.height = options.height;
    headless.tuning = options.tuning;
    headless.cacheFolder = cacheFolder;
    CHeadlessProduct product(headless);
    std::string error;
    if (!product.Start(error)) {
        std::fprintf(stderr, "bench_productframe: quality %d: %s\n", quality, error.c_str());
        return result;
    }
    const double firstMs = product.Frame();
    result.loadMs = NowMs() - start;
    result.firstFrameMs = firstMs;
    // The load's own thread's processor time, beside the wall clock: time
    // spent waiting (for the renderer's threads, or for a processor on a
    // shared machine) is not in it.
    result.loadThreadCpuMs = CpuMs(RUSAGE_THREAD);
    if (kind == StartKind::Later) {
        result.peakMiB = PeakResidentMiB();
        result.ok = true;
        std::printf("  later start (the shader cache the first start left, %.1f MiB): load to the first scene frame "
                    "%.0f ms (that frame %.0f ms), main thread's CPU time %.0f ms\n",
                    double(FolderBytes(cacheFolder)) / (1024.0 * 1024.0), result.loadMs, firstMs,
                    result.loadThreadCpuMs);
        std::fflush(stdout);
        return result;
    }

    const std::vector<std::string> all = product.SelectorCameras();
    const std::vector<std::string> cameras = ChooseCameras(all, options);
    IDirect3DDevice9* device = product.Device();
    for (const std::string& name : cameras)
        if (std::find(all.begin(), all.end(), name) == all.end()) {
            std::fprintf(stderr, "bench_productframe: no selector camera is named \"%s\"\n", name.c_str());
            return result;
        }

    // One pass over the cameras first: what a view draws for the first time
    // (programs generated, buffers filled) is the load's cost, not the
    // frame's; the switch frames of the measured pass are reported apart.
    const double warmStart = NowMs();
    for (const std::string& name : cameras) {
        product.ShowCamera(name);
        product.Frame();
        product.Frame();
    }
    const double warmMs = NowMs() - warmStart;

    struct CameraRun
    {
        std::string name;
        double switchMs = 0;
        std::vector<double> ms;
        double draws = 0, primitives = 0;
    };
    std::vector<CameraRun> runs;
    std::vector<double> frames, switches;
    double submitted = 0, presented = 0, total = 0, cpuMs = 0;
    Platform::GL::GLDeviceStatistics sum{};
    for (const std::string& name : cameras) {
        CameraRun run{name, 0.0, {}, 0, 0};
        product.ShowCamera(name, &run.switchMs);
        switches.push_back(run.switchMs);
        const Platform::GL::GLDeviceStatistics first = ReadCounters(device);
        const double cpuStart = CpuMs();
        for (int f = 0; f < options.frames; ++f) {
            double submitMs = 0.0, presentMs = 0.0;
            run.ms.push_back(product.Frame(&submitMs, &presentMs));
            frames.push_back(run.ms.back());
            submitted += submitMs;
            presented += presentMs;
            total += run.ms.back();
        }
        cpuMs += CpuMs() - cpuStart;
        const Platform::GL::GLDeviceStatistics last = ReadCounters(device);
        sum.draws += last.draws - first.draws;
        sum.primitives += last.primitives - first.primitives;
        sum.stateChanges += last.stateChanges - first.stateChanges;
        sum.textureChanges += last.textureChanges - first.textureChanges;
        sum.targetSwitches += last.targetSwitches - first.targetSwitches;
        sum.stateTouches += last.stateTouches - first.stateTouches;
        run.draws = double(last.draws - first.draws) / options.frames;
        run.primitives = double(last.primitives - first.primitives) / options.frames;
        runs.push_back(std::move(run));
    }
    const double n = double(std::max<std::size_t>(1, frames.size()));

    // The glow alone over the last frame: its share of the highest quality.
    std::vector<double> glowMs;
    Platform::GL::GLDeviceStatistics glowBefore{}, glowAfter{};
    CThornbury& app = product.App();
    if (app.GetGlow().IsInitialised()) {
        IDirect3DQuery9* done = nullptr;
        device->CreateQuery(D3DQUERYTYPE_EVENT, &done);
        for (int g = 0; g < 10 && done; ++g) {
            glowBefore = ReadCounters(device);
            const double t = NowMs();
            device->BeginScene();
            app.RenderGlow();
            device->EndScene();
            done->Issue(D3DISSUE_END);
            while (done->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
            }
            glowMs.push_back(NowMs() - t);
            glowAfter = ReadCounters(device);
        }
        if (done)
            done->Release();
    }

    result.medianMs = Median(frames);
    result.p95Ms = Percentile(frames, 0.95);
    result.peakMiB = PeakResidentMiB();
    result.ok = true;

    std::printf("quality %d at %ux%u: first start (empty shader cache): load to the first scene frame %.0f ms (that "
                "frame %.0f ms), main thread's CPU time %.0f ms; first pass over the cameras %.0f ms\n",
                quality, options.width, options.height, result.loadMs, firstMs, result.loadThreadCpuMs, warmMs);
    std::printf("  %zu frames, %d from each of %zu cameras past its fade:\n", frames.size(), options.frames,
                cameras.size());
    std::printf("  frame median %.1f ms (%.1f fps), p95 %.1f ms (%.2f x median), worst %.1f ms; switch frames "
                "median %.1f ms, worst %.1f ms\n",
                result.medianMs, 1000.0 / std::max(result.medianMs, 1e-6), result.p95Ms,
                result.p95Ms / std::max(result.medianMs, 1e-6), *std::max_element(frames.begin(), frames.end()),
                Median(switches), *std::max_element(switches.begin(), switches.end()));
    std::printf("  submission (until Present is called) %.0f %% of the frame time, Present %.0f %%, the wait for "
                "the rasteriser %.0f %%; process CPU time %.0f ms a frame\n",
                total > 0 ? 100.0 * submitted / total : 0.0, total > 0 ? 100.0 * (presented - submitted) / total : 0.0,
                total > 0 ? 100.0 * (total - presented) / total : 0.0, cpuMs / n);
    std::printf("  per frame: %.0f draws, %.0f primitives, %.0f state values changed, %.0f texture bindings changed, "
                "%.1f render-target switches, %.0f GL state calls\n",
                double(sum.draws) / n, double(sum.primitives) / n, double(sum.stateChanges) / n,
                double(sum.textureChanges) / n, double(sum.targetSwitches) / n, double(sum.stateTouches) / n);
    for (const CameraRun& run : runs)
        std::printf("    %-14s median %.1f ms (switch frame %.1f ms), %.0f draws, %.0f primitives a frame\n",
                    run.name.c_str(), Median(run.ms), run.switchMs, run.draws, run.primitives);
    if (!glowMs.empty())
        std::printf("  the glow alone over the last frame: median %.1f ms, %llu draws, %llu primitives\n",
                    Median(glowMs), static_cast<unsigned long long>(glowAfter.draws - glowBefore.draws),
                    static_cast<unsigned long long>(glowAfter.primitives - glowBefore.primitives));
    std::printf("  peak resident %.0f MiB\n", result.peakMiB);
    if (options.phaseFrames > 0) {
        PhaseTimer phases(device);
        std::vector<double> whole;
        for (const std::string& name : cameras) {
            product.ShowCamera(name);
            phases.Discard();
            for (int f = 0; f < options.phaseFrames; ++f) {
                whole.push_back(product.Frame());
                phases.EndFrame();
            }
        }
        phases.Print();
        std::printf("    %-34s %7.1f ms\n", "(the whole frame, so timed)", Median(whole));
    }
    std::fflush(stdout);
    return result;
}

// Starts a program with an argument vector (no shell); -1 on failure.
pid_t Spawn(const std::vector<std::string>& command, int outputFd, const std::vector<std::string>& environment)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    for (const std::string& entry : environment)
        putenv(const_cast<char*>(entry.c_str()));
    if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& part : command)
        args.push_back(const_cast<char*>(part.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

// glmark2's "refract" at the frame size in a private Xvfb; its frame time in
// ms, or 0 when it could not run (said on stderr).
double RunRefract(const Options& options)
{
    int displayPipe[2];
    if (pipe(displayPipe) != 0)
        return 0.0;
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    const pid_t server = fork();
    if (server == 0) {
        close(displayPipe[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string fd = std::to_string(displayPipe[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(displayPipe[1]);
    const std::string number = ReadAll(displayPipe[0]);
    close(displayPipe[0]);
    double frameMs = 0.0;
    if (server > 0 && !number.empty() && number[0] >= '0' && number[0] <= '9') {
        int output[2];
        if (pipe(output) == 0) {
            const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
            const pid_t mark = Spawn({"glmark2", "--off-screen", "-s", size, "-b",
                                      "refract:duration=" + std::to_string(options.refractSeconds)},
                                     output[1], {"DISPLAY=:" + number.substr(0, number.find('\n'))});
            close(output[1]);
            const std::string text = ReadAll(output[0]);
            close(output[0]);
            int status = 0;
            if (mark > 0)
                waitpid(mark, &status, 0);
            const std::size_t at = text.find("FrameTime:");
            if (at != std::string::npos)
                frameMs = std::atof(text.c_str() + at + 10);
            if (frameMs <= 0.0)
                std::fprintf(stderr, "bench_productframe: glmark2 refract gave no frame time:\n%s\n", text.c_str());
        }
    } else {
        std::fprintf(stderr, "bench_productframe: no private Xvfb for glmark2\n");
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return frameMs;
}

// One start of the program in a child process of its own; false when it
// failed (said by the child).
bool RunChild(int quality, const Options& options, const std::filesystem::path& cacheFolder, StartKind kind,
              QualityResult& result)
{
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("bench_productframe: pipe");
        return false;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_productframe: fork");
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        const QualityResult ran = RunQuality(quality, options, cacheFolder, kind);
        std::fflush(stdout);
        (void)!write(channel[1], &ran, sizeof ran);
        _exit(ran.ok ? 0 : 1);
    }
    close(channel[1]);
    const bool got = read(channel[0], &result, sizeof result) == ssize_t(sizeof result);
    close(channel[0]);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    return got && WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0 && result.ok;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv)
{
    // As the program itself starts (its main does the same).
    Platform::RestartWithHugePageHeap(argv);
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    ReadTuningOverrides(options);
    if (!options.cores.empty()) {
        const cpu_set_t set = *ParseCores(options.cores);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("bench_productframe: sched_setaffinity");
            return 1;
        }
        // The renderer sizes its thread pool by the machine, not the affinity.
        if (!std::getenv("LP_NUM_THREADS"))
            setenv("LP_NUM_THREADS", std::to_string(CPU_COUNT(&set)).c_str(), 1);
    }
    cpu_set_t current;
    sched_getaffinity(0, sizeof current, &current);
    const int cores = CPU_COUNT(&current);
    std::printf("bench_productframe: %d cores (%s), LP_NUM_THREADS=%s, %ux%u\n", cores,
                options.cores.empty() ? "all" : options.cores.c_str(),
                std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(renderer's choice)", options.width,
                options.height);
    std::fflush(stdout);

    struct Row
    {
        QualityResult result;  // the first start, with the frames
        QualityResult later;   // the later start: its load
        double refractMs = 0.0;
    };
    std::vector<Row> rows;
    int status = 0;
    for (int quality : options.qualities) {
        // The quality's own cache folder: empty for the first start, then as
        // that start left it for the later one.
        std::error_code code;
        std::string pattern = (std::filesystem::temp_directory_path(code) / "brindlecourt-cache-XXXXXX").string();
        if (code || !mkdtemp(pattern.data())) {
            std::perror("bench_productframe: a cache folder");
            return 1;
        }
        const std::filesystem::path cacheFolder = pattern;
        Row row;
        const bool ran = RunChild(quality, options, cacheFolder, StartKind::First, row.result) &&
                         RunChild(quality, options, cacheFolder, StartKind::Later, row.later);
        std::filesystem::remove_all(cacheFolder, code);
        if (!ran) {
            status = 1;
            continue;
        }
        if (options.refractSeconds > 0) {
            row.refractMs = RunRefract(options);
            if (row.refractMs > 0.0)
                std::printf("  glmark2 refract, same size and cores, right after: %.1f ms a frame; ratio %.2f\n",
                            row.refractMs, row.result.medianMs / row.refractMs);
        }
        rows.push_back(row);
    }

    std::printf("targets (%d cores):\n", cores);
    for (const Row& row : rows) {
        const QualityResult& r = row.result;
        const double fps = 1000.0 / std::max(r.medianMs, 1e-6);
        const int q = r.quality;
        if (q == 0 && (cores == 8 || cores == 2)) {
            const double want = cores == 8 ? 30.0 : 15.0;
            std::printf("  q0 median >= %.0f fps on %d cores: %.1f fps, %s\n", want, cores, fps, Verdict(fps >= want));
        }
        if (q == 4 && cores == 8)
            std::printf("  q4 median >= 20 fps on 8 cores: %.1f fps, %s\n", fps, Verdict(fps >= 20.0));
        std::printf("  q%d p95 <= 1.5 x median: %.2f x, %s\n", q, r.p95Ms / std::max(r.medianMs, 1e-6),
                    Verdict(r.p95Ms <= 1.5 * r.medianMs));
        if ((q == 0 || q == 4) && row.refractMs > 0.0) {
            const double limit = q == 4 ? 1.0 : 0.6;
            const double ratio = r.medianMs / row.refractMs;
            std::printf("  q%d frame / refract frame <= %.1f: %.2f, %s\n", q, limit, ratio, Verdict(ratio <= limit));
        }
        if (q == 0 || q == 4) {
            const double limit = q == 4 ? 600.0 : 400.0;
            std::printf("  q%d peak resident <= %.0f MiB: %.0f MiB, %s\n", q, limit, r.peakMiB,
                        Verdict(r.peakMiB <= limit));
        }
        if (cores == 8 || cores == 2) {
            const double limit = cores == 8 ? 2000.0 : 5000.0;
            std::printf("  q%d load to the first scene frame <= %.0f s on %d cores (later start): %.2f s, %s; "
                        "first start %.2f s\n",
                        q, limit / 1000.0, cores, row.later.loadMs / 1000.0, Verdict(row.later.loadMs <= limit),
                        r.loadMs / 1000.0);
        }
    }
    return status;
}
