/*
 * Plays one music file through a platform media player, with a worker thread that waits for the
 * end of playback. m_nState is 0 before Init, 1 ready or stopped, 2 playing and 3 paused; Init
 * must come before Open and Play. Play resumes the worker and Stop suspends it, while Run counts
 * each completion and either rewinds a looping track or stops and rewinds a finished one, then
 * parks itself when nothing plays. Volume is given in percent and converted to hundredths of a
 * decibel; while muted, SetVolume only stores the percent for the unmute.
 */
#include "Sound/DirectShowObject.h"

#include "Sound/MusicVolume.h"
#include "Utils/Log.h"

namespace {

// HRESULT failure codes are negative, so they are printed as unsigned to match the %x format.
unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

} // namespace

DirectShowObject::~DirectShowObject()
{
    // A playing object is stopped first, so the player is rewound and the worker parked before
    // Release ends it.
    if (m_nState == 2)
        Stop();
    Release();
}

bool DirectShowObject::Init()
{
    // Any state but 0 means the player already exists; a second Init succeeds without doing
    // anything.
    if (m_nState != 0)
        return true;
    HRESULT hr = S_OK;
    m_pMediaPlayer = Platform::MediaPlayer::Create(&hr);
    if (!m_pMediaPlayer) {
        LogPrintf(&g_Log, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", Hex(hr));
        return false;
    }
    m_nState = 1;
    return true;
}

bool DirectShowObject::Open(const std::string& fileName)
{
    if (!m_pMediaPlayer)
        return false;
    // The player opens sound only, so a file with a picture stream shows no window.
    HRESULT hr = m_pMediaPlayer->Open(fileName);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pGraphBuilder->RenderFile FAILED: %x\n", Hex(hr));
        return false;
    }
    // A new file starts with no completions counted.
    m_nCompletions = 0;
    return true;
}

bool DirectShowObject::Play(bool looping)
{
    if (!m_pMediaPlayer)
        return false;
    // Play while playing restarts the track: Stop rewinds to 0 and parks the worker, and the
    // resume below wakes it again.
    if (m_nState == 2)
        Stop();
    HRESULT hr = m_pMediaPlayer->Run();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", Hex(hr));
        return false;
    }
    // Set only after Run succeeds, so a failed Play leaves the earlier looping choice and state in
    // place.
    m_bLooping = looping;
    m_nState = 2;
    CThreadT::Resume();
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_pMediaPlayer)
        return false;
    // Already stopped needs nothing; a paused player (state 3) is stopped and rewound like a
    // playing one.
    if (m_nState == 1)
        return true;
    HRESULT hr = m_pMediaPlayer->Stop();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", Hex(hr));
        return false;
    }
    Rewind();
    m_nState = 1;
    CThreadT::Suspend();
    return true;
}

bool DirectShowObject::Pause()
{
    if (!m_pMediaPlayer)
        return false;
    HRESULT hr = m_pMediaPlayer->Pause();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Pause FAILED: %x\n", Hex(hr));
        return false;
    }
    // Unlike Stop, Pause leaves the worker waiting for completion.
    m_nState = 3;
    return true;
}

bool DirectShowObject::Resume()
{
    if (!m_pMediaPlayer)
        return false;
    // Pause did not suspend the worker, so only the player is restarted here.
    HRESULT hr = m_pMediaPlayer->Run();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaControl->Run FAILED: %x\n", Hex(hr));
        return false;
    }
    m_nState = 2;
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPlayer)
        return false;
    HRESULT hr = m_pMediaPlayer->SetPosition(0.0);
    if (FAILED(hr))
        LogPrintf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Hex(hr));
    // A failed seek is only logged and still counts as success, so Stop completes and reaches
    // state 1.
    return true;
}

float DirectShowObject::GetPosition()
{
    if (!m_pMediaPlayer)
        return 0.0f;
    double seconds = 0.0;
    HRESULT hr = m_pMediaPlayer->GetPosition(&seconds);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", Hex(hr));
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPlayer)
        return 0.0f;
    double seconds = 0.0;
    HRESULT hr = m_pMediaPlayer->GetDuration(&seconds);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pMediaPosition->get_Duration FAILED: %x\n", Hex(hr));
        return 0.0f;
    }
    return static_cast<float>(seconds);
}

bool DirectShowObject::SetVolume(long percent)
{
    if (!m_pMediaPlayer)
        return false;
    // While muted the player stays silent; the percent becomes the level ToggleMute restores.
    if (m_bMuted) {
        m_nSavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pMediaPlayer->SetVolume(Music::PercentToHundredthsDb(percent));
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Hex(hr));
        return false;
    }
    return true;
}

long DirectShowObject::GetVolume()
{
    if (!m_pMediaPlayer)
        return 0;
    long level = 0;
    HRESULT hr = m_pMediaPlayer->GetVolume(&level);
    if (FAILED(hr)) {
        // An unreadable level counts as full volume.
        LogPrintf(&g_Log, "m_pBasicAudio->get_Volume FAILED: %x\n", Hex(hr));
        level = 0;
    }
    return Music::HundredthsDbToPercent(level);
}

void DirectShowObject::ToggleMute()
{
    if (m_bMuted) {
        m_bMuted = false;
        if (m_pMediaPlayer) {
            HRESULT hr = m_pMediaPlayer->SetVolume(Music::PercentToHundredthsDb(m_nSavedVolume));
            if (FAILED(hr))
                LogPrintf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Hex(hr));
        }
        return;
    }
    // The level is read back from the player before silencing, so unmuting restores what the
    // player actually had, in percent.
    m_nSavedVolume = GetVolume();
    if (m_pMediaPlayer) {
        HRESULT hr = m_pMediaPlayer->SetVolume(Music::kSilentHundredthsDb);
        if (FAILED(hr))
            LogPrintf(&g_Log, "m_pBasicAudio->put_Volume FAILED: %x\n", Hex(hr));
    }
    m_bMuted = true;
}

std::uint32_t DirectShowObject::Run()
{
    if (!m_pMediaPlayer)
        return 1;
    // Each pass blocks in WaitForCompletion until the player reports an event or AbortWait cancels
    // the wait; any code other than completion ends the worker with 0.
    while (!IsTerminating()) {
        long code = 0;
        HRESULT hr = m_pMediaPlayer->WaitForCompletion(&code);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", Hex(hr));
            return 1;
        }
        if (code != Platform::kMediaEventComplete)
            return 0;
        // Counts every end of the file, looped passes included; Open resets the count.
        ++m_nCompletions;
        if (m_bLooping) {
            // The player keeps running: from position 0 it simply plays on.
            hr = m_pMediaPlayer->SetPosition(0.0);
            if (FAILED(hr))
                LogPrintf(&g_Log, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", Hex(hr));
        } else if (m_nState != 1) {
            // Stopped before rewinding, so that not a moment of the start is heard.
            hr = m_pMediaPlayer->Stop();
            if (FAILED(hr)) {
                LogPrintf(&g_Log, "m_pMediaControl->Stop FAILED: %x\n", Hex(hr));
            } else {
                Rewind();
                m_nState = 1;
            }
        }
        // Parked whenever nothing plays, also after a Stop that raced with the
        // end of the file, so that the next Play finds a waiter again.
        if (m_nState != 2)
            CThreadT::Suspend();
    }
    return 0;
}

void DirectShowObject::Release()
{
    // AbortWait wakes a worker blocked in WaitForCompletion, so Terminate can end it before the
    // player it uses is destroyed; state 0 lets a later Init create a new player.
    if (m_pMediaPlayer)
        m_pMediaPlayer->AbortWait();
    CThreadT::Terminate();
    m_pMediaPlayer.reset();
    m_nState = 0;
}
