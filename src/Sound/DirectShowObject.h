// DirectShowObject: one music file of the user's, played through the
// platform media player (any format the installed decoders know), with
// percent volume, mute, looping and a completion waiter on its own thread.
//
// States: 0 not initialised -> Init -> 1 initialised or stopped -> Play ->
// 2 running -> the end of a one-shot file, or Stop -> 1; Pause -> 3 ->
// Resume -> 2. A looping file plays on from the start at every completion
// without leaving state 2.
//
// The waiter thread is created parked with the object, runs while the state
// is 2, parks itself after a one-shot file ends and is ended (woken and
// joined, never killed) by Release or the destructor.
//
// Failures are one log line ("m_pMediaControl->Run FAILED: %x\n" and the
// like) and a false result. Threads: the main thread calls every operation;
// the waiter stops the player and changes the state after a one-shot file
// ends, so the state is atomic.
#pragma once

#include "Platform/MediaPlayer.h"
#include "Sound/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DirectShowObject : public CThreadImpl<DirectShowObject>
{
public:
    DirectShowObject() = default;
    ~DirectShowObject() override;

    // Builds the player. True at once when already initialised; false (with
    // "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n") when the platform
    // has no media playback.
    bool Init();
    // Opens the file (sound only: a picture stream never opens a window).
    // False without the player or when the file cannot be played
    // ("m_pGraphBuilder->RenderFile FAILED: %x\n").
    bool Open(const std::string& fileName);

    // Runs from the current position and wakes the waiter; in state 2 the
    // file is stopped and started again from the beginning.
    bool Play(bool looping);
    // Stops, rewinds and parks the waiter. True at once in state 1.
    bool Stop();
    bool Pause();
    bool Resume();
    bool IsPlaying() const { return m_nState == 2; }
    int GetState() const { return m_nState; }

    // Seconds; 0 without a player or when the player cannot tell.
    float GetPosition();
    float GetDuration();
    // Position 0; false only without a player.
    bool Rewind();

    // Percent 0 to 100 (more counts as 100). While muted only remembered.
    bool SetVolume(long percent);
    long GetVolume();
    void ToggleMute();
    bool IsMuted() const { return m_bMuted; }

    // The completion waiter (thread body).
    std::uint32_t Run();
    // Ends the waiter and drops the player; state 0.
    void Release();

    // How often the file has played to its end since Open (diagnostics).
    unsigned GetCompletionCount() const { return m_nCompletions; }

private:
    // The media player stands in for the graph and all of its control,
    // position, event and audio interfaces at once.
    std::unique_ptr<Platform::MediaPlayer> m_pMediaPlayer;
    long m_nSavedVolume = 0;              // percent, restored at unmute
    bool m_bMuted = false;
    std::atomic<bool> m_bLooping{false};
    std::atomic<int> m_nState{0};
    std::atomic<unsigned> m_nCompletions{0};
};
