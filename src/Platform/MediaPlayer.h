// One user music file played through a GStreamer `playbin`: the platform's
// stand-in for a media filter graph with run/pause/stop control, a position
// in seconds, a volume in hundredths of a decibel and a completion wait.
//
// Implemented: any file the installed GStreamer plug-ins decode (WAV, FLAC,
// Ogg, MP3, ... depending on the system); sound only (a picture or subtitle
// stream is never shown, so no window opens); looping is the caller's
// business (seek to 0 after completion while running).
// Not implemented: video, playback rate, several files in one player.
//
// Flow: Create -> Open(path) prerolls the file (paused) -> Run / Pause /
// Stop (paused at the current position) -> WaitForCompletion on a helper
// thread reports the end of the stream, an error, or AbortWait().
//
// Results are HRESULT-style codes so callers log them with "%x".
// Threads: every operation may be called from any thread; WaitForCompletion
// is meant for one waiting thread at a time.
#pragma once

#include "Platform/WinTypes.h"

#include <memory>
#include <string>

namespace Platform {

// Completion codes of WaitForCompletion.
inline constexpr long kMediaEventComplete = 1;    // the stream played to its end
inline constexpr long kMediaEventUserAbort = 2;   // AbortWait() was called
inline constexpr long kMediaEventErrorAbort = 3;  // playback stopped on an error

// Failure codes beyond the generic ones of WinTypes.h.
inline constexpr HRESULT kMediaFileNotFound = static_cast<HRESULT>(0x80070002u);
inline constexpr HRESULT kMediaCannotRender = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT kMediaNotOpen = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT kMediaTimeout = static_cast<HRESULT>(0x800705B4u);

// The audio sink every later player uses: a GStreamer element description
// such as "fakesink sync=false" (tests), or empty for the desktop's default
// output. Takes effect at the next Create.
void SetMediaAudioSink(const std::string& description);

class MediaPlayer
{
public:
    // Starts GStreamer when needed and builds an empty player. Null, with the
    // reason in *result (when given), when GStreamer or its playback plug-in
    // is missing.
    static std::unique_ptr<MediaPlayer> Create(HRESULT* result = nullptr);

    virtual ~MediaPlayer() = default;

    // Opens a file (an absolute or relative path, not a URI) and prerolls it,
    // paused at 0. kMediaFileNotFound for a missing file, kMediaCannotRender
    // when nothing in it can be decoded to sound. Waits at most a few seconds.
    virtual HRESULT Open(const std::string& path) = 0;

    // Plays from the current position.
    virtual HRESULT Run() = 0;
    // Holds the current position.
    virtual HRESULT Pause() = 0;
    // Stops the output; the position stays where it was (callers rewind).
    virtual HRESULT Stop() = 0;

    // Seconds. A stream of unknown length reports E_FAIL.
    virtual HRESULT GetDuration(double* seconds) = 0;
    virtual HRESULT GetPosition(double* seconds) = 0;
    virtual HRESULT SetPosition(double seconds) = 0;

    // Hundredths of a decibel, -10000 (silent) to 0 (full); values outside
    // are E_INVALIDARG.
    virtual HRESULT SetVolume(long hundredthsDb) = 0;
    virtual HRESULT GetVolume(long* hundredthsDb) = 0;

    // Blocks until the stream ends, an error stops it, or AbortWait() is
    // called; *eventCode is one of the kMediaEvent codes.
    virtual HRESULT WaitForCompletion(long* eventCode) = 0;
    // Wakes the waiting thread with kMediaEventUserAbort (or the next wait,
    // when none waits now).
    virtual void AbortWait() = 0;
};

} // namespace Platform
