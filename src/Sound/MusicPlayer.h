// CMusicPlayer: the background music. One built-in looping track, or the
// user's playlist played one track after the other, with optional fades.
//
// The public operations fill a queue of small commands; Update, called once
// per frame, runs the queue as a state machine until it meets a command that
// waits (a fade, the end of a track, the fade point before it). Fades are
// measured by two local timers over the global timer (or the parent timer
// given to the constructor).
//
// Play(looping, fade) queues, with L the play command:
//   looping, fade:     min volume, L, fade in, volume, wait for fade point
//   once, fade:        ... as above, then fade out, min volume, stop, next
//   looping, no fade:  min volume, L, volume
//   once, no fade:     min volume, L, volume, wait for end, stop, next
// "Next" selects the following track (wrapping) and, when nothing else is
// queued, queues the same sequence again, so a playlist repeats for ever.
//
// Back ends: BASS when libbass.so sits in the program's folder and starts,
// else an Ogg stream, a media file (DirectShowObject) or a sound object.
// A track whose back end cannot be built is not added.
//
// Main thread only.
#pragma once

#include "Sound/BassLibrary.h"
#include "Sound/MusicTrack.h"
#include "Utils/Timer.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// What AddTrack needs to build one track.
struct MusicTrackDesc
{
    std::string name;          // resource name or file path
    unsigned id = 0;           // resource id; 0 for none
    int type = 1;              // 0 sound object (WAV reader), 1 Ogg stream, 2 media file
    long volumeMin = 0;        // percent
    long volumeMax = 100;      // percent
};

class CMusicPlayer
{
public:
    enum Command
    {
        CmdStop = 0,
        CmdPlayOnce = 1,
        CmdPlayLooping = 2,
        CmdSetMinimumVolume = 4,
        CmdSetVolume = 5,
        CmdFadeOut = 6,
        CmdFadeIn = 7,
        CmdNext = 8,
        CmdWaitForEnd = 9,
        CmdWaitForFadePoint = 10,
        CmdIdle = 11,
    };

    // Loads BASS as described in BassLibrary.h. bassFolder: where libbass.so
    // is looked for (empty: the program's folder). parentTimer: the clock of
    // the fades (null: the global timer); it must outlive the player.
    explicit CMusicPlayer(const std::string& bassFolder = {}, CTimer* parentTimer = nullptr);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Builds a track and adds it, silent, at the end. False (the track
    // discarded, its back end's failure logged) when its back end cannot be built.
    bool AddTrack(const std::string& name, unsigned id, int type, long volumeMin, long volumeMax);
    bool AddTrack(const MusicTrackDesc& desc);
    // Adds every entry of a playlist file: names ending in "ogg" as Ogg
    // streams, others as media files; entries that cannot be played are
    // skipped (logged). False when the playlist has no entry.
    bool AddPlaylist(const std::string& path, long volumeMin, long volumeMax);
    // Adds a ready-made track, silent, at the end (tests, and callers that
    // build their own back end).
    void AddTrack(std::unique_ptr<CMusicTrack> track, long volumeMin = 0, long volumeMax = 100);

    void Play(bool looping, bool fade);
    // Only while a track is waited on (its end or its fade point); otherwise
    // nothing happens (a looping track after its fade-in plays on).
    void Stop(bool fade);
    void Next(bool looping, bool fade);
    void StopImmediately();

    // Once per frame.
    void Update();

    // The music volume in percent; applied to the playing track at once and
    // the target of later fades.
    void SetVolume(long percent);
    long GetVolume() const { return m_nVolume; }
    void SetMinimumVolume(long percent) { m_nMinimumVolume = percent; }

    void SetTrack(int index) { m_nSelectedTrack = index; }
    CMusicTrack* GetTrack(int index) const;
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }
    int GetSelectedTrack() const { return m_nSelectedTrack; }
    int GetPlayingTrack() const { return m_nPlayingTrack; }
    int GetCurrentCommand() const { return m_nCurrentCommand; }

    // Seconds.
    void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }

    void ToggleMuteAllMusic();

    bool IsBassInUse() const { return m_Bass.IsInUse(); }

private:
    struct QueuedCommand
    {
        int code;
        bool immediate;
    };

    void Queue(int code, bool immediate = false);
    QueuedCommand TakeFront();
    // Play and Next: selects the first track when none is, and keeps the
    // looping and fade choice; false (after an Update) with no tracks.
    bool TakePlayMode(bool looping, bool fade);
    void QueuePlaySequence();
    void Execute(int code);
    void StopPlaying();
    CMusicTrack* PlayingTrack() const { return GetTrack(m_nPlayingTrack); }
    void FadeStep(CAdjustableLocalTimer& timer, float length, bool fadingIn);

    CBassLibrary m_Bass;
    std::deque<QueuedCommand> m_Queue;
    bool m_bInterrupt = false;       // the front of the queue is immediate
    int m_nCurrentCommand = CmdStop; // holds the queue until the first immediate command
    std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
    int m_nSelectedTrack = -1;
    int m_nPlayingTrack = -1;
    bool m_bLooping = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
    float m_fFadeInTime = 1.0f;   // seconds
    float m_fFadeOutTime = 2.0f;  // seconds
    long m_nVolume = 100;         // percent
    long m_nMinimumVolume = 0;    // percent
};
