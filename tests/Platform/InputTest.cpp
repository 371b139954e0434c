// Desktop input events as window messages: keys with their virtual-key codes
// and flags, typed text, mouse buttons/motion/wheel, focus, and the input
// state kept along the way. Events are injected with SDL_PushEvent.
#include "Platform/Clock.h"
#include "Platform/Input.h"
#include "Platform/MessageQueue.h"
#include "Platform/Window.h"
#include "Platform/WindowLocal.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace input_test {

using namespace Platform;
using TestSupport::VideoSession;

namespace {

// Messages of the given kinds taken from the queue, in order (others are dropped).
std::vector<MSG> Take(std::initializer_list<UINT> kinds)
{
    // Drains the whole queue. An empty list discards everything, which is how tests flush earlier
    // messages. A message is added once for each matching entry in kinds.
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        for (UINT kind : kinds)
            if (msg.message == kind)
                taken.push_back(msg);
    return taken;
}

void PushKey(Uint32 windowId, Uint32 type, SDL_Keycode key, SDL_Scancode scancode, bool repeat = false)
{
    SDL_Event event{};
    event.type = type;
    event.key.windowID = windowId;
    // The pressed or released state follows the event type, and repeat marks an auto-repeated
    // press.
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

void PushButton(Uint32 windowId, Uint32 type, Uint8 button, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// x and y are the absolute position, and dx and dy are the relative motion that ReadMouseDelta
// sums.
void PushMotion(Uint32 windowId, int x, int y, int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = windowId;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    SDL_PushEvent(&event);
}

void PushWindowEvent(Uint32 windowId, Uint8 what)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = what;
    SDL_PushEvent(&event);
}

class InputTest : public ::testing::Test
{
protected:
    void Start(VideoSession::Want want)
    {
        m_Video = std::make_unique<VideoSession>(want);
        // Requires a video session before creating any window. SkipReason explains a failed start.
        ASSERT_TRUE(m_Video->Started()) << m_Video->SkipReason();
        WindowDesc desc;
        desc.width = 200;
        desc.height = 100;
        m_Window = CreateWindow(desc);
        ASSERT_NE(m_Window, nullptr);
        // The SDL window id addresses the pushed events to this window.
        m_Id = Local::FindWindowRecord(m_Window)->sdlId;
        // Flushes the messages caused by creating the window, so each test sees only the messages
        // for its own events.
        Take({});
    }

    std::unique_ptr<VideoSession> m_Video;
    HWND m_Window = nullptr;
    Uint32 m_Id = 0;
};

} // namespace

TEST(VirtualKeyTest, SdlKeysMapToTheirVirtualKeyCodes)
{
    struct Case
    {
        SDL_Keycode key;
        SDL_Scancode scancode;
        int vk;
    };
    // Letters and digits map to their uppercase ASCII codes, and F1 onward counts up from 0x70.
    // Both Return and keypad Enter give 13. A key with no virtual-key code, such as volume up,
    // gives 0.
    const Case cases[] = {
        {SDLK_w, SDL_SCANCODE_W, 'W'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_F1, SDL_SCANCODE_F1, 0x70},
        {SDLK_F5, SDL_SCANCODE_F5, 116},
        {SDLK_F6, SDL_SCANCODE_F6, 117},
        {SDLK_F13, SDL_SCANCODE_F13, 0x7C},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        {SDLK_TAB, SDL_SCANCODE_TAB, 9},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, 189},
        {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 190},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_LCONTROL},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_RSHIFT},
        {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
        {0x444, SDL_SCANCODE_A, 'A'},         // Cyrillic layout: the key's US position
        {'&', SDL_SCANCODE_1, '1'},           // French layout's top row
        {SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Local::VirtualKeyFromSdl(c.key, c.scancode), c.vk) << "SDL key 0x" << std::hex << c.key;
}

TEST_F(InputTest, KeysBecomeKeyMessagesWithFlagsAndControlCharacters)
{
    Start(VideoSession::Want::X11OrOffscreen);
    // Ctrl is held while W is pressed, repeated and released, so no WM_CHAR is expected for W.
    PushKey(m_Id, SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    PushKey(m_Id, SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
    PushKey(m_Id, SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W, true);
    PushKey(m_Id, SDL_KEYUP, SDLK_w, SDL_SCANCODE_W);
    PushKey(m_Id, SDL_KEYDOWN, SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    PushKey(m_Id, SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
    std::vector<MSG> msgs = Take({WM_KEYDOWN, WM_KEYUP, WM_CHAR});

    struct Expected
    {
        UINT message;
        WPARAM wParam;
        std::uint32_t lParam;
    };
    // Bit 30 marks a key that was already down, bit 31 marks a release, bit 24 marks an extended
    // key, and the low 16 bits hold a repeat count of 1. Left Ctrl is reported as the generic
    // VK_CONTROL in wParam, and Return also produces the control character 13.
    const Expected expected[] = {
        {WM_KEYDOWN, VK_CONTROL, 0x00000001u},
        {WM_KEYDOWN, 'W', 0x00000001u},
        {WM_KEYDOWN, 'W', 0x40000001u},  // auto-repeat: was down already
        {WM_KEYUP, 'W', 0xC0000001u},
        {WM_KEYDOWN, VK_RIGHT, 0x01000001u},  // extended key
        {WM_KEYDOWN, VK_RETURN, 0x00000001u},
        {WM_CHAR, 13, 0x00000001u},
    };
    ASSERT_EQ(msgs.size(), std::size(expected));
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        EXPECT_EQ(msgs[i].hwnd, m_Window) << i;
        EXPECT_EQ(msgs[i].message, expected[i].message) << i;
        EXPECT_EQ(msgs[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(msgs[i].lParam), expected[i].lParam) << i;
    }
    // A negative GetKeyState result means down. Left Ctrl sets both the generic and the left-side
    // state but not the right.
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
    EXPECT_GE(GetKeyState(VK_RCONTROL), 0);
    EXPECT_GE(GetKeyState('W'), 0);

    PushKey(m_Id, SDL_KEYUP, SDLK_LCTRL, SDL_SCANCODE_LCTRL);
    PushKey(m_Id, SDL_KEYDOWN, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK);
    PushKey(m_Id, SDL_KEYUP, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK);
    Take({});
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    // Pressing and releasing Caps Lock leaves it up, with the toggle bit set. An unknown key code
    // reads as 0.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // up, toggled on
    EXPECT_EQ(GetKeyState(999), 0);
}

TEST_F(InputTest, TypedTextBecomesOneCharacterMessagePerCodePoint)
{
    Start(VideoSession::Want::X11OrOffscreen);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = m_Id;
    // Each valid UTF-8 sequence becomes one code point. The invalid 0xFF byte yields no message,
    // so three characters remain.
    SDL_strlcpy(event.text.text, "a\xC3\xA9\xFF\xE2\x82\xAC", sizeof(event.text.text));  // a, e-acute, junk, euro
    SDL_PushEvent(&event);
    std::vector<MSG> msgs = Take({WM_CHAR});
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].wParam, WPARAM{'a'});
    EXPECT_EQ(msgs[1].wParam, WPARAM{0xE9});
    EXPECT_EQ(msgs[2].wParam, WPARAM{0x20AC});
}

TEST_F(InputTest, MouseMessagesCarrySignedPositionsAndTheRelativeMotionAccumulates)
{
    Start(VideoSession::Want::X11OrOffscreen);
    const std::uint64_t before = MonotonicMilliseconds();
    // Clears any accumulated motion, wheel and buttons so the later read covers only these events.
    ReadMouseDelta();
    PushButton(m_Id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    PushMotion(m_Id, -5, 300, 3, -2);
    PushMotion(m_Id, -1, 301, 4, 1);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = m_Id;
    wheel.wheel.y = 2;
    SDL_PushEvent(&wheel);
    std::vector<MSG> msgs = Take({WM_SETCURSOR, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEWHEEL});

    // Each mouse message is preceded by a WM_SETCURSOR, so the button, two moves and the wheel
    // give 7 messages. The wheel is last, at index 6.
    ASSERT_EQ(msgs.size(), 7u);
    EXPECT_EQ(msgs[0].message, WM_SETCURSOR);
    // The high word of WM_SETCURSOR's lParam names the mouse message that triggered it.
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(msgs[0].lParam)), WM_LBUTTONDOWN);
    EXPECT_EQ(msgs[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(msgs[1].wParam, MK_LBUTTON);
    EXPECT_EQ(GET_X_LPARAM(msgs[1].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(msgs[1].lParam), 20);
    EXPECT_EQ(msgs[2].message, WM_SETCURSOR);
    EXPECT_EQ(msgs[3].message, WM_MOUSEMOVE);
    EXPECT_EQ(msgs[3].wParam, MK_LBUTTON);
    // GET_X_LPARAM sign-extends, so a position left of the window stays -5.
    EXPECT_EQ(GET_X_LPARAM(msgs[3].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(msgs[3].lParam), 300);
    EXPECT_EQ(msgs[6].message, WM_MOUSEWHEEL);
    // Wheel y 2 is 2 notches of 120.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msgs[6].wParam), 240);

    MouseDelta delta = ReadMouseDelta();
    // Relative motion sums across both events: dx 3+4 = 7 and dy -2+1 = -1.
    EXPECT_EQ(delta.dx, 7);
    EXPECT_EQ(delta.dy, -1);
    EXPECT_EQ(delta.wheel, 240);
    EXPECT_EQ(delta.buttons[0], 0x80);
    // A second read returns zero motion and wheel, because reading resets them. The button byte
    // reports current state, so it stays 0x80 while the button is held.
    delta = ReadMouseDelta();
    EXPECT_EQ(delta.dx, 0);
    EXPECT_EQ(delta.wheel, 0);
    EXPECT_EQ(delta.buttons[0], 0x80);  // still held
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    EXPECT_GE(GetLastInputTime(), before);

    PushButton(m_Id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20);
    msgs = Take({WM_LBUTTONUP});
    ASSERT_EQ(msgs.size(), 1u);
    // After the release no buttons are held, so wParam is 0 and the button byte clears.
    EXPECT_EQ(msgs[0].wParam, 0u);
    EXPECT_EQ(ReadMouseDelta().buttons[0], 0);
}

TEST_F(InputTest, FocusMovesActivationAndTheProgramLosesItOnlyWhenNoWindowHasIt)
{
    // A second window lets focus move within the program.
    Start(VideoSession::Want::Offscreen);
    WindowDesc desc;
    HWND other = CreateWindow(desc);
    ASSERT_NE(other, nullptr);
    const Uint32 otherId = Local::FindWindowRecord(other)->sdlId;
    const std::initializer_list<UINT> kinds = {WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};

    PushWindowEvent(m_Id, SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<MSG> msgs = Take(kinds);
    // The first WM_ACTIVATEAPP is checked at index 0 and the activation of m_Window at index 2.
    ASSERT_EQ(msgs.size(), 4u);  // the program's activation reaches both windows
    EXPECT_EQ(msgs[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(msgs[0].wParam, WPARAM{TRUE});
    EXPECT_EQ(msgs[2].message, WM_ACTIVATE);
    EXPECT_EQ(msgs[2].hwnd, m_Window);
    EXPECT_EQ(msgs[2].wParam, WA_ACTIVE);
    EXPECT_EQ(msgs[3].message, WM_SETFOCUS);

    // Focus moving to our other window: no WM_ACTIVATEAPP.
    PushWindowEvent(m_Id, SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(otherId, SDL_WINDOWEVENT_FOCUS_GAINED);
    msgs = Take(kinds);
    ASSERT_EQ(msgs.size(), 4u);
    // Only window-level messages appear: deactivation and focus loss for m_Window, then index 2
    // for the other window.
    EXPECT_EQ(msgs[0].message, WM_ACTIVATE);
    EXPECT_EQ(msgs[0].wParam, WA_INACTIVE);
    EXPECT_EQ(msgs[1].message, WM_KILLFOCUS);
    EXPECT_EQ(msgs[2].hwnd, other);

    PushWindowEvent(otherId, SDL_WINDOWEVENT_FOCUS_LOST);
    msgs = Take(kinds);
    ASSERT_EQ(msgs.size(), 4u);
    // When the last focused window loses focus, the program's deactivation appears at index 2,
    // with wParam FALSE.
    EXPECT_EQ(msgs[2].message, WM_ACTIVATEAPP);
    EXPECT_EQ(msgs[2].wParam, WPARAM{FALSE});
}

} // namespace input_test
