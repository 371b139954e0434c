// GStreamer back end of MediaPlayer (see MediaPlayer.h for what it covers).
//
// One playbin per player, built for sound only. The bus keeps only the
// messages the completion wait needs (end of stream, errors, our own abort
// message); everything else is dropped as it is posted, so a bus nobody
// reads for a long time does not grow.
#include "Platform/MediaPlayer.h"

#include "Platform/PlatformLog.h"

#include <gst/gst.h>

#include <cmath>
#include <filesystem>
#include <mutex>

namespace Platform {

namespace {

// playbin's "flags" bits (GstPlayFlags of the playback plug-in).
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// Name of the application message AbortWait posts.
constexpr const char* kAbortMessage = "brindlecourt-media-abort";

// How long Open waits for a file to preroll, and a seek to settle.
constexpr GstClockTime kPrerollWait = 10 * GST_SECOND;
constexpr GstClockTime kSeekWait = 2 * GST_SECOND;

std::mutex s_SinkMutex;
std::string s_AudioSink;  // element description; empty for the default output

bool StartGStreamer()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (!started) {
            LogMessage("MEDIA: GStreamer could not start: %s\n", error ? error->message : "unknown error");
            g_clear_error(&error);
        }
    });
    return started;
}

GstBusSyncReply FilterBusMessage(GstBus*, GstMessage* message, gpointer)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_APPLICATION:
        return GST_BUS_PASS;
    default:
        return GST_BUS_DROP;
    }
}

class GstMediaPlayer final : public MediaPlayer
{
public:
    GstMediaPlayer(GstElement* playbin) : m_pPlaybin(playbin), m_pBus(gst_element_get_bus(playbin))
    {
        gst_bus_set_sync_handler(m_pBus, FilterBusMessage, nullptr, nullptr);
    }

    ~GstMediaPlayer() override
    {
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        gst_bus_set_sync_handler(m_pBus, nullptr, nullptr, nullptr);
        gst_object_unref(m_pBus);
        gst_object_unref(m_pPlaybin);
    }

    HRESULT Open(const std::string& path) override
    {
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec))
            return kMediaFileNotFound;
        GError* error = nullptr;
        gchar* uri = gst_filename_to_uri(path.c_str(), &error);
        if (!uri) {
            LogMessage("MEDIA: no address for \"%s\": %s\n", path.c_str(), error ? error->message : "unknown error");
            g_clear_error(&error);
            return kMediaFileNotFound;
        }
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        g_object_set(m_pPlaybin, "uri", uri, nullptr);
        g_free(uri);

        GstStateChangeReturn change = gst_element_set_state(m_pPlaybin, GST_STATE_PAUSED);
        if (change != GST_STATE_CHANGE_FAILURE)
            change = gst_element_get_state(m_pPlaybin, nullptr, nullptr, kPrerollWait);
        gint audioStreams = 0;
        if (change != GST_STATE_CHANGE_FAILURE && change != GST_STATE_CHANGE_ASYNC)
            g_object_get(m_pPlaybin, "n-audio", &audioStreams, nullptr);
        if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
            if (audioStreams > 0) {
                DropPendingMessages();
                return S_OK;
            }
        }
        // Say why, once, from what the pipeline reported.
        LogPendingError(path);
        gst_element_set_state(m_pPlaybin, GST_STATE_NULL);
        DropPendingMessages();
        return change == GST_STATE_CHANGE_ASYNC ? kMediaTimeout : kMediaCannotRender;
    }

    HRESULT Run() override { return SetState(GST_STATE_PLAYING); }
    HRESULT Pause() override { return SetState(GST_STATE_PAUSED); }
    HRESULT Stop() override
    {
        HRESULT hr = SetState(GST_STATE_PAUSED);
        // An end of stream reported before the stop belongs to the old run; a
        // later Run must not see it as its own completion.
        while (GstMessage* message = gst_bus_pop_filtered(
                   m_pBus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
            gst_message_unref(message);
        return hr;
    }

    // A time query of the playbin in seconds; E_FAIL while it does not know it yet.
    HRESULT QueryTime(gboolean (*query)(GstElement*, GstFormat, gint64*), double* seconds)
    {
        gint64 value = 0;
        if (!seconds)
            return E_POINTER;
        if (!query(m_pPlaybin, GST_FORMAT_TIME, &value) || value < 0)
            return E_FAIL;
        *seconds = static_cast<double>(value) / GST_SECOND;
        return S_OK;
    }

    HRESULT GetDuration(double* seconds) override
    {
        return QueryTime(gst_element_query_duration, seconds);
    }

    HRESULT GetPosition(double* seconds) override
    {
        return QueryTime(gst_element_query_position, seconds);
    }

    HRESULT SetPosition(double seconds) override
    {
        if (!(seconds >= 0.0))
            return E_INVALIDARG;
        if (!IsOpen())
            return kMediaNotOpen;
        auto when = static_cast<gint64>(seconds * GST_SECOND);
        if (!gst_element_seek_simple(m_pPlaybin, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), when))
            return E_FAIL;
        // A flushing seek prerolls again; let it settle so that a position
        // read right after it sees the new place.
        gst_element_get_state(m_pPlaybin, nullptr, nullptr, kSeekWait);
        return S_OK;
    }

    HRESULT SetVolume(long hundredthsDb) override
    {
        if (hundredthsDb < -10000 || hundredthsDb > 0)
            return E_INVALIDARG;
        double linear = hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0);
        g_object_set(m_pPlaybin, "volume", linear, nullptr);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Volume = hundredthsDb;
        return S_OK;
    }

    HRESULT GetVolume(long* hundredthsDb) override
    {
        if (!hundredthsDb)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_Mutex);
        *hundredthsDb = m_Volume;
        return S_OK;
    }

    HRESULT WaitForCompletion(long* eventCode) override
    {
        if (!eventCode)
            return E_POINTER;
        for (;;) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                m_pBus, GST_CLOCK_TIME_NONE,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION));
            if (!message)
                return E_FAIL;
            long code = 0;
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS:
                code = kMediaEventComplete;
                break;
            case GST_MESSAGE_ERROR:
                LogError(message, "playback stopped");
                code = kMediaEventErrorAbort;
                break;
            default: {
                const GstStructure* s = gst_message_get_structure(message);
                if (s && gst_structure_has_name(s, kAbortMessage))
                    code = kMediaEventUserAbort;
                break;
            }
            }
            gst_message_unref(message);
            if (code != 0) {
                *eventCode = code;
                return S_OK;
            }
        }
    }

    void AbortWait() override
    {
        gst_bus_post(m_pBus, gst_message_new_application(GST_OBJECT(m_pPlaybin), gst_structure_new_empty(kAbortMessage)));
    }

private:
    bool IsOpen()
    {
        GstState state = GST_STATE_NULL;
        gst_element_get_state(m_pPlaybin, &state, nullptr, 0);
        return state >= GST_STATE_PAUSED;
    }

    HRESULT SetState(GstState state)
    {
        if (!IsOpen())
            return kMediaNotOpen;
        return gst_element_set_state(m_pPlaybin, state) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
    }

    void DropPendingMessages()
    {
        while (GstMessage* message = gst_bus_pop(m_pBus))
            gst_message_unref(message);
    }

    void LogPendingError(const std::string& path)
    {
        GstMessage* message = gst_bus_pop_filtered(m_pBus, GST_MESSAGE_ERROR);
        if (message) {
            LogError(message, ("cannot play \"" + path + "\"").c_str());
            gst_message_unref(message);
        } else {
            LogMessage("MEDIA: cannot play \"%s\": no sound stream\n", path.c_str());
        }
    }

    static void LogError(GstMessage* message, const char* what)
    {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        LogMessage("MEDIA: %s: %s\n", what, error ? error->message : "unknown error");
        g_clear_error(&error);
        g_free(debug);
    }

    GstElement* m_pPlaybin;
    GstBus* m_pBus;
    std::mutex m_Mutex;
    long m_Volume = 0;  // hundredths of a decibel, as last set
};

} // namespace

void SetMediaAudioSink(const std::string& description)
{
    std::lock_guard<std::mutex> lock(s_SinkMutex);
    s_AudioSink = description;
}

std::unique_ptr<MediaPlayer> MediaPlayer::Create(HRESULT* result)
{
    auto fail = [result](HRESULT hr) {
        if (result)
            *result = hr;
        return std::unique_ptr<MediaPlayer>();
    };
    if (!StartGStreamer())
        return fail(E_FAIL);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        LogMessage("MEDIA: the GStreamer playback plug-in (playbin) is missing\n");
        return fail(E_NOINTERFACE);
    }
    gst_object_ref_sink(playbin);
    // Sound only: a file with a picture or subtitle stream must not open a window.
    g_object_set(playbin, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);

    std::string sinkDescription;
    {
        std::lock_guard<std::mutex> lock(s_SinkMutex);
        sinkDescription = s_AudioSink;
    }
    if (!sinkDescription.empty()) {
        GError* error = nullptr;
        GstElement* sink = gst_parse_bin_from_description(sinkDescription.c_str(), TRUE, &error);
        if (!sink) {
            LogMessage("MEDIA: bad audio sink \"%s\": %s\n", sinkDescription.c_str(),
                       error ? error->message : "unknown error");
            g_clear_error(&error);
            gst_object_unref(playbin);
            return fail(E_INVALIDARG);
        }
        g_object_set(playbin, "audio-sink", sink, nullptr);
    }
    if (result)
        *result = S_OK;
    return std::make_unique<GstMediaPlayer>(playbin);
}

} // namespace Platform
