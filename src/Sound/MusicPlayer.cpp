/*
 * Builds music tracks from resources, files or playlists and plays them through a queue of small
 * commands. The public commands (Play, Next, Stop, StopImmediately) only push commands and then
 * call Update. Update pops commands and runs them with Execute until one of them has to wait, and
 * leaves that one in m_nCurrentCommand. Instant commands return the current command to CmdIdle at
 * once. Fades and waits stay current until Update sees the fade time pass, the fade point reached
 * or the track end. An immediate command sets m_bInterrupt so that Update runs it even while
 * another command is waiting.
 */
#include "Sound/MusicPlayer.h"

#include "Platform/Resources.h"
#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "Utils/Playlist.h"
#include "Utils/Log.h"

#include <string>

CMusicPlayer::CMusicPlayer(const std::string& bassFolder, CTimer* parentTimer)
    : m_FadeInTimer(parentTimer), m_FadeOutTimer(parentTimer)
{
    // The BASS back end is used only when this load leaves the library in use; AddTrack checks
    // that for each track it builds.
    m_Bass.Load("libbass.so", bassFolder);
}

CMusicPlayer::~CMusicPlayer()
{
    // This queues and runs a stop only while a track is being waited on; in any other state the
    // tracks are released below without a stop from here.
    Stop(false);
    for (auto& track : m_Tracks)
        track->Release();
    m_Tracks.clear();
}

// ---------------------------------------------------------------------------
// Tracks
// ---------------------------------------------------------------------------

bool CMusicPlayer::AddTrack(const MusicTrackDesc& desc)
{
    return AddTrack(desc.name, desc.id, desc.type, desc.volumeMin, desc.volumeMax);
}

bool CMusicPlayer::AddTrack(const std::string& name, unsigned id, int type, long volumeMin, long volumeMax)
{
    auto track = std::make_unique<CMusicTrack>();

    if (m_Bass.IsInUse()) {
        // A nonzero id picks the resource by number, else it is looked up by name. A resource that
        // is found is streamed from memory. The name is tried as a file when there is no resource
        // or the memory stream fails.
        const Platform::Resource* resource =
            id != 0 ? Platform::FindResource(Platform::kResourceTypeData, static_cast<int>(id))
                    : Platform::FindResource(Platform::kResourceTypeData, name);
        std::uint32_t stream = 0;
        // Resources are part of the program image, so the stream may read
        // them for as long as it lives.
        if (resource)
            stream = m_Bass.CreateStreamFromMemory(resource->data, resource->size);
        if (!stream)
            stream = m_Bass.CreateStreamFromFile(name);
        if (stream) {
            track->SetBassStream(&m_Bass, stream);
            AddTrack(std::move(track), volumeMin, volumeMax);
            return true;
        }
        // A failed BASS stream is only logged; the track then falls through to the back end chosen
        // by type.
        LogPrintf(&g_Log, "BASS_StreamCreateFile FAILED with error: %d!\n", m_Bass.GetErrorCode());
    }

    if (type == 2) {
        auto object = std::make_unique<DirectShowObject>();
        if (!object->Init() || !object->Open(name))
            return false;
        track->SetDirectShowObject(std::move(object));
    } else if (type == 1) {
        auto stream = std::make_unique<COggStream>();
        if (!stream->Init() || !stream->Open(id, name.c_str()))
            return false;
        track->SetOggStream(std::move(stream));
    } else {
        // The type doubles as the reader type, so only the WAV reader (0)
        // gets this far; other types fail in Create.
        auto object = std::make_unique<SoundObject>();
        if (FAILED(object->Create(id, name.c_str(), type, false, false)))
            return false;
        track->SetSoundObject(std::move(object));
    }
    AddTrack(std::move(track), volumeMin, volumeMax);
    return true;
}

bool CMusicPlayer::AddPlaylist(const std::string& path, long volumeMin, long volumeMax)
{
    CPlaylist playlist;
    // The result of each AddTrack is ignored, so true means only that the playlist loaded, not
    // that any track was added.
    if (!playlist.Load(path))
        return false;
    for (std::size_t i = 0; i < playlist.GetCount(); ++i) {
        std::string entry = playlist.GetEntry(i);
        // Only a lower-case "ogg" ending goes to the Ogg stream; everything
        // else (".OGG" included) is left to the media player, which plays Ogg too.
        bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        // Playlist entries are looked up by name only, because the id is 0.
        AddTrack(entry, 0, ogg ? 1 : 2, volumeMin, volumeMax);
    }
    return true;
}

void CMusicPlayer::AddTrack(std::unique_ptr<CMusicTrack> track, long volumeMin, long volumeMax)
{
    track->SetVolumeRange(volumeMin, volumeMax);
    // Silent until a play sequence sets its volume.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
}

CMusicTrack* CMusicPlayer::GetTrack(int index) const
{
    // Out-of-range indexes, -1 included, give null, which is how PlayingTrack reports that nothing
    // plays.
    if (index < 0 || index >= static_cast<int>(m_Tracks.size()))
        return nullptr;
    return m_Tracks[static_cast<std::size_t>(index)].get();
}

void CMusicPlayer::ToggleMuteAllMusic()
{
    for (auto& track : m_Tracks)
        track->ToggleMute();
}

void CMusicPlayer::SetVolume(long percent)
{
    // The value is kept even with no track playing, as the level that later CmdSetVolume commands
    // and fades aim at.
    m_nVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

// ---------------------------------------------------------------------------
// Public commands
// ---------------------------------------------------------------------------

void CMusicPlayer::Play(bool looping, bool fade)
{
    if (!TakePlayMode(looping, fade))
        return;
    QueuePlaySequence();
    Update();
}

bool CMusicPlayer::TakePlayMode(bool looping, bool fade)
{
    if (m_Tracks.empty()) {
        Update();
        return false;
    }
    if (m_nSelectedTrack == -1)
        m_nSelectedTrack = 0;
    m_bLooping = looping;
    m_bFade = fade;
    return true;
}

void CMusicPlayer::QueuePlaySequence()
{
    // The sequence starts with an immediate CmdIdle. That drops ordinary commands waiting at the
    // front and, through m_bInterrupt, breaks off any wait or fade in progress, so a new sequence
    // replaces the old one.
    const int play = m_bLooping ? CmdPlayLooping : CmdPlayOnce;
    Queue(CmdIdle, true);
    Queue(CmdSetMinimumVolume);
    Queue(play);
    // Once-only sequences end with CmdNext, which moves to the following track and queues this
    // sequence again. Looping ones end in a wait or in CmdSetVolume and play on.
    if (m_bFade) {
        Queue(CmdFadeIn);
        Queue(CmdSetVolume);
        Queue(CmdWaitForFadePoint);
        if (!m_bLooping) {
            Queue(CmdFadeOut);
            Queue(CmdSetMinimumVolume);
            Queue(CmdStop);
            Queue(CmdNext);
        }
    } else {
        Queue(CmdSetVolume);
        if (!m_bLooping) {
            Queue(CmdWaitForEnd);
            Queue(CmdStop);
            Queue(CmdNext);
        }
    }
}

void CMusicPlayer::Stop(bool fade)
{
    if (m_nCurrentCommand != CmdWaitForEnd && m_nCurrentCommand != CmdWaitForFadePoint)
        return;
    Queue(CmdIdle, true);
    if (fade) {
        Queue(CmdFadeOut);
        Queue(CmdSetMinimumVolume);
    }
    Queue(CmdStop);
    Update();
}

void CMusicPlayer::StopImmediately()
{
    if (m_nCurrentCommand == CmdWaitForEnd || m_nCurrentCommand == CmdWaitForFadePoint) {
        Queue(CmdIdle, true);
        Queue(CmdStop);
        Update();
    }
    // The fade-in clock is rewound even when nothing was stopped.
    m_FadeInTimer.SetTime(0.0f);
}

void CMusicPlayer::Next(bool looping, bool fade)
{
    if (!TakePlayMode(looping, fade))
        return;
    Queue(CmdIdle, true);
    CMusicTrack* selected = GetTrack(m_nSelectedTrack);
    // Stop adds its own immediate CmdIdle behind this one and runs Update, so a fade-out may
    // already be under way when CmdNext is queued after its stop command.
    if (selected && selected->IsPlaying())
        Stop(fade);
    Queue(CmdNext);
    Update();
}

// ---------------------------------------------------------------------------
// The command machine
// ---------------------------------------------------------------------------

void CMusicPlayer::Queue(int code, bool immediate)
{
    if (immediate) {
        // An immediate command cancels the ordinary ones still waiting ahead of it.
        while (!m_Queue.empty() && !m_Queue.front().immediate)
            m_Queue.pop_front();
        m_bInterrupt = true;
    }
    m_Queue.push_back({code, immediate});
}

CMusicPlayer::QueuedCommand CMusicPlayer::TakeFront()
{
    QueuedCommand front = m_Queue.front();
    m_Queue.pop_front();
    // The interrupt stays set only while immediate commands follow each other at the front; the
    // first ordinary one waits again for the current command to become CmdIdle.
    m_bInterrupt = !m_Queue.empty() && m_Queue.front().immediate;
    return front;
}

void CMusicPlayer::Update()
{
    // Without a selected track the queue is not run at all, even if commands are waiting.
    if (m_nSelectedTrack == -1)
        return;

    for (;;) {
        // Immediate commands run whatever the current command is, which is how a new Play or Stop
        // cuts a fade or wait short.
        if (m_bInterrupt) {
            Execute(TakeFront().code);
            continue;
        }
        // A fade or wait holds back the rest of the queue. When the track end is seen here, the
        // next command still waits for the following Update. m_nCurrentCommand starts as CmdStop,
        // so nothing queued runs before the first immediate command.
        if (m_nCurrentCommand != CmdIdle) {
            if (m_nCurrentCommand == CmdWaitForEnd) {
                CMusicTrack* track = PlayingTrack();
                if (!track || !track->IsPlaying())
                    m_nCurrentCommand = CmdIdle;
            }
            break;
        }
        if (m_Queue.empty())
            break;
        Execute(TakeFront().code);
    }

    // Example: a 180 s track with a 2 s fade-out passes its fade point once its position exceeds
    // 178 s, which frees the queue for CmdFadeOut.
    if (m_nCurrentCommand == CmdWaitForFadePoint) {
        CMusicTrack* track = PlayingTrack();
        if (!track || !track->IsPlaying())
            m_nCurrentCommand = CmdIdle;
        else if (track->GetPosition() > track->GetDuration() - m_fFadeOutTime)
            m_nCurrentCommand = CmdIdle;
    }
    // Fades advance once per Update, by the timer's elapsed time, after the queue has run.
    if (m_nCurrentCommand == CmdFadeIn && PlayingTrack())
        FadeStep(m_FadeInTimer, m_fFadeInTime, true);
    if (m_nCurrentCommand == CmdFadeOut && PlayingTrack())
        FadeStep(m_FadeOutTimer, m_fFadeOutTime, false);
}

void CMusicPlayer::FadeStep(CAdjustableLocalTimer& timer, float length, bool fadingIn)
{
    double t = timer.GetTime();
    if (t >= length) {
        // The following volume command sets the end level exactly.
        m_nCurrentCommand = CmdIdle;
        return;
    }
    // The volume is interpolated between the minimum and the music volume. With minimum 0 and
    // volume 80, a 1 s fade-in at t 0.25 gives 20; a 2 s fade-out at t 0.5 gives f 0.75 and 60.
    double f = t / length;
    if (!fadingIn)
        f = 1.0 - f;
    PlayingTrack()->SetVolume(static_cast<long>((1.0 - f) * m_nMinimumVolume + f * m_nVolume));
}

void CMusicPlayer::StopPlaying()
{
    if (CMusicTrack* track = PlayingTrack())
        track->Stop();
    // -1 makes PlayingTrack null, so later volume commands do nothing until the next play command.
    m_nPlayingTrack = -1;
}

void CMusicPlayer::Execute(int code)
{
    // Commands that finish at once fall through to CmdIdle at the end; fades and waits return
    // early and stay current, holding back the queue for Update.
    m_nCurrentCommand = code;
    switch (code) {
    case CmdStop:
        StopPlaying();
        break;
    case CmdPlayOnce:
    case CmdPlayLooping:
        // The track played is whichever is selected at this moment, so a SetTrack or CmdNext
        // before this command decides which track sounds.
        m_nPlayingTrack = m_nSelectedTrack;
        if (CMusicTrack* track = PlayingTrack())
            track->Play(code == CmdPlayLooping);
        break;
    case CmdSetMinimumVolume:
        if (CMusicTrack* track = PlayingTrack())
            track->SetVolume(m_nMinimumVolume);
        break;
    case CmdSetVolume:
        if (CMusicTrack* track = PlayingTrack())
            track->SetVolume(m_nVolume);
        break;
    case CmdFadeOut:
        // The timer restarts at 0 so that FadeStep measures the fade from this command.
        m_FadeOutTimer.SetTime(0.0f);
        return;
    case CmdFadeIn:
        m_FadeInTimer.SetTime(0.0f);
        return;
    case CmdNext:
        // The selection wraps to the first track: with 3 tracks, 2 becomes 0.
        m_nSelectedTrack = m_Tracks.empty() ? -1 : (m_nSelectedTrack + 1) % static_cast<int>(m_Tracks.size());
        // The sequence is requeued only on an empty queue, so commands already queued behind this
        // one are kept. The sequence's immediate CmdIdle sets the interrupt, so Update runs it in
        // the same pass.
        if (m_Queue.empty() && m_nSelectedTrack != -1)
            QueuePlaySequence();
        break;
    case CmdWaitForEnd:
    case CmdWaitForFadePoint:
        return;
    default:
        break;
    }
    m_nCurrentCommand = CmdIdle;
}
