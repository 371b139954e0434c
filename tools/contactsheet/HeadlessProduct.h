// CHeadlessProduct: the shipped program's own application object (CThornbury,
// with the shell it derives from) run without a display, for tools and
// benchmarks that need the complete frame: the loading sequence, the units
// with their scripts, bats, pond, grass, leaves, shadows, glow and flares,
// and the shell's fade and overlays, drawn by the same Render path the
// program's loop calls.
//
// What differs from a normal run, and why:
//  - the capture switch is on, so the scene's clock is the deterministic
//    one and advances by a fixed step per frame (1/30 s); cameras are taken
//    by name through the selector and the clock is moved past their fade;
//  - the settings come from a private, empty settings folder with the chosen
//    graphics quality over the defaults; sound and music are off (nothing
//    would hear them, and the frame is what is measured);
//  - the window is the offscreen driver's, and the device is windowed at the
//    chosen size (the offscreen display has only 1024 x 768), as inside a
//    screensaver host's window;
//  - HOME and the XDG folders point into a temporary folder for the run, so
//    the run never meets the user's settings, log or a running instance.
//    The cache folder may be given instead (cacheFolder), so that a second
//    run meets what a first one left there, as a user's ~/.cache holds the
//    renderer's compiled shaders from one start to the next.
//
// One object per process (the application object is process-wide). Main
// thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/Image/Image.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CHeadlessThornbury;
class CThornbury;

struct HeadlessProductOptions
{
    int quality = 4;  // "GraphicsQuality", 0..4
    unsigned width = 1280, height = 720;
    // Tuned values set over the control file's before the load reads them
    // (path, value), to weigh what a tuned value costs.
    std::vector<std::pair<std::string, float>> tuning;
    // XDG_CACHE_HOME for the run, kept after it (the caller owns it); empty:
    // a private one inside the run's folder, so every run starts cold.
    std::filesystem::path cacheFolder;
};

class CHeadlessProduct
{
public:
    // Seconds of scene time per frame.
    static constexpr double kFrameStep = 1.0 / 30.0;

    explicit CHeadlessProduct(const HeadlessProductOptions& options);
    ~CHeadlessProduct();
    CHeadlessProduct(const CHeadlessProduct&) = delete;
    CHeadlessProduct& operator=(const CHeadlessProduct&) = delete;

    // Private folders, the offscreen video system, then the program's own
    // start-up: window, device, loading screen and the whole scene load.
    // False with a reason (the run's log is kept and named in it).
    bool Start(std::string& error);

    // The selector's cameras ("Camera<group>_<seconds>..."), in name order.
    std::vector<std::string> SelectorCameras();
    // Makes the selector switch to the named camera and draws the switch
    // frame (its time in switchMs when given), then moves the clock past the
    // camera's fade-in (by half a second, or to the middle of a short
    // display). False when no selector camera has that name.
    bool ShowCamera(const std::string& name, double* switchMs = nullptr);
    // The camera the scene shows, and the aspect ratio it draws with (0
    // without a camera).
    std::string CurrentCamera() const;
    float CurrentCameraAspect() const;
    // People (the scripted units) whose middle lies inside the current
    // camera's picture no farther than `metres` along its view: near enough
    // to be made out as a person rather than a few pixels. Walls between
    // are not taken into account.
    int PeopleInView(float metres) const;

    // One frame as the program's loop draws it (scene step, scene, fade,
    // overlays, then Present), waited for until the rasteriser finished it.
    // Returns its milliseconds; submitMs receives those until the frame was
    // handed to Present (the main thread's work: scene step and draw calls,
    // where the CPU renderer also transforms the vertices), presentMs those
    // until Present returned.
    double Frame(double* submitMs = nullptr, double* presentMs = nullptr);
    // The last presented frame as X8R8G8B8 (alpha 255). False with a reason.
    bool ReadFrame(Platform::Image& image, std::string& error);

    IDirect3DDevice9* Device() const;
    // The application object, after Start.
    CThornbury& App();
    int Quality() const { return m_Options.quality; }
    const std::filesystem::path& RunFolder() const { return m_Folder; }
    // The run's log file (in the private state folder).
    std::filesystem::path LogFile() const;
    // Keeps the private folder (with the log) after the run.
    void KeepFolder() { m_bKeepFolder = true; }

private:
    bool MakePrivateFolders(std::string& error);

    HeadlessProductOptions m_Options;
    std::filesystem::path m_Folder;
    bool m_bKeepFolder = false;
    std::unique_ptr<CHeadlessThornbury> m_pApp;
    IDirect3DQuery9* m_pDone = nullptr;
};
