/*
 * Runs the full application object without a display to draw frames on demand. Start checks the
 * frame size, points home, config, state, data, cache and runtime at private folders through the
 * environment, opens the offscreen video system, creates an application subclass whose settings
 * and window size are forced for the run, fixes the global timer's speed and makes an event query.
 * Frame pumps window messages, renders, presents and spins on that query until the GPU is done,
 * returning elapsed milliseconds. ShowCamera switches the selector and moves the timer past the
 * camera's fade, and ReadFrame copies the front buffer into an opaque 32-bit image. The destructor
 * undoes this in reverse and removes the private folder unless a failed start kept it.
 */
#include "HeadlessProduct.h"

#include "Thornbury.h"

#include "Platform/Clock.h"
#include "Platform/MessageQueue.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Units/Unit.h"
#include "Units/UnitController.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Node.h"
#include "Utils/Timer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

double NowMs()
{
    return double(Platform::MonotonicMicroseconds()) / 1000.0;
}

// Seconds past a camera's fade-in before its frames count.
constexpr double kPastTheFade = 0.5;

} // namespace

// The application object with the run's settings and window size laid over
// the user's (empty, private) ones; everything else is the shipped class.
class CHeadlessThornbury : public CThornbury
{
public:
    explicit CHeadlessThornbury(const HeadlessProductOptions& options)
        // The capture switch makes the scene's clock the deterministic one;
        // nothing here runs the capture loop itself.
        : CThornbury("/TESTINGMODE=1,0,0"), m_Options(options)
    {
    }

    int LoadSettings() override
    {
        // The base class loads first and the run's values overwrite whatever it read; tuning
        // entries from the options are applied last, by path.
        CThornbury::LoadSettings();
        m_Settings.Get("GraphicsQuality") = NodeValue::FromInt(m_Options.quality);
        m_Settings.Get("DisableSound") = NodeValue::FromInt(1);
        m_Settings.Get("DisableMusic") = NodeValue::FromInt(1);
        m_Settings.Get("ShowFPS") = NodeValue::FromInt(0);
        m_Settings.Get("WidescreenMode") = NodeValue::FromInt(0);
        m_Settings.Get("MonitorAspectRatio") = NodeValue::FromInt(4);  // measured
        m_Settings.Get("EnableAntialiasing") = NodeValue::FromInt(0);
        for (const auto& [path, value] : m_Options.tuning)
            m_TuningControl.GetValue(path) = value;
        return 0;
    }

    // The offscreen display offers one mode (1024 x 768): the frame takes
    // the window's size instead, as in a host's window, and stands for the
    // monitor, whose measured shape the cameras' aspect follows.
    HRESULT SetGraphicsQuality() override
    {
        const HRESULT result = CThornbury::SetGraphicsQuality();
        // Runs after the base method so its window, client and monitor rectangles all end up at
        // the requested size; the adapter index is checked before the monitor list is touched.
        m_bWindowed = TRUE;
        const int width = int(m_Options.width), height = int(m_Options.height);
        Platform::MoveWindow(m_hMainWindow, 0, 0, width, height);
        m_rcWindowRect = RECT{0, 0, width, height};
        m_rcClientRect = RECT{0, 0, width, height};
        if (m_dwMainAdapter < m_Monitors.size())
            m_Monitors[m_dwMainAdapter].rect = RECT{0, 0, width, height};
        return result;
    }


    // Window messages as the capture loop handles them between frames.
    void PumpMessages()
    {
        Platform::MSG msg;
        while (Platform::PeekMessage(&msg, nullptr, 0, 0, Platform::PM_REMOVE)) {
            Platform::TranslateMessage(&msg);
            Platform::DispatchMessage(&msg);
        }
    }

    Camera* FindSelectorCamera(const std::string& name)
    {
        for (Camera* camera : SelectorCameraList())
            if (camera->GetName() == name)
                return camera;
        return nullptr;
    }

    std::vector<Camera*> SelectorCameraList()
    {
        std::vector<Camera*> cameras;
        CCameraSelector& selector = GetCameraSelector();
        // Entries without a camera are skipped.
        auto take = [&cameras](CCameraSelector::Group& group) {
            for (const CameraEntry& entry : group.GetItems())
                if (entry.GetCamera())
                    cameras.push_back(entry.GetCamera());
        };
        // Firework cameras first, then GetGroupCount groups numbered from 2 upward, skipping any
        // group that comes back null.
        take(selector.GetFireworkCameras());
        for (int g = 2; g < 2 + selector.GetGroupCount(); ++g)
            if (CCameraSelector::Group* group = selector.GetGroup(g))
                take(*group);
        // Sorted by name, so callers get an alphabetical order however the groups are arranged.
        std::sort(cameras.begin(), cameras.end(),
                  [](Camera* a, Camera* b) { return a->GetName() < b->GetName(); });
        return cameras;
    }

private:
    HeadlessProductOptions m_Options;
};

CHeadlessProduct::CHeadlessProduct(const HeadlessProductOptions& options) : m_Options(options) {}

// The query goes before the device's cleanup, video shuts down after the application is gone, and
// the log is closed before its folder is removed.
CHeadlessProduct::~CHeadlessProduct()
{
    if (m_pDone)
        m_pDone->Release();
    if (m_pApp) {
        m_pApp->Cleanup3DEnvironment();
        m_pApp.reset();
    }
    // Started here, before the application object, so it stops here too.
    Platform::ShutdownVideo();
    g_Log.Close();
    // m_bKeepFolder is set only when Create fails, so the log named in that error survives the
    // destructor.
    if (!m_Folder.empty() && !m_bKeepFolder) {
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }
}

bool CHeadlessProduct::MakePrivateFolders(std::string& error)
{
    std::error_code code;
    const std::filesystem::path base = std::filesystem::temp_directory_path(code);
    // Falls back to /tmp when the temp directory cannot be found; mkdtemp replaces the six X's in
    // place, hence the writable data().
    std::string pattern = ((code ? std::filesystem::path("/tmp") : base) / "brindlecourt-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a private folder in " + base.string() + ": " + std::strerror(errno);
        return false;
    }
    m_Folder = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
        {"XDG_DATA_HOME", "data"},  {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [variable, name] : folders) {
        // Only XDG_CACHE_HOME may take the caller's folder; every other variable points into the
        // private folder.
        const bool given = std::strcmp(variable, "XDG_CACHE_HOME") == 0 && !m_Options.cacheFolder.empty();
        const std::filesystem::path path = given ? m_Options.cacheFolder : m_Folder / name;
        std::filesystem::create_directories(path, code);
        chmod(path.c_str(), 0700);
        // The third argument 1 overwrites any value the caller's environment already had.
        setenv(variable, path.c_str(), 1);
    }
    // Mesa keeps its shader cache under XDG_CACHE_HOME unless told otherwise;
    // a folder of the caller's would make every run warm (or cold) alike.
    for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE",
                                 "MESA_GLSL_CACHE_DISABLE"})
        unsetenv(variable);
    // No sound device is opened (sound is off); should one be, it is silent.
    setenv("ALSOFT_DRIVERS", "null", 1);
    return true;
}

bool CHeadlessProduct::Start(std::string& error)
{
    // Checked before any folder or video system is set up, so a bad size leaves nothing to undo.
    if (m_Options.width == 0 || m_Options.height == 0 || m_Options.width > 8192 || m_Options.height > 8192) {
        error = "the frame size must be 1..8192 pixels each way";
        return false;
    }
    if (!MakePrivateFolders(error))
        return false;
    if (!Platform::InitVideo(Platform::VideoDriver::Offscreen)) {
        error = "no offscreen video system (EGL)";
        return false;
    }
    m_pApp = std::make_unique<CHeadlessThornbury>(m_Options);
    // A failure here keeps the folder so the log file named in the message still exists after the
    // destructor.
    if (FAILED(m_pApp->Create(nullptr)) || !m_pApp->GetDevice()) {
        error = "the program did not start; see " + LogFile().string();
        m_bKeepFolder = true;
        return false;
    }
    GetGlobalTimer()->SetSpeed(float(kFrameStep));
    // Frame waits on this query; without it Frame returns 0 and draws nothing.
    if (FAILED(Device()->CreateQuery(D3DQUERYTYPE_EVENT, &m_pDone)) || !m_pDone) {
        error = "the device has no event query";
        return false;
    }
    return true;
}

IDirect3DDevice9* CHeadlessProduct::Device() const
{
    return m_pApp ? m_pApp->GetDevice() : nullptr;
}

CThornbury& CHeadlessProduct::App()
{
    return *m_pApp;
}

std::filesystem::path CHeadlessProduct::LogFile() const
{
    const std::string name = g_Log.GetFileName();
    // With no log file name, the path given is the one under the private state folder.
    return name.empty() ? m_Folder / "state" / "tessaly" : std::filesystem::path(name);
}

std::vector<std::string> CHeadlessProduct::SelectorCameras()
{
    std::vector<std::string> names;
    if (m_pApp)
        for (Camera* camera : m_pApp->SelectorCameraList())
            names.push_back(camera->GetName());
    return names;
}

float CHeadlessProduct::CurrentCameraAspect() const
{
    Scene* scene = m_pApp ? m_pApp->GetMainScene() : nullptr;
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    return camera ? camera->GetAspect() : 0.0f;
}

std::string CHeadlessProduct::CurrentCamera() const
{
    Scene* scene = m_pApp ? m_pApp->GetMainScene() : nullptr;
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    return camera ? camera->GetName() : std::string();
}

// Counts units whose middle lies in front of the camera, within metres*100 scene units of depth,
// and inside the projected frame. Units whose body is hidden are skipped; units with no body are
// counted.
int CHeadlessProduct::PeopleInView(float metres) const
{
    Scene* scene = m_pApp ? m_pApp->GetMainScene() : nullptr;
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    UnitController* controller = m_pApp ? m_pApp->GetUnits().GetController() : nullptr;
    UnitManager* manager = controller ? controller->GetUnitManager() : nullptr;
    if (!camera || !manager)
        return 0;
    const D3DXMATRIX& v = camera->GetViewMatrix();
    const D3DXMATRIX& p = camera->GetProjectionMatrix();
    int seen = 0;
    for (const CUnit* unit : manager->GetUnits()) {
        const GeomObject* body = unit->GetGeomObject();
        if (body && !body->IsVisible())
            continue;
        D3DXVECTOR3 at = unit->GetPosition();
        at.z += 90.0f;   // a person's middle, scene units
        // Row-vector transform by the view matrix into camera space.
        const float x = at.x * v._11 + at.y * v._21 + at.z * v._31 + v._41;
        const float y = at.x * v._12 + at.y * v._22 + at.z * v._32 + v._42;
        const float z = at.x * v._13 + at.y * v._23 + at.z * v._33 + v._43;
        // metres*100 makes 30 m a depth limit of 3000 scene units.
        if (z <= 0.0f || z > metres * 100.0f)
            continue;
        // x*p._11/z and y*p._22/z are the point's projected coordinates, so a magnitude under 1 on
        // both axes is inside the picture.
        if (std::fabs(x * p._11 / z) < 1.0f && std::fabs(y * p._22 / z) < 1.0f)
            ++seen;
    }
    return seen;
}

// submitMs covers only the render call, presentMs adds Present, and the return value also includes
// waiting for the GPU; either pointer may be null.
double CHeadlessProduct::Frame(double* submitMs, double* presentMs)
{
    if (!m_pApp || !m_pDone)
        return 0.0;
    m_pApp->PumpMessages();
    const double start = NowMs();
    m_pApp->Render3DEnvironment();
    const double submitted = NowMs() - start;
    m_pApp->Present();
    if (presentMs)
        *presentMs = NowMs() - start;
    m_pDone->Issue(D3DISSUE_END);
    // Issues an end marker and spins, flushing, while the query reports S_FALSE, so the time
    // covers GPU work and the front buffer holds this frame when ReadFrame runs.
    while (m_pDone->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    if (submitMs)
        *submitMs = submitted;
    return NowMs() - start;
}

bool CHeadlessProduct::ShowCamera(const std::string& name, double* switchMs)
{
    Camera* camera = m_pApp ? m_pApp->FindSelectorCamera(name) : nullptr;
    if (!camera)
        return false;
    CCameraSelector& selector = m_pApp->GetCameraSelector();
    selector.SwitchTo(camera);
    // One frame is drawn after the switch, before the selector's clock is read below.
    const double ms = Frame();
    if (switchMs)
        *switchMs = ms;
    const double duration = selector.GetDuration();
    // Target selector time is the black time plus kPastTheFade, capped at half the shot's
    // duration: black time 1.0 with duration 10 gives 1.5, and duration 2 caps it at 1.0. A
    // selector clock already past the target moves nothing.
    const double after = std::min(double(selector.GetBlackTime()) + kPastTheFade, duration * 0.5);
    const double past = after - selector.GetClock().GetTime();
    if (past > 0.0) {
        CTimer* clock = GetGlobalTimer();
        // Jumps the global timer forward by the difference instead of drawing frames to get there;
        // the jump shows only in frames drawn afterwards.
        clock->SetTime(float(clock->GetTime() + past));
    }
    return true;
}

bool CHeadlessProduct::ReadFrame(Platform::Image& image, std::string& error)
{
    IDirect3DDevice9* device = Device();
    if (!device) {
        error = "no device";
        return false;
    }
    const UINT width = m_Options.width, height = m_Options.height;
    IDirect3DSurface9* surface = nullptr;
    // The front buffer is read into a system-memory A8R8G8B8 surface at the run's frame size.
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                   nullptr))) {
        error = "no system-memory surface for the frame";
        return false;
    }
    bool read = false;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->GetFrontBufferData(0, surface)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        image = Platform::Image::Create(D3DFMT_X8R8G8B8, width, height);
        Platform::ImageLevel& level = image.Level(0, 0);
        for (UINT y = 0; y < height; ++y) {
            // Rows are stepped by the surface's pitch, which may exceed width*4; each fourth byte
            // is then set to 0xFF so the image is opaque whatever alpha the front buffer held.
            const auto* from = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(y) * UINT(locked.Pitch);
            std::uint8_t* to = level.Row(y);
            std::memcpy(to, from, std::size_t(width) * 4);
            for (UINT x = 0; x < width; ++x)
                to[x * 4 + 3] = 0xFF;
        }
        surface->UnlockRect();
        read = true;
    } else {
        error = "the frame could not be read back";
    }
    // The surface is released whether or not the read succeeded.
    surface->Release();
    return read;
}
