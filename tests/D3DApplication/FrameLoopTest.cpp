// The frame loop: the limiter, one frame through device loss and reset, the
// fade, mirroring, and the capture loop with its numbered shots.
#include "TestApplication.h"

#include "D3DApplication/AnalyticsClient.h"
#include "D3DApplication/AnalyticsSetup.h"
#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace frame_loop_test {

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

std::uint64_t s_FakeClockMicroseconds = 0;

std::uint64_t FakeClock()
{
    return s_FakeClockMicroseconds;
}

// The fake raw clock for one test.
struct FakeClockScope
{
    FakeClockScope()
    {
        s_FakeClockMicroseconds = 1000000;
        SetTimerRawClock(FakeClock);
    }
    ~FakeClockScope() { SetTimerRawClock(nullptr); }
    void AdvanceMs(double ms) { s_FakeClockMicroseconds += static_cast<std::uint64_t>(ms * 1000.0); }
};

// Runs the test in a folder of its own (capture writes relative paths).
struct WorkingFolder
{
    explicit WorkingFolder(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(previous); }
    fs::path previous;
};

// A capture run on the fake device in a folder of its own.
struct CaptureRun : FakeSession
{
    DebugTimeGuard guard;
    TempDir shots;
    WorkingFolder cwd{shots.Path()};
    LogCapture log;
};

// The red channel at the centre of a JPEG file, or -1.
int CentreRed(const fs::path& file)
{
    const std::string bytes = TempDir::Read(file);
    Platform::Image image;
    std::string error;
    if (!Platform::ReadImage(bytes.data(), bytes.size(), image, nullptr, error))
        return -1;
    std::uint32_t argb = 0;
    Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(image.height / 2) + (image.width / 2) * 4, &argb, 1);
    return static_cast<int>((argb >> 16) & 0xFF);
}

// An analytics client that writes down the hits it is asked for.
class CRecordingAnalytics final : public CAnalyticsClient
{
public:
    void SetAppName(const std::string&) override {}
    void SetAppVersion(const std::string&) override {}
    void SetScreenResolution(const std::string&) override {}
    void SetUserLanguage(const std::string&) override {}
    void SetUserProperty(const std::string&, const std::string&) override {}
    void SendTiming(int milliseconds) override { hits.push_back("timing " + std::to_string(milliseconds)); }
    void SendScreenView(const std::string& page) override { hits.push_back("view " + page); }
    void SendEvent(const std::string& name) override { hits.push_back("event " + name); }

    std::vector<std::string> hits;
};

class CAnalyticsApplication : public CTestApplication
{
public:
    std::shared_ptr<CAnalyticsClient> CreateAnalyticsClient(int, bool, const std::string&) override
    {
        return client;
    }
    std::shared_ptr<CRecordingAnalytics> client = std::make_shared<CRecordingAnalytics>();
};

} // namespace

TEST(FrameLoop, FrameLimitFollowsTheRefreshRate)
{
    const std::pair<DWORD, float> cases[] = {{60, 30.0f}, {59, 30.0f}, {144, 30.0f}, {50, 25.0f},
                                             {75, 25.0f}, {100, 25.0f}, {0, 25.0f}};
    for (auto [hz, limit] : cases)
        EXPECT_EQ(CD3DApplication::FrameLimitForRefreshRate(hz), limit) << hz << " Hz";
}

TEST(FrameLoop, LimiterKeepsTheRemainderOfALateFrame)
{
    FakeClockScope clock;
    CTestApplication app;
    app.SetMaxFrameRate(25.0f);  // 40 ms
    struct Step
    {
        double advanceMs;
        bool due;
    };
    const Step steps[] = {
        {0, false},    // the limiter clock starts now
        {39, false},
        {1, true},     // 40 ms
        {20, false},
        {80, true},    // 100 ms late by 2.5 intervals: shown once...
        {0, false},    // ...not twice in a row
        {19, false},
        {2, true},     // ...and the next one half an interval later (the remainder is kept as a float)
    };
    for (const Step& step : steps) {
        clock.AdvanceMs(step.advanceMs);
        EXPECT_EQ(app.IsFrameDue(), step.due) << "after +" << step.advanceMs << " ms";
    }
    app.SetMaxFrameRate(0.0f);  // no limit at all
    EXPECT_TRUE(app.IsFrameDue());
}

// Idle passes far more often than frames are due: each frame the limiter
// allows is rendered once and presented once, and no more are.
TEST(FrameLoop, IdlePassesShowNoMoreFramesThanTheLimiterAllows)
{
    FakeClockScope clock;
    FakeSession session;
    CTestApplication app;
    CFakeDevice* device = session.Create(app);
    ASSERT_NE(device, nullptr);
    for (const float rate : {25.0f, 30.0f}) {
        app.SetMaxFrameRate(rate);
        const std::size_t rendersBefore = app.Count("Render");
        const std::size_t presentsBefore = device->CountCalls("Present");
        // Two seconds of the clock in passes of 4 ms.
        for (int pass = 0; pass < 500; ++pass) {
            clock.AdvanceMs(4);
            app.IdlePass();
        }
        const std::size_t presented = device->CountCalls("Present") - presentsBefore;
        const std::size_t rendered = app.Count("Render") - rendersBefore;
        // Two seconds hold 2 * rate intervals, so at most one frame more
        // (one at the very start); a frame rendered in one window may be
        // presented in the next.
        const auto intervals = static_cast<std::size_t>(2.0f * rate);
        EXPECT_LE(presented, intervals + 1) << rate;
        EXPECT_GE(presented, intervals - 1) << rate;
        EXPECT_LE(rendered, presented + 1) << rate;
        EXPECT_GE(rendered + 1, presented) << rate;
    }
    app.Cleanup3DEnvironment();
}

TEST(FrameLoop, MirrorsShowACentredCropOfTheTargetsShape)
{
    struct Case
    {
        UINT sw, sh, tw, th;
        RECT expected;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1080, 1024, 768, {240, 0, 1680, 1080}},  // 4:3 out of 16:9: sides cut
        {1024, 768, 1920, 1080, {0, 96, 1024, 672}},    // 16:9 out of 4:3: top and bottom cut
        {640, 480, 0, 0, {0, 0, 640, 480}},             // nothing known about the target
    };
    for (const Case& c : cases) {
        const RECT r = CD3DApplication::MirrorSourceRect(c.sw, c.sh, c.tw, c.th);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(FrameLoop, DeviceLossPausesTimeAndTheResetPathRestores)
{
    FakeSession session;
    CTestApplication app;
    CFakeDevice* device = session.Create(app);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    const double before = app.m_pGlobalTimer->GetTime();

    device->SetLost(D3DERR_DEVICELOST);
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Count("Render"), 1u);
    EXPECT_EQ(app.m_pGlobalTimer->GetTime(), before);

    device->SetLost(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Count("RestoreDeviceObjects"), 1u);
    EXPECT_EQ(device->CountCalls("Reset"), 1u);
    EXPECT_EQ(device->LostState(), D3D_OK);
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.Count("Render"), 2u);

    // A restore that fails is reported, and the loop closes the program.
    LogCapture log;
    app.restoreResult = E_OUTOFMEMORY;
    device->SetLost(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(app.Render3DEnvironment(), E_OUTOFMEMORY);
    EXPECT_NE(log.Text().find("RestoreDeviceObjects FAILED: E_OUTOFMEMORY"), std::string::npos);
    app.IdlePass();
    EXPECT_FALSE(app.IsActive());
    EXPECT_EQ(app.Run(), 0);  // the posted WM_CLOSE ends it
    EXPECT_EQ(app.Count("FinalCleanup"), 1u);
}

TEST(FrameLoop, FadeInDrawsABlackQuadOnlyWhileTheSplashAlphaIsBelowOne)
{
    FakeSession session;
    CTestApplication app;
    CFakeDevice* device = session.Create(app);
    ASSERT_NE(device, nullptr);

    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_TRUE(device->Draws().empty());

    app.m_fSplashAlpha = 0.5f;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    ASSERT_EQ(device->Draws().size(), 1u);
    const CFakeDraw& fade = device->Draws()[0];
    EXPECT_EQ(fade.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(fade.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    D3DCOLOR colour = 0;
    std::memcpy(&colour, fade.vertexData.data() + 16, sizeof colour);
    EXPECT_EQ(colour, 0x80000000u);  // black at alpha 0.5
    // The state cache is back where it was.
    EXPECT_EQ(CResourceManager::GetInstance()->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    app.Cleanup3DEnvironment();
}

TEST(FrameLoop, CaptureWritesNumberedShotsAfterTheirFrameCounts)
{
    CaptureRun run;
    ASSERT_TRUE(run.video.Started());

    CTestApplication app("brindlecourt /TESTINGMODE=3,2,1");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    CFakeDevice* device = run.backend.Device();
    EXPECT_EQ(app.Run(), 0);

    // 50 frames, shot 01; 25 more, shot 02; 25 more, shot 03; 0.04 s each.
    EXPECT_EQ(app.GetRenderedFrameCount(), 100u);
    EXPECT_NEAR(app.m_pGlobalTimer->GetTime(), 4.0, 1e-6);
    const int expectedRed[] = {50, 75, 100};
    for (int shot = 1; shot <= 3; ++shot) {
        const fs::path file = run.shots.Path() / ("Harbour0" + std::to_string(shot) + ".jpg");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_NEAR(CentreRed(file), expectedRed[shot - 1], 3) << file;
    }
    EXPECT_EQ(app.Count("FinalCleanup"), 1u);
    EXPECT_EQ(device->RefCount(), 0u);
    EXPECT_NE(run.log.Text().find("Capture: saved Harbour03.jpg"), std::string::npos);
}

TEST(FrameLoop, CaptureLogsAShotThatCannotBeSavedAndGoesOn)
{
    CaptureRun run;
    ASSERT_TRUE(run.video.Started());

    CTestApplication app("/TESTINGMODE=2,0,0");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    run.backend.Device()->ScriptResult("GetFrontBufferData", D3DERR_DEVICELOST);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_NE(run.log.Text().find("Capture: Harbour01.jpg not saved: Function \"Screenshot\""), std::string::npos);
    EXPECT_FALSE(fs::exists(run.shots.Path() / "Harbour01.jpg"));
    EXPECT_TRUE(fs::exists(run.shots.Path() / "Harbour02.jpg"));
    EXPECT_EQ(app.Count("FinalCleanup"), 1u);
}

// The start-up hits carry the start-up time and the page name; from the first
// frame on the idle loop pings every 300 s, and after more than 1800 s without
// a hit the ping is a new screen view.
TEST(FrameLoop, AnalyticsHitsAtStartUpAndThenPeriodically)
{
    FakeClockScope clock;
    FakeSession session;
    for (const auto& [name, value] : {std::pair{"AnalyticsMeasurementId", "G-TEST"},
                                      std::pair{"AnalyticsApiSecret", "test-secret"}})
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kAnalyticsKey, name, value, false), S_OK);
    CAnalyticsApplication app;
    clock.AdvanceMs(12000);  // a slow start-up
    ASSERT_NE(session.Create(app), nullptr);
    std::vector<std::string>& hits = app.client->hits;
    EXPECT_EQ(hits, (std::vector<std::string>{"timing 12000", "view Harbour/Screensaver"}));

    // The first frame starts the clock the pings follow at 0; the start-up
    // hit stays stamped 12 s.
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    struct Step
    {
        double advanceSeconds;
        const char* hit;  // null: none
    };
    const Step steps[] = {
        {305, nullptr},  // 293 s after the start-up hit
        {10, "event supportSession"},
        {100, nullptr},
        {190, nullptr},
        {1900, "view Harbour/Screensaver"},
        {301, "event supportSession"},
    };
    for (const Step& step : steps) {
        const std::size_t before = hits.size();
        clock.AdvanceMs(step.advanceSeconds * 1000.0);
        app.IdlePass();
        if (step.hit) {
            ASSERT_EQ(hits.size(), before + 1) << "after +" << step.advanceSeconds << " s";
            EXPECT_EQ(hits.back(), step.hit) << "after +" << step.advanceSeconds << " s";
        } else {
            EXPECT_EQ(hits.size(), before) << "after +" << step.advanceSeconds << " s: " << hits.back();
        }
    }
    app.Cleanup3DEnvironment();
}

// Lines held back while the log was suspended are written out when the
// device goes, and later lines are written at once.
TEST(FrameLoop, CleanupLiftsTheLogBudget)
{
    FakeSession session;
    CTestApplication app;
    ASSERT_NE(session.Create(app), nullptr);
    LogCapture log;
    g_Log.SetLineBudget(0);
    LogPrintf(&g_Log, "held back while suspended\n");
    ASSERT_EQ(log.Text().find("held back"), std::string::npos);
    app.Cleanup3DEnvironment();
    EXPECT_EQ(g_Log.GetLineBudget(), -1);
    EXPECT_NE(log.Text().find("held back while suspended"), std::string::npos);
    g_Log.SetLineBudget(-1);
}

} // namespace frame_loop_test
