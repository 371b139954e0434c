/*
 * Drives `CControlledCamera` and its orbiting subclass `CRoundControlledCamera` through a fake
 * input source, with no real keyboard or mouse involved. `FakeInput` answers the key, cursor,
 * window-rectangle and mouse polls, and the fixture installs it as the input source for the class
 * before each test. Each call to `ProcessInput` reads the keys and the mouse movement built up
 * since the last poll, then moves the camera. The mouse totals are static and shared by all
 * cameras. The singleton from `GetInstance` reads the ten-slot states file under `XDG_STATE_HOME`
 * when it is created and writes the file when `DestroyInstance` is called. Asking for the orbiting
 * camera replaces the free one in the same holder, and `ControlledCameraTimerProc` steps whichever
 * camera the holder has.
 */
#include "Scene/ControlledCamera.h"
#include "Scene/RoundControlledCamera.h"

#include "Platform/WindowMessages.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace controlled_camera_test {

using namespace Platform;

namespace {

// The high bit of a Win32 `GetKeyState` result marks the key as held down; the low bit (used below
// with value 1 for Caps Lock) marks it as toggled on.
constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);

class FakeInput : public IControlledCameraInput
{
public:
    std::int16_t GetKeyState(int virtualKey) override
    {
        auto it = m_Keys.find(virtualKey);
        return it == m_Keys.end() ? 0 : it->second;
    }
    bool GetCursorPos(POINT* point) override
    {
        *point = m_Cursor;
        return true;
    }
    void SetCursorPos(int x, int y) override { m_Cursor = POINT{x, y}; }
    void SetCursorVisible(bool visible) override { m_bCursorVisible = visible; }
    bool GetWindowRect(HWND, RECT* rect) override
    {
        *rect = m_Rect;
        return true;
    }
    // Adds the pending x, y and wheel movement to the caller's running totals, then clears it, so
    // each scripted movement reaches exactly one poll.
    bool PollMouse(LONG totals[4]) override
    {
        totals[0] += m_Move[0];
        totals[1] += m_Move[1];
        totals[2] += m_Move[2];
        m_Move[0] = m_Move[1] = m_Move[2] = 0;
        return true;
    }

    // Clears every key first, Caps Lock included, so tests set `VK_CAPITAL` after calling `Press`.
    void Press(std::initializer_list<int> keys)
    {
        m_Keys.clear();
        for (int key : keys)
            m_Keys[key] = kDown;
    }

    std::map<int, std::int16_t> m_Keys;
    POINT m_Cursor{100, 100};
    RECT m_Rect{0, 0, 640, 480};
    LONG m_Move[3] = {0, 0, 0};
    bool m_bCursorVisible = true;
};

class ControlledCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes any camera a previous test left in the static holder, then installs the fake
        // input before anything can create a new camera.
        CControlledCamera::DestroyInstance();
        CControlledCamera::SetInputSource(&m_Input);
    }
    void TearDown() override
    {
        // Destroys the camera before unhooking the input, so the destructor, which may save the
        // states file, runs while the fake is still in place.
        CControlledCamera::DestroyInstance();
        CControlledCamera::SetInputSource(nullptr);
    }

    std::filesystem::path StatesFile() const { return m_Dir.Path() / "tessaly" / "ControlledCameraStates.bin"; }

    // A new camera's first step takes in the mouse movement of the cameras
    // before it; this step lets it catch up, then puts it back at the origin.
    void Settle(CControlledCamera& camera)
    {
        m_Input.Press({});
        camera.ProcessInput();
        camera.SetPosition(D3DXVECTOR3(0, 0, 0));
    }

    void ExpectEye(const CControlledCamera& camera, const D3DXVECTOR3& eye)
    {
        EXPECT_NEAR(camera.GetEye().x, eye.x, 1e-3f);
        EXPECT_NEAR(camera.GetEye().y, eye.y, 1e-3f);
        EXPECT_NEAR(camera.GetEye().z, eye.z, 1e-3f);
    }

    TestSupport::TempDir m_Dir;
    // Points the camera's state directory at the temporary folder, so the states file lands at
    // `StatesFile()` and each test starts without one.
    TestSupport::ScopedEnv m_State{"XDG_STATE_HOME", m_Dir.Path().string()};
    FakeInput m_Input;
};

} // namespace

TEST_F(ControlledCameraTest, DigitKeysSaveEmptyAndRestoreSlots)
{
    CControlledCamera camera;
    Settle(camera);
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.5f);
    camera.SetOrientation(turned);
    camera.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    camera.SetFieldOfView(0.8f);

    // Holding Ctrl with digit 3 saves the current view into slot 3, together with the default near
    // plane of 2 and far plane of 70000.
    m_Input.Press({VK_CONTROL, '3'});
    camera.ProcessInput();
    const ControlledCameraState& slot = camera.GetState(3);
    EXPECT_TRUE(slot.m_bValid);
    EXPECT_EQ(slot.m_Eye.z, 3.0f);
    EXPECT_EQ(slot.m_Orientation._13, turned._13);
    EXPECT_FLOAT_EQ(slot.m_FieldOfView, 0.8f);
    EXPECT_EQ(slot.m_NearPlane, 2.0f);
    EXPECT_EQ(slot.m_FarPlane, 70000.0f);

    // Holding Shift with a digit empties that slot.
    m_Input.Press({VK_SHIFT, '3'});
    camera.ProcessInput();
    EXPECT_FALSE(camera.GetState(3).m_bValid);

    // Ctrl wins over Shift.
    m_Input.Press({VK_CONTROL, VK_SHIFT, '3'});
    camera.ProcessInput();
    EXPECT_TRUE(camera.GetState(3).m_bValid);

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.SetOrientation(identity);
    camera.SetPosition(D3DXVECTOR3(50.0f, 60.0f, 70.0f));
    camera.SetFieldOfView(1.2f);
    camera.SetNearPlane(9.0f);
    // A digit on its own restores the slot's eye, orientation and field of view over the values
    // just set.
    m_Input.Press({'3'});
    camera.ProcessInput();
    ExpectEye(camera, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera.GetOrientation()._13, turned._13);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.8f);
    EXPECT_EQ(camera.GetNearPlane(), 9.0f);  // the planes are not restored
}

TEST_F(ControlledCameraTest, StatesFileIsWrittenWholeAndSlotOneRestartsTheCamera)
{
    // The first `GetInstance` call creates the singleton; with no source camera and no states
    // file, it starts from its defaults.
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    Settle(*camera);
    EXPECT_EQ(camera->GetName(), "ControlledCamera");
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), camera);
    camera->SetPosition(D3DXVECTOR3(7.0f, 8.0f, 9.0f));
    m_Input.Press({VK_CONTROL, '1'});
    camera->ProcessInput();
    // Destroying the singleton writes all ten slots, so the file is 1280 bytes even though only
    // slot 1 was filled.
    CControlledCamera::DestroyInstance();
    EXPECT_EQ(std::filesystem::file_size(StatesFile()), 1280u);

    // A new singleton finds a valid slot 1 in the file and starts from it, taking the move speeds
    // from the slot's far plane.
    camera = CControlledCamera::GetInstance(nullptr);
    ExpectEye(*camera, D3DXVECTOR3(7.0f, 8.0f, 9.0f));
    EXPECT_FLOAT_EQ(camera->GetForwardBackMoveSpeed(), 175.0f);  // far 70000 x 0.0025
    EXPECT_FLOAT_EQ(camera->GetUpDownMoveSpeed(), 175.0f);
}

TEST_F(ControlledCameraTest, WithoutSlotOneItStartsAtTheSourceCamera)
{
    Camera source("Camera01");
    source.SetNearPlane(4.0f);
    source.SetFarPlane(1000.0f);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 4.0f, 5.0f, 6.0f);
    source.SetWorldMatrix(world);

    CControlledCamera* camera = CControlledCamera::GetInstance(&source);
    // The translation (4, 5, 6) comes back as the eye (4, 6, 5), because the source camera's Y and
    // Z are swapped into the camera's frame.
    ExpectEye(*camera, D3DXVECTOR3(4.0f, 6.0f, 5.0f));
    EXPECT_NEAR(camera->GetNearPlane(), 4.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 1000.0f, 0.5f);
    EXPECT_NEAR(camera->GetForwardBackMoveSpeed(), 5.0f, 0.01f);  // far x 0.005
    float angles[2];
    camera->GetAngles(angles);
    // The first angle is π/2 and the second is 0 for an unrotated source.
    EXPECT_FLOAT_EQ(angles[0], 1.5707964f);
    EXPECT_FLOAT_EQ(angles[1], 0.0f);
}

TEST_F(ControlledCameraTest, TruncatedStatesFileIsRefusedAtCreation)
{
    {
        CControlledCamera camera;
        camera.SetPosition(D3DXVECTOR3(7.0f, 8.0f, 9.0f));
        camera.SaveState(1);
    }
    // Cuts the file to 1000 bytes, so it fails the exact-length check when the next singleton is
    // created.
    std::filesystem::resize_file(StatesFile(), 1000);
    const std::string refused = TestSupport::TempDir::Read(StatesFile());

    TestSupport::LogCapture log;
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    EXPECT_FALSE(camera->GetState(1).m_bValid);
    ExpectEye(*camera, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // Because the refused file gives no slot 1, the camera falls back to the origin and a far
    // plane of 260000.
    EXPECT_EQ(camera->GetFarPlane(), 260000.0f);
    EXPECT_NE(log.Text().find("is not 1280 bytes long"), std::string::npos) << log.Text();

    // The exit writes a fresh file; the refused one is still there for the user.
    CControlledCamera::DestroyInstance();
    EXPECT_EQ(std::filesystem::file_size(StatesFile()), 1280u);
    std::filesystem::path kept = StatesFile();
    kept += ".damaged";
    EXPECT_EQ(TestSupport::TempDir::Read(kept), refused);
}

TEST_F(ControlledCameraTest, StatesWithoutAFiniteViewAreNotShown)
{
    const float kDenormal = 1e-40f;
    // In each pass both slot 1, which is restored at start-up, and slot 3, which is restored by a
    // key press, hold the same unusable view. This checks that neither path produces a non-finite
    // view or projection.
    for (bool singular : {false, true}) {
        SCOPED_TRACE(singular ? "all but singular orientation" : "denormal field of view");
        ControlledCameraStates states{};
        for (std::size_t slot : {std::size_t(1), std::size_t(3)}) {
            ControlledCameraState& s = states[slot];
            s.m_bValid = true;
            s.m_Eye = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
            D3DXMatrixIdentity(&s.m_Orientation);
            s.m_FieldOfView = singular ? 1.0f : kDenormal;
            if (singular)
                s.m_Orientation._22 = kDenormal;
        }
        std::filesystem::create_directories(StatesFile().parent_path());
        ASSERT_TRUE(WriteControlledCameraStates(StatesFile(), states));

        TestSupport::LogCapture log;
        CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
        Settle(*camera);
        m_Input.Press({'3'});
        camera->ProcessInput();
        camera->UpdateViewMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix().m[r][c])) << r << c;
                EXPECT_TRUE(std::isfinite(camera->GetViewMatrix().m[r][c])) << r << c;
            }
        // Destroys the singleton so the next pass reads the states file it has just written, not
        // the previous camera.
        CControlledCamera::DestroyInstance();
    }
}

TEST_F(ControlledCameraTest, MovesFollowKeysWheelAndCapsLock)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> keys;
        std::int16_t capsLock;
        LONG wheel;
        // Case values are worked from the step sizes they imply. A key step is speed 10. The wheel
        // gives 0.05 × speed per unit, so 120 units give 60. Caps Lock scales by 0.2, so a key
        // step gives 2 and a wheel of −120 gives −12. A right-button pan gives 3 per mouse unit
        // with screen y inverted, so dx 10 and dy 5 give (30, −15), and 6 with Caps Lock. `End`
        // raises the eye and `Insert` lowers it.
        D3DXVECTOR3 eye;  // from the origin, looking along +Z, speed 10
        // These default to zero, so cases without a pan can leave them out of the brace list.
        LONG dx = 0;
        LONG dy = 0;
    };
    const Case cases[] = {
        {"forward", {VK_UP}, 0, 0, {0, 0, 10}},
        {"forward wins over back", {VK_UP, VK_DOWN}, 0, 0, {0, 0, 10}},
        {"left wins over right", {VK_LEFT, VK_RIGHT}, 0, 0, {-10, 0, 0}},
        {"up and down both apply", {VK_END, VK_INSERT}, 0, 0, {0, 0, 0}},
        {"wheel replaces the keys", {VK_UP}, 0, 120, {0, 0, 60}},
        {"caps lock scales keys", {VK_UP, VK_END}, 1, 0, {0, 2, 2}},
        {"caps lock scales the wheel", {}, 1, -120, {0, 0, -12}},
        {"right button pans", {VK_RBUTTON}, 0, 0, {30, -15, 0}, 10, 5},
        {"caps lock scales the pan", {VK_RBUTTON}, 1, 0, {6, 0, 0}, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CControlledCamera camera;
        // The cameras in these tests must not overwrite the states file when they are destroyed.
        camera.SetSaveStatesOnDestruction(false);
        Settle(camera);
        // Only the first value, the move speed, matters to the expected eyes; the others are all
        // set to 1.
        camera.SetInputParameters(10.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        m_Input.Press(c.keys);
        m_Input.m_Keys[VK_CAPITAL] = c.capsLock;
        m_Input.m_Move[0] = c.dx;
        m_Input.m_Move[1] = c.dy;
        m_Input.m_Move[2] = c.wheel;
        camera.ProcessInput();
        ExpectEye(camera, c.eye);
    }
}

TEST_F(ControlledCameraTest, FirstStepCountsMouseMovementFromBeforeOnce)
{
    CControlledCamera first;
    first.SetSaveStatesOnDestruction(false);
    m_Input.m_Move[2] = 240;
    first.ProcessInput();
    // Reads how far the shared wheel total has run after the first camera's step; the second
    // camera is expected to pick up exactly this amount.
    const LONG wheelSoFar = CControlledCamera::GetMouseTotals()[2];

    CControlledCamera second;
    second.SetSaveStatesOnDestruction(false);
    second.SetInputParameters(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // The second call must not count that movement again, so the eye after two steps equals one
    // step's worth.
    second.ProcessInput();
    second.ProcessInput();
    ExpectEye(second, D3DXVECTOR3(0, 0, static_cast<float>(wheelSoFar) * 0.05f));  // all of it, once
}

TEST_F(ControlledCameraTest, LookTurnsWithoutCapsLockAndStopsShortOfThePoles)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    Settle(camera);
    m_Input.Press({VK_LBUTTON});
    // Caps Lock is on to show that it does not slow the look: 100 units still turn 0.2 rad, or
    // 0.002 rad per unit.
    m_Input.m_Keys[VK_CAPITAL] = 1;
    m_Input.m_Move[0] = 100;  // yaw 0.2 rad
    camera.ProcessInput();
    const D3DXMATRIX& o = camera.GetOrientation();
    // `atan2` of the third row's x and z gives the yaw of the view direction.
    EXPECT_NEAR(std::atan2(o._31, o._33), 0.2f, 1e-5f);
    // The cursor stays pinned where the drag began.
    EXPECT_EQ(m_Input.m_Cursor.x, 100);

    // Pitch that would pass the pole is dropped; the yaw of the step stays.
    D3DXMATRIX nearPole;
    // Starts with the forward vector 0.02 rad short of straight up, so a 0.04 rad pitch would
    // carry it past the pole.
    D3DXMatrixRotationX(&nearPole, -(1.5707964f - 0.02f));
    camera.SetOrientation(nearPole);
    m_Input.m_Move[0] = 50;
    m_Input.m_Move[1] = -20;  // 0.04 rad towards the pole
    camera.ProcessInput();
    D3DXVECTOR3 f;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVec3TransformNormal(&f, &z, &camera.GetOrientation());
    // The angle between forward and +Y is still 0.02, so the pitch was dropped; the 50-unit yaw
    // (0.1 rad) still applied.
    EXPECT_NEAR(std::acos(f.y), 0.02f, 1e-4f);
    EXPECT_NEAR(std::atan2(f.x, f.z), 0.1f, 1e-3f);
}

TEST_F(ControlledCameraTest, MiddleButtonOrbitsTheOriginWithoutASelection)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    Settle(camera);
    // Places the eye 10 units behind the origin; with nothing selected, the orbit turns about the
    // origin, keeping that distance.
    camera.SetPosition(D3DXVECTOR3(0.0f, 0.0f, -10.0f));
    m_Input.Press({VK_MBUTTON});
    m_Input.m_Move[0] = 250;  // yaw 0.5 rad
    camera.ProcessInput();
    ExpectEye(camera, D3DXVECTOR3(-10.0f * std::sin(0.5f), 0.0f, -10.0f * std::cos(0.5f)));

    // Releasing the button puts the cursor back once more.
    m_Input.m_Cursor = POINT{300, 300};
    m_Input.Press({});
    camera.ProcessInput();
    // The cursor returns to (100, 100), where the drag began, not to where it was just put.
    EXPECT_EQ(m_Input.m_Cursor.x, 100);
}

TEST_F(ControlledCameraTest, CursorOutsideTheWindowDiscardsTheStep)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    Settle(camera);
    camera.SetInputParameters(10.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // Any non-null handle makes the camera check the cursor against the fake window rectangle (0,
    // 0)–(640, 480).
    camera.SetWindow(reinterpret_cast<HWND>(1));
    // One pixel right of the window, so the key press and wheel of this step are discarded.
    m_Input.m_Cursor = POINT{641, 10};
    m_Input.Press({VK_UP});
    m_Input.m_Move[2] = 120;
    camera.ProcessInput();
    ExpectEye(camera, D3DXVECTOR3(0, 0, 0));

    // On the edge counts as inside; the wheel moved outside is not replayed.
    m_Input.m_Cursor = POINT{640, 480};
    camera.ProcessInput();
    // Only the `VK_UP` step of 10 applies; a replayed wheel of 120 would have replaced it with 60.
    ExpectEye(camera, D3DXVECTOR3(0, 0, 10));
}

TEST_F(ControlledCameraTest, ViewTurnsTheYUpFrameIntoTheScenesZUpFrame)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    // The eye (1, 2, 3) is in the camera's Y-up frame; the scene sees it as (1, 3, 2), as the
    // world matrix's translation shows.
    camera.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    camera.UpdateViewMatrix();

    // Forward (+Z of the camera's frame) is the scene's +Y, up is its +Z.
    D3DXVECTOR3 ahead(1.0f, 8.0f, 2.0f), above(1.0f, 3.0f, 3.0f), inView;
    // Relative to the scene eye (1, 3, 2), `ahead` lies 5 along scene +Y and so 5 along view z;
    // `above` lies 1 along scene +Z and so 1 along view y.
    D3DXVec3TransformCoord(&inView, &ahead, &camera.GetViewMatrix());
    EXPECT_NEAR(inView.x, 0.0f, 1e-5f);
    EXPECT_NEAR(inView.y, 0.0f, 1e-5f);
    EXPECT_NEAR(inView.z, 5.0f, 1e-5f);
    D3DXVec3TransformCoord(&inView, &above, &camera.GetViewMatrix());
    EXPECT_NEAR(inView.y, 1.0f, 1e-5f);

    const D3DXMATRIX& world = camera.GetWorldMatrix();
    EXPECT_EQ(world._41, 1.0f);
    EXPECT_EQ(world._42, 3.0f);
    EXPECT_EQ(world._43, 2.0f);

    EXPECT_EQ(camera.GetPosition()->y, 2.0f);
    camera.SetSwizzleYZ(true);
    // With the swizzle on, `GetPosition` gives the position in the scene's frame, where y is the
    // camera's z.
    EXPECT_EQ(camera.GetPosition()->y, 3.0f);
}

TEST_F(ControlledCameraTest, ControlKeys)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    // Listed in Win32 key codes: 1, 2 and 4 are the left, right and middle mouse buttons, 16, 17
    // and 20 are Shift, Ctrl and Caps Lock, and 35–40 and 45 are End, the arrow keys and Insert;
    // the digits serve as slot keys.
    for (unsigned key : {255u, 1u, 2u, 4u, 16u, 17u, 20u, 35u, 37u, 38u, 39u, 40u, 45u, unsigned('0'), unsigned('9')})
        EXPECT_TRUE(camera.IsControlKey(key)) << key;
    // Escape (27), Delete (46) and letters are not handled by the free camera while letter keys
    // are off.
    for (unsigned key : {27u, 46u, unsigned('W'), unsigned('Q')})
        EXPECT_FALSE(camera.IsControlKey(key)) << key;
    // With letter keys on, 'W' becomes a control key but 'Q' still does not.
    camera.SetLetterKeys(true);
    EXPECT_TRUE(camera.IsControlKey('W'));
    EXPECT_FALSE(camera.IsControlKey('Q'));
}

//--- The orbiting variant --------------------------------------------------------------------

namespace {

// The length of the vector from the orbit centre to the eye.
float Distance(const CRoundControlledCamera& camera)
{
    const D3DXVECTOR3 offset = camera.GetEye() - camera.GetCenter();
    return D3DXVec3Length(&offset);
}

// The view direction (the orientation's third row) points at the centre.
void ExpectAimedAtCentre(const CRoundControlledCamera& camera)
{
    D3DXVECTOR3 toCentre = camera.GetCenter() - camera.GetEye();
    D3DXVec3Normalize(&toCentre, &toCentre);
    const D3DXMATRIX& m = camera.GetOrientation();
    EXPECT_NEAR(m._31, toCentre.x, 1e-4f);
    EXPECT_NEAR(m._32, toCentre.y, 1e-4f);
    EXPECT_NEAR(m._33, toCentre.z, 1e-4f);
}

} // namespace

TEST_F(ControlledCameraTest, OrbitingCameraTurnsRisesAndClosesInOnItsCentre)
{
    CRoundControlledCamera camera;
    // The first step, with no keys held, takes up mouse movement left over from earlier cameras
    // and places the eye 20000 along +Z from the centre, at an orbit angle of π/2.
    m_Input.Press({});
    camera.ProcessInput();
    ExpectEye(camera, D3DXVECTOR3(0.0f, 0.0f, 20000.0f));
    EXPECT_NEAR(camera.GetOrbitAngle(), 1.5707964f, 1e-5f);
    ExpectAimedAtCentre(camera);

    // Arrows turn about the axis; the distance and the angle to the axis stay.
    m_Input.Press({VK_RIGHT});
    camera.ProcessInput();
    // A right-arrow step turns the eye 0.01 rad about the axis, moving x by 20000 × sin 0.01,
    // about 200.
    EXPECT_NEAR(std::fabs(camera.GetEye().x), 20000.0f * std::sin(0.01f), 0.05f);
    EXPECT_NEAR(Distance(camera), 20000.0f, 0.05f);
    EXPECT_NEAR(camera.GetOrbitAngle(), 1.5707964f, 1e-5f);
    ExpectAimedAtCentre(camera);
    m_Input.Press({VK_LEFT});
    camera.ProcessInput();
    EXPECT_NEAR(camera.GetEye().x, 0.0f, 0.05f);

    struct Case
    {
        int key;
        float angleChange;
        float distanceChange;
    };
    // Up and Delete reduce the angle to the axis by 0.01 rad; Down and Page Down raise it. End
    // moves the eye 100 closer and Insert moves it 100 further away.
    const Case cases[] = {
        {VK_UP, -0.01f, 0.0f},   {VK_DELETE, -0.01f, 0.0f}, {VK_DOWN, 0.01f, 0.0f},
        {VK_NEXT, 0.01f, 0.0f},  {VK_END, 0.0f, -100.0f},   {VK_INSERT, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const float angle = camera.GetOrbitAngle(), distance = Distance(camera);
        m_Input.Press({c.key});
        camera.ProcessInput();
        EXPECT_NEAR(camera.GetOrbitAngle() - angle, c.angleChange, 1e-4f);
        EXPECT_NEAR(Distance(camera) - distance, c.distanceChange, 0.05f);
        ExpectAimedAtCentre(camera);
    }

    // The angle stops at 30 and 120 degrees.
    m_Input.Press({VK_UP});
    // Two hundred steps of 0.01 rad cover 2 rad, more than enough to reach either limit from
    // anywhere in the range.
    for (int i = 0; i < 200; ++i)
        camera.ProcessInput();
    EXPECT_NEAR(camera.GetOrbitAngle(), CRoundControlledCamera::kMinOrbitAngle, 1e-4f);
    EXPECT_GT(camera.GetEye().y, 0.0f);
    m_Input.Press({VK_NEXT});
    for (int i = 0; i < 200; ++i)
        camera.ProcessInput();
    EXPECT_NEAR(camera.GetOrbitAngle(), CRoundControlledCamera::kMaxOrbitAngle, 1e-4f);
    ExpectAimedAtCentre(camera);

    // End never takes the eye through the centre.
    camera.SetPosition(camera.GetCenter() + D3DXVECTOR3(0.0f, 0.0f, 50.0f));
    const D3DXVECTOR3 before = camera.GetEye();
    m_Input.Press({VK_END});
    camera.ProcessInput();
    ExpectEye(camera, before);
}

TEST_F(ControlledCameraTest, OrbitingCameraDragsWithAHiddenCursorKeptInItsBox)
{
    CRoundControlledCamera camera;
    m_Input.Press({});
    camera.ProcessInput();

    m_Input.Press({VK_LBUTTON});
    // The left button turns 0.005 rad per horizontal unit while the cursor is hidden.
    m_Input.m_Move[0] = 100;  // 0.5 rad about the axis
    m_Input.m_Cursor = POINT{500, 50};
    camera.ProcessInput();
    EXPECT_FALSE(m_Input.m_bCursorVisible);
    EXPECT_NEAR(std::fabs(camera.GetEye().x), 20000.0f * std::sin(0.5f), 0.5f);
    EXPECT_NEAR(camera.GetEye().z, 20000.0f * std::cos(0.5f), 0.5f);
    // A cursor outside the box is put back at (200, 200).
    EXPECT_EQ(m_Input.m_Cursor.x, 200);
    EXPECT_EQ(m_Input.m_Cursor.y, 200);

    // Inside the box the cursor is left alone; y movement turns over the axis.
    m_Input.m_Move[1] = -20;
    m_Input.m_Cursor = POINT{300, 390};
    const float angle = camera.GetOrbitAngle();
    camera.ProcessInput();
    EXPECT_EQ(m_Input.m_Cursor.x, 300);
    // Vertical movement of −20 lowers the orbit angle by 0.1 rad, at the same 0.005 rad per unit.
    EXPECT_NEAR(camera.GetOrbitAngle(), angle - 0.1f, 1e-4f);

    m_Input.Press({});
    camera.ProcessInput();
    EXPECT_TRUE(m_Input.m_bCursorVisible);
}

TEST_F(ControlledCameraTest, OrbitingSlotsKeepCentreAxisAngleAndPlanes)
{
    {
        CRoundControlledCamera camera;
        m_Input.Press({});
        camera.ProcessInput();
        camera.SetCenter(D3DXVECTOR3(10.0f, 20.0f, 30.0f));
        // The axis is given with length 2; restoring the slot later gives back the unit vector (0,
        // 0, 1).
        camera.SetAxis(D3DXVECTOR3(0.0f, 0.0f, 2.0f));
        camera.SetOrbitAngle(1.0f);
        camera.SetNearPlane(5.0f);
        camera.SetFarPlane(9000.0f);
        m_Input.Press({VK_CONTROL, '4'});
        camera.ProcessInput();
        const D3DXVECTOR3 savedEye = camera.GetEye();

        camera.SetCenter(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        camera.SetAxis(D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        camera.SetOrbitAngle(2.0f);
        camera.SetNearPlane(50.0f);
        camera.SetFarPlane(90000.0f);
        m_Input.Press({'4'});
        // Unlike the free camera, the orbiting camera restores the planes from the slot as well as
        // the centre, axis and angle.
        camera.ProcessInput();
        const D3DXVECTOR3 moved = camera.GetEye() - savedEye;
        EXPECT_LT(D3DXVec3Length(&moved), 0.05f);
        EXPECT_EQ(camera.GetCenter(), D3DXVECTOR3(10.0f, 20.0f, 30.0f));
        EXPECT_EQ(camera.GetAxis(), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        EXPECT_NEAR(camera.GetOrbitAngle(), 1.0f, 1e-4f);
        EXPECT_EQ(camera.GetNearPlane(), 5.0f);
        EXPECT_EQ(camera.GetFarPlane(), 9000.0f);
    }
    // The shared file holds the orbit fields where the free camera leaves them.
    ControlledCameraStates states{};
    ASSERT_TRUE(ReadControlledCameraStates(StatesFile(), &states));
    EXPECT_TRUE(states[4].m_bValid);
    EXPECT_EQ(states[4].m_OrbitCenter, D3DXVECTOR3(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(states[4].m_OrbitAxis, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(states[4].m_OrbitAngle, 1.0f, 1e-4f);
}

TEST_F(ControlledCameraTest, OrbitingSlotsWithoutAFiniteOrbitAreRefused)
{
    const float kNaN = std::nanf("");
    const float kInf = INFINITY;
    struct Case
    {
        const char* name;
        D3DXVECTOR3 centre;
        D3DXVECTOR3 axis;
        float angle;
    };
    const Case cases[] = {
        {"NaN centre", D3DXVECTOR3(kNaN, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), 1.0f},
        {"infinite axis", D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, kInf, 0.0f), 1.0f},
        {"huge centre", D3DXVECTOR3(3e38f, -3e38f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), 1.0f},
        {"huge axis", D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(3e38f, 3e38f, 0.0f), 1.0f},
        {"NaN angle", D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlledCameraStates states{};
        ControlledCameraState& s = states[3];
        s.m_bValid = true;
        s.m_Eye = D3DXVECTOR3(0.0f, 0.0f, 500.0f);
        D3DXMatrixIdentity(&s.m_Orientation);
        s.m_OrbitCenter = c.centre;
        s.m_OrbitAxis = c.axis;
        s.m_OrbitAngle = c.angle;
        std::filesystem::create_directories(StatesFile().parent_path());
        ASSERT_TRUE(WriteControlledCameraStates(StatesFile(), states));

        TestSupport::LogCapture log;
        CRoundControlledCamera* camera = CRoundControlledCamera::GetInstance(nullptr);
        m_Input.Press({});
        // The first step takes up leftover mouse movement, so the second step does only the
        // restore of slot 3.
        camera->ProcessInput();
        m_Input.Press({'3'});
        camera->ProcessInput();
        camera->UpdateViewMatrix();
        // The refusal is logged under the `CAMERA:` prefix; the eye and view must stay finite
        // anyway.
        EXPECT_NE(log.Text().find("CAMERA: camera state 3"), std::string::npos) << log.Text();
        EXPECT_TRUE(std::isfinite(camera->GetEye().x) && std::isfinite(camera->GetEye().y) &&
                    std::isfinite(camera->GetEye().z));
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_TRUE(std::isfinite(camera->GetViewMatrix().m[r][col])) << r << col;
        CControlledCamera::DestroyInstance();
        std::filesystem::remove(StatesFile().string() + ".damaged");
    }
}

TEST_F(ControlledCameraTest, OrbitingCameraSharesTheHolderAndTheTimer)
{
    CControlledCamera* free = CControlledCamera::GetInstance(nullptr);
    Settle(*free);
    free->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    m_Input.Press({VK_CONTROL, '6'});
    // Saves slot 6 so the orbiting camera can show that it received the free camera's slots
    // through the file.
    free->ProcessInput();

    // Replacing the free camera writes its slots, which the new one reads.
    CRoundControlledCamera* round = CRoundControlledCamera::GetInstance(nullptr);
    // The free camera has been destroyed, which wrote its slots, and the orbiting one now fills
    // the single holder for both classes.
    EXPECT_EQ(CControlledCamera::PeekInstance(), round);
    EXPECT_EQ(CRoundControlledCamera::GetInstance(nullptr), round);
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), round);
    EXPECT_TRUE(round->GetState(6).m_bValid);
    EXPECT_EQ(round->GetName(), "ControlledCamera");
    // The orbiting camera adds Delete and Page Down as control keys but ignores letter keys.
    EXPECT_TRUE(round->IsControlKey(VK_DELETE));
    EXPECT_TRUE(round->IsControlKey(VK_NEXT));
    EXPECT_TRUE(round->IsControlKey(VK_LEFT));
    EXPECT_FALSE(round->IsControlKey('W'));

    m_Input.Press({});
    // The timer callback steps the camera in the holder; this first step only takes up leftover
    // movement, so the `Insert` step that follows is the only one to move it, by 100 outwards from
    // 20000.
    ControlledCameraTimerProc(nullptr, 0, 0, 0);
    m_Input.Press({VK_INSERT});
    ControlledCameraTimerProc(nullptr, 0, 0, 0);
    EXPECT_NEAR(Distance(*round), 20100.0f, 0.05f);
}

} // namespace controlled_camera_test
