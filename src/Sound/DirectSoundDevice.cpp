/*
 * Owns the process's single DirectSound device, primary buffer and 3D listener as globals, with
 * file-local copies of the device capabilities, the listener record, the scene-axis listener
 * position and the primary buffer's saved volume. InitDirectSound builds device, primary buffer,
 * listener and format in that order, filling the local copies as it goes, and ReleaseDirectSound
 * undoes it. The factor setters write into the local listener record, so each UpdateListener sends
 * them again along with the per-frame camera data. A replaceable factory decides how the device is
 * opened.
 */
#include "Sound/DirectSoundDevice.h"

#include "Utils/Log.h"

#include <cstring>
#include <utility>

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;

namespace {

// Filled by InitDirectSound and zeroed by ReleaseDirectSound; GetStoredSoundDeviceCaps hands it
// out without asking the device again.
DSCAPS s_caps{};
// Sent whole by UpdateListener; it starts from the listener's own parameters at start-up, and the
// factor setters store into it so those factors survive each frame's full send.
DS3DLISTENER s_listener{};
// Kept in scene axes, unlike the exchanged vectors in s_listener.
D3DXVECTOR3 s_listenerScenePosition;
// In the buffer's volume units, where 0 is full volume; given back at unmute and at release.
LONG s_savedPrimaryVolume = 0;
bool s_primaryMuted = false;

// A function-local static exists at first use whatever the order of static initialisation; left
// empty, it tests false and InitDirectSound falls back to DirectSoundCreate8.
DirectSoundFactory& Factory()
{
    static DirectSoundFactory s_factory;
    return s_factory;
}

// Scene (x, y, z) becomes device (x, z, y): (1, 2, 3) gives (1, 3, 2). Applying it twice gives the
// input back, so one function serves both directions.
D3DVECTOR SwapYZ(const D3DVECTOR& v) { return {v.x, v.z, v.y}; }

// Returning TRUE keeps the enumeration going, so every device is logged; null strings are logged
// as empty.
BOOL LogSoundDevice(GUID*, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(&g_Log, " Sound device: %s\n", description ? description : "");
    LogPrintf(&g_Log, " Device module: %s\n", module ? module : "");
    return TRUE;
}

// Only set flags are logged; counts and the rate range always are. The speaker line asks g_pDS, so
// this must run after g_pDS is assigned.
void LogDeviceReport(const DSCAPS& caps)
{
    LogPrintf(&g_Log, " Sound device parameters:\n");
    if (caps.dwFlags & DSCAPS_EMULDRIVER)
        LogPrintf(&g_Log, "  is being emulated through the waveform-audio functions\n");
    if (caps.dwFlags & DSCAPS_PRIMARY16BIT)
        LogPrintf(&g_Log, "  supports primary sound buffers with 16-bit samples\n");
    if (caps.dwFlags & DSCAPS_PRIMARYSTEREO)
        LogPrintf(&g_Log, "  supports stereo primary buffers\n");
    if (caps.dwFlags & DSCAPS_SECONDARY16BIT)
        LogPrintf(&g_Log, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n");
    if (caps.dwFlags & DSCAPS_SECONDARYSTEREO)
        LogPrintf(&g_Log, "  supports hardware-mixed stereo secondary buffers\n");
    LogPrintf(&g_Log, "  supports sample rates from %u Hz to %u Hz\n", caps.dwMinSecondarySampleRate,
              caps.dwMaxSecondarySampleRate);
    LogPrintf(&g_Log, "  number of unallocated static buffers %u\n", caps.dwFreeHwMixingStaticBuffers);
    LogPrintf(&g_Log, "  maximum number of static buffers %u\n", caps.dwMaxHwMixingStaticBuffers);
    LogPrintf(&g_Log, "  number of unallocated 3-D buffers %u\n", caps.dwFreeHw3DStaticBuffers);
    LogPrintf(&g_Log, "  maximum number of static 3-D buffers %u\n", caps.dwMaxHw3DStaticBuffers);
    LogPrintf(&g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

// Sends one listener factor at once and keeps it in the copy, even when the
// listener refuses it, so the copy says what the scene asked for.
HRESULT SetListenerFactor(HRESULT (IDirectSound3DListener::*set)(float, DWORD), const char* name, float factor,
                          float& kept)
{
    if (!g_pDSListener)
        return E_FAIL;
    // The member-function pointer lets one helper serve both factors; DS3D_IMMEDIATE applies the
    // value now rather than waiting for a deferred commit.
    HRESULT hr = (g_pDSListener->*set)(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_Log, "  %s error: %s returned %s\n", name, name, DSResultName(hr));
    kept = factor;
    return hr;
}

} // namespace

HRESULT InitDirectSound(HWND hwnd)
{
    // The component runtime that the Windows device needs has no counterpart
    // here, so start-up begins with the device list.
    DirectSoundEnumerateA(LogSoundDevice, nullptr);

    IDirectSound8* device = nullptr;
    // An empty std::function is false, so without a factory the default output device (null GUID)
    // is opened.
    HRESULT hr = Factory() ? Factory()(&device) : DirectSoundCreate8(nullptr, &device, nullptr);
    if (FAILED(hr) || !device) {
        // No output device is what a machine without a sound card meets: the
        // platform layer has said so in words, and a code adds nothing. A
        // success without a device has said nothing yet, so it is logged.
        const bool alreadySaid = hr == DSERR_NODRIVER;
        // A success that delivered no device is turned into a failure so the caller cannot go on
        // with a null device.
        if (SUCCEEDED(hr))
            hr = DSERR_NODRIVER;
        if (!alreadySaid)
            LogPrintf(&g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", DSResultName(hr));
        return hr;
    }
    // The previous objects are released only once a new device exists, so a failed create leaves
    // them untouched; the listener and buffer go before the device they came from.
    Platform::ReleaseAndClear(g_pDSListener);
    Platform::ReleaseAndClear(g_pDSBPrimary);
    Platform::ReleaseAndClear(g_pDS);
    g_pDS = device;

    // Asked after g_pDS is assigned, because GetSoundDeviceBufferCaps reads g_pDS and returns
    // zeros without it.
    s_caps = GetSoundDeviceBufferCaps();
    LogDeviceReport(s_caps);

    // The priority level is what allows SetFormat on the primary buffer further down.
    hr = g_pDS->SetCooperativeLevel(hwnd, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", DSResultName(hr));
        return hr;
    }

    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.guid3DAlgorithm = GUID_NULL;
    // Volume control is asked for so TogglePrimaryMute can work; the fallback keeps the 3D control
    // the listener needs and gives up only volume.
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                  DSResultName(hr));
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", DSResultName(hr));
            return hr;
        }
    }

    // Both attempts carry DSBCAPS_CTRL3D, which the listener query depends on. The pointer is
    // nulled on failure so every later null check sees no listener.
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr)) {
        g_pDSListener = nullptr;
        LogPrintf(&g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  DSResultName(hr));
        return hr;
    }

    s_listener = {};
    s_listener.dwSize = sizeof(DS3DLISTENER);
    // Seeds the record with the device's current values; the result is not checked, so a failure
    // leaves it zero apart from dwSize.
    g_pDSListener->GetAllParameters(&s_listener);
    s_listenerScenePosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);

    // For 16-bit stereo, nBlockAlign is 2 channels × 2 bytes = 4 and nAvgBytesPerSec is 44100 × 4
    // = 176400.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  InitDirectSound error: SetFormat returned %s\n", DSResultName(hr));
        return hr;
    }

    s_savedPrimaryVolume = 0;
    // A primary buffer without volume control reads as full volume.
    if (FAILED(g_pDSBPrimary->GetVolume(&s_savedPrimaryVolume)))
        s_savedPrimaryVolume = 0;
    // A new primary buffer starts unmuted.
    s_primaryMuted = false;
    return S_OK;
}

void ReleaseDirectSound()
{
    // A muted primary gets its saved volume back before release, and the flag is cleared so the
    // next start-up begins unmuted.
    if (s_primaryMuted && g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(s_savedPrimaryVolume);
    s_primaryMuted = false;
    LogPrintf(&g_Log, " Release g_pDSBPrimary\n");
    Platform::ReleaseAndClear(g_pDSBPrimary);
    LogPrintf(&g_Log, " Release g_pDSListener\n");
    Platform::ReleaseAndClear(g_pDSListener);
    LogPrintf(&g_Log, " Release g_pDS\n");
    Platform::ReleaseAndClear(g_pDS);
    // Zeroed so GetStoredSoundDeviceCaps reads as no device after shut-down.
    s_caps = {};
}

HRESULT SetDistanceFactor(float factor)
{
    return SetListenerFactor(&IDirectSound3DListener::SetDistanceFactor, "SetDistanceFactor", factor,
                             s_listener.flDistanceFactor);
}

HRESULT SetRolloffFactor(float factor)
{
    return SetListenerFactor(&IDirectSound3DListener::SetRolloffFactor, "SetRolloffFactor", factor,
                             s_listener.flRolloffFactor);
}

// Reads the device rather than s_listener, so after a refused SetDistanceFactor it shows what the
// device holds, not what was asked.
float GetDistanceFactor()
{
    if (!g_pDSListener)
        return 0.0f;
    float factor = 0.0f;
    HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", DSResultName(hr));
        return 0.0f;
    }
    return factor;
}

HRESULT UpdateListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                       const D3DXVECTOR3& top, float dopplerFactor)
{
    // The scene position and the record are updated before the listener check, so sound objects
    // measure against the camera even without a listener. dwSize is set again each call because
    // SetAllParameters reads it.
    s_listenerScenePosition = position;
    s_listener.dwSize = sizeof(DS3DLISTENER);
    s_listener.vPosition = SwapYZ(position);
    s_listener.vVelocity = SwapYZ(velocity);
    s_listener.vOrientFront = SwapYZ(front);
    s_listener.vOrientTop = SwapYZ(top);
    s_listener.flDopplerFactor = dopplerFactor;
    if (!g_pDSListener)
        return E_FAIL;
    return g_pDSListener->SetAllParameters(&s_listener, DS3D_IMMEDIATE);
}

const D3DXVECTOR3& GetListenerScenePosition() { return s_listenerScenePosition; }

const DS3DLISTENER& GetListenerParameters() { return s_listener; }

// dwSize must be set before GetCaps; a failed call leaves a zeroed record that keeps only the
// size.
DSCAPS GetSoundDeviceBufferCaps()
{
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    if (g_pDS) {
        HRESULT hr = g_pDS->GetCaps(&caps);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DSResultName(hr));
            caps = {};
            caps.dwSize = sizeof(DSCAPS);
        }
    }
    return caps;
}

const DSCAPS& GetStoredSoundDeviceCaps() { return s_caps; }

// DSSPEAKER_CONFIG extracts the layout and DSSPEAKER_GEOMETRY the arc; the arc is consulted only
// for stereo, and an unlisted arc leaves just the first sentence with its trailing newline.
std::string SpeakerConfigText(DWORD config)
{
    switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
        std::string text = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(config)) {
        case DSSPEAKER_GEOMETRY_MIN:
            text += "The speakers are directed over an arc of 5 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_NARROW:
            text += "The speakers are directed over an arc of 10 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_WIDE:
            text += "The speakers are directed over an arc of 20 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MAX:
            text += "The speakers are directed over an arc of 180 degrees.";
            break;
        default:
            break;
        }
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return "unknown speaker config";
    }
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DSResultName(hr));
        return "unknown speaker config";
    }
    return SpeakerConfigText(config);
}

// Unmuting restores the volume read at start-up, not whatever the buffer had just before muting;
// DSBVOLUME_MIN is the buffer's quietest setting.
void TogglePrimaryMute()
{
    if (!g_pDSBPrimary)
        return;
    if (s_primaryMuted) {
        g_pDSBPrimary->SetVolume(s_savedPrimaryVolume);
        s_primaryMuted = false;
    } else {
        g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        s_primaryMuted = true;
    }
}

bool IsPrimaryMuted() { return s_primaryMuted; }

IDirectSound8* GetDirectSound() { return g_pDS; }

// Replaces the shared factory; an empty function makes InitDirectSound's test false, restoring
// DirectSoundCreate8.
void SetDirectSoundFactory(DirectSoundFactory factory) { Factory() = std::move(factory); }
