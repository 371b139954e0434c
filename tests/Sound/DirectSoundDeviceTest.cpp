// Device start-up, the listener and the device report, on a loopback device
// (or one that refuses chosen calls).
#include "Sound/DirectSoundDevice.h"

#include "SoundTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace direct_sound_device_test {

using namespace SoundTest;
using TestSupport::LogCapture;

namespace {

// A device that forwards to a real one but refuses the primary buffer: with
// volume control only, or altogether.
class CRefusingDevice final : public IDirectSound8
{
public:
    // Takes one reference on the inner device, held until this wrapper's own count, which starts
    // at 1 for its creator, reaches zero.
    CRefusingDevice(IDirectSound8* inner, bool refuseAll) : m_inner(inner), m_refuseAll(refuseAll) { inner->AddRef(); }

    // Forwards to the inner device, so a caller asking for another interface gets the inner
    // object's, not this wrapper.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_inner->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return ++m_refs; }
    // Keeps its own count apart from the inner one; at zero it drops the single inner reference
    // taken in the constructor and deletes itself, and the private destructor leaves Release as
    // the only way to destroy it.
    ULONG Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0) {
            m_inner->Release();
            delete this;
        }
        return refs;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        // Only primary buffer requests are refused: all of them with refuseAll, otherwise only
        // those asking for DSBCAPS_CTRLVOLUME; every other buffer goes to the real device.
        if (desc && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) &&
            (m_refuseAll || (desc->dwFlags & DSBCAPS_CTRLVOLUME))) {
            *buffer = nullptr;
            return DSERR_CONTROLUNAVAIL;
        }
        return m_inner->CreateSoundBuffer(desc, buffer, outer);
    }
    HRESULT GetCaps(DSCAPS* caps) override { return m_inner->GetCaps(caps); }
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override { return m_inner->SetCooperativeLevel(hwnd, level); }
    HRESULT GetSpeakerConfig(DWORD* config) override { return m_inner->GetSpeakerConfig(config); }

private:
    ~CRefusingDevice() override = default;
    ULONG m_refs = 1;
    IDirectSound8* m_inner;
    bool m_refuseAll;
};

class DirectSoundDeviceTest : public LoopbackSound
{
protected:
    // Each call of the installed factory wraps the fixture's loopback device m_device in a new
    // CRefusingDevice, and the tests below call InitDirectSound after this to start on that
    // wrapper.
    void UseRefusingDevice(bool refuseAll)
    {
        SetDirectSoundFactory([this, refuseAll](IDirectSound8** ppDS) {
            *ppDS = new CRefusingDevice(m_device, refuseAll);
            return DS_OK;
        });
    }
};

TEST_F(DirectSoundDeviceTest, StartsAndWritesTheDeviceReport)
{
    LogCapture log;
    Start();
    EXPECT_EQ(GetDirectSound(), m_device);
    ASSERT_NE(g_pDSBPrimary, nullptr);
    ASSERT_NE(g_pDSListener, nullptr);
    std::string text = log.Text();
    EXPECT_NE(text.find(" Sound device parameters:\n"
                        "  supports primary sound buffers with 16-bit samples\n"
                        "  supports stereo primary buffers\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  supports sample rates from 100 Hz to 200000 Hz\n"), std::string::npos);
    EXPECT_NE(text.find("The audio is played through stereo speakers.\n"
                        "The speakers are directed over an arc of 20 degrees.\n"),
              std::string::npos);
    // A clean start writes no "error" anywhere in the log.
    EXPECT_EQ(text.find("error"), std::string::npos);

    WAVEFORMATEX format{};
    ASSERT_EQ(g_pDSBPrimary->GetFormat(&format, sizeof format, nullptr), DS_OK);
    // The primary buffer is set to 44100 Hz stereo.
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(GetStoredSoundDeviceCaps().dwMaxSecondarySampleRate, 200000u);
}

TEST_F(DirectSoundDeviceTest, PrimaryWithoutVolumeControlStillStarts)
{
    UseRefusingDevice(false);
    LogCapture log;
    // The start still returns S_OK after the volume-control request is refused.
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    std::string text = log.Text();
    EXPECT_NE(text.find("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                        "DSERR_CONTROLUNAVAIL\n"),
              std::string::npos);
    // find equals rfind only when "error" occurs at most once, so the refused request is the only
    // error logged.
    EXPECT_EQ(text.find("error"), text.rfind("error"));
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(g_pDSBPrimary->GetCaps(&caps), DS_OK);
    // The buffer it fell back to is compared with DSBCAPS_LOCSOFTWARE masked out, so that flag
    // cannot change the result.
    EXPECT_EQ(caps.dwFlags & ~DSBCAPS_LOCSOFTWARE, 0x11u);
    // Muting a primary buffer that has no volume control changes nothing and harms nothing.
    TogglePrimaryMute();
    TogglePrimaryMute();
}

TEST_F(DirectSoundDeviceTest, FailedStartLeavesWhatWasMadeAndReleasesIt)
{
    UseRefusingDevice(true);
    LogCapture log;
    // With both requests refused, the device's error is returned; g_pDS stays set while the buffer
    // and listener remain null.
    EXPECT_EQ(InitDirectSound(nullptr), DSERR_CONTROLUNAVAIL);
    EXPECT_NE(g_pDS, nullptr);
    EXPECT_EQ(g_pDSBPrimary, nullptr);
    EXPECT_EQ(g_pDSListener, nullptr);
    EXPECT_NE(log.Text().find("  InitDirectSound error: CreateSoundBuffer returned DSERR_CONTROLUNAVAIL\n"),
              std::string::npos);
    LogCapture release;
    ReleaseDirectSound();
    // ReleaseDirectSound logs all three releases in this order even when the buffer and listener
    // are null, then clears g_pDS.
    EXPECT_EQ(release.Text(), " Release g_pDSBPrimary\n Release g_pDSListener\n Release g_pDS\n");
    EXPECT_EQ(g_pDS, nullptr);
}

TEST_F(DirectSoundDeviceTest, DistanceFactorIsStoredOnlyWithAListener)
{
    // Before Start there is no listener: SetDistanceFactor returns E_FAIL, the stored parameters
    // keep their old value and GetDistanceFactor reads 0.
    const float before = GetListenerParameters().flDistanceFactor;
    EXPECT_EQ(SetDistanceFactor(0.25f), E_FAIL);
    EXPECT_EQ(GetListenerParameters().flDistanceFactor, before);
    EXPECT_EQ(GetDistanceFactor(), 0.0f);

    Start();
    ASSERT_EQ(SetDistanceFactor(0.01f), S_OK);
    EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.01f);
    // The device refuses 0, yet the value is kept and sent again with the next listener update.
    LogCapture log;
    EXPECT_EQ(SetDistanceFactor(0.0f), DSERR_INVALIDPARAM);
    EXPECT_EQ(log.Text(), "  SetDistanceFactor error: SetDistanceFactor returned DSERR_INVALIDPARAM\n");
    // Although the device refused it, the stored factor is now 0.
    EXPECT_EQ(GetListenerParameters().flDistanceFactor, 0.0f);
    const D3DXVECTOR3 zero(0, 0, 0);
    // UpdateListener sends the stored 0 again and fails the same way; once 0.5 is stored, the same
    // update succeeds.
    EXPECT_EQ(UpdateListener(zero, zero, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), 0.0f), DSERR_INVALIDPARAM);
    ASSERT_EQ(SetDistanceFactor(0.5f), S_OK);
    EXPECT_EQ(UpdateListener(zero, zero, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), 0.0f), S_OK);
}

TEST_F(DirectSoundDeviceTest, ListenerTakesSceneVectorsWithTheSecondAndThirdExchanged)
{
    // Scene vectors (x, y, z) reach the listener as (x, z, y): position (1, 2, 3) becomes (1, 3,
    // 2), and front (0, 1, 0) becomes (0, 0, 1).
    const D3DXVECTOR3 position(1, 2, 3), velocity(4, 5, 6), front(0, 1, 0), top(0, 0, 1);
    // Before start-up: refused, but remembered.
    EXPECT_EQ(UpdateListener(position, velocity, front, top, 0.0f), E_FAIL);
    // Even the refused update keeps the scene position and its exchanged copy in the parameters.
    EXPECT_EQ(GetListenerScenePosition(), position);
    EXPECT_EQ(D3DXVECTOR3(GetListenerParameters().vPosition), D3DXVECTOR3(1, 3, 2));

    Start();
    // Start clears the remembered scene position to zero.
    EXPECT_EQ(GetListenerScenePosition(), D3DXVECTOR3(0, 0, 0));
    ASSERT_EQ(UpdateListener(position, velocity, front, top, 0.0f), S_OK);
    DS3DLISTENER sent{};
    sent.dwSize = sizeof sent;
    ASSERT_EQ(g_pDSListener->GetAllParameters(&sent), DS_OK);
    EXPECT_EQ(D3DXVECTOR3(sent.vPosition), D3DXVECTOR3(1, 3, 2));
    EXPECT_EQ(D3DXVECTOR3(sent.vVelocity), D3DXVECTOR3(4, 6, 5));
    EXPECT_EQ(D3DXVECTOR3(sent.vOrientFront), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(D3DXVECTOR3(sent.vOrientTop), D3DXVECTOR3(0, 1, 0));
    // The last argument of UpdateListener reaches the listener as its Doppler factor, here 0.
    EXPECT_EQ(sent.flDopplerFactor, 0.0f);
}

TEST_F(DirectSoundDeviceTest, PrimaryMuteSwitchesBetweenSilenceAndTheSavedVolume)
{
    Start();
    LONG volume = 1;
    TogglePrimaryMute();
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&volume), DS_OK);
    // Muted, the primary reads -10000; unmuted, it reads the saved volume, 0 here.
    EXPECT_EQ(volume, -10000);
    EXPECT_TRUE(IsPrimaryMuted());
    TogglePrimaryMute();
    ASSERT_EQ(g_pDSBPrimary->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0);
    // Release restores a muted primary first.
    TogglePrimaryMute();
    // Releasing while muted leaves IsPrimaryMuted false afterwards.
    ReleaseDirectSound();
    EXPECT_FALSE(IsPrimaryMuted());
}

struct SpeakerCase
{
    // For the stereo cases, built with DSSPEAKER_COMBINED from the speaker type and the arc.
    DWORD config;
    const char* text;
};

TEST(SpeakerConfig, EverySentence)
{
    // Types 0 to 7 each have a sentence, and 8 and 9 are unknown. Stereo adds an arc sentence for
    // 5, 10 and 180 degrees, but not for 7 or a plain 4; only the stereo sentence keeps its
    // closing newline when no arc sentence follows.
    const SpeakerCase cases[] = {
        {0, "The audio is passed through directly, without being configured for speakers."},
        {1, "The audio is played through headphones."},
        {2, "The audio is played through a single speaker."},
        {3, "The audio is played through quadraphonic speakers."},
        {4, "The audio is played through stereo speakers.\n"},
        {DSSPEAKER_COMBINED(4, 5), "The audio is played through stereo speakers.\n"
                                   "The speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(4, 10), "The audio is played through stereo speakers.\n"
                                    "The speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(4, 180), "The audio is played through stereo speakers.\n"
                                     "The speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(4, 7), "The audio is played through stereo speakers.\n"},
        {5, "The audio is played through surround speakers."},
        {6, "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {7, "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {8, "unknown speaker config"},
        {9, "unknown speaker config"},
    };
    for (const SpeakerCase& c : cases)
        EXPECT_EQ(SpeakerConfigText(c.config), c.text) << c.config;
    // No device has been started in this test, and the report then reads as unknown.
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

} // namespace

} // namespace direct_sound_device_test
