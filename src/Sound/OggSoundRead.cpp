#include "Sound/OggSoundRead.h"

#include "Utils/Log.h"

#include <algorithm>

COggSoundRead::~COggSoundRead() { Close(); }

HRESULT COggSoundRead::Open(unsigned id, const char* name)
{
    Close();
    if (auto resource = FindSoundResource(id, name)) {
        if (!resource->data) {
            LogPrintf(&g_Log, "  CCOggSoundRead::LockResource error: returned NULL\n");
            return E_FAIL;
        }
        int result = m_decoder.OpenMemory(resource->data, resource->size);
        if (result < 0) {
            LogPrintf(&g_Log, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
            return E_FAIL;
        }
        m_fromFile = false;
    } else {
        std::FILE* file = OpenSoundFile(name);
        if (!file) {
            LogPrintf(&g_Log, "  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        int result = m_decoder.OpenFile(file);
        if (result < 0) {
            // The decoder never took the file, so it is closed here.
            std::fclose(file);
            LogPrintf(&g_Log, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
            return E_FAIL;
        }
        m_fromFile = true;
    }

    int channels = m_decoder.Channels();
    long rate = m_decoder.Rate();
    // The sound device mixes mono and stereo only; a surround stream would be
    // described with a format nothing downstream can take.
    if (channels < 1 || channels > 2 || rate < static_cast<long>(DSBFREQUENCY_MIN) ||
        rate > static_cast<long>(DSBFREQUENCY_MAX)) {
        LogPrintf(&g_Log, "  CCOggSoundRead::Open error: %i channels at %li Hz are not supported\n", channels,
                  rate);
        m_decoder.Close();
        return E_FAIL;
    }
    // The format is announced once for the whole data, so a chained stream
    // whose later links have other channels or another rate would be played
    // as noise or at the wrong speed.
    for (int link = 1; link < m_decoder.Links(); ++link) {
        if (m_decoder.Channels(link) != channels || m_decoder.Rate(link) != rate) {
            LogPrintf(&g_Log,
                      "  CCOggSoundRead::Open error: chained stream %i has %i channels at %li Hz, the first %i at "
                      "%li Hz\n",
                      link, m_decoder.Channels(link), m_decoder.Rate(link), channels, rate);
            m_decoder.Close();
            return E_FAIL;
        }
    }
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(rate);
    m_format.wBitsPerSample = 16;
    m_format.nBlockAlign = static_cast<WORD>(channels * 2);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.cbSize = 0;
    // Sizes are 32-bit: a stream longer than that (hours of sound) is held to it.
    // The frame count is held before it is multiplied: a length field claims
    // up to 2^63 frames.
    const std::int64_t maxFrames = 0xFFFFFFFFll / m_format.nBlockAlign;
    m_pcmBytes = static_cast<DWORD>(std::min(m_decoder.PcmTotal(), maxFrames) * m_format.nBlockAlign);
    m_open = true;
    return S_OK;
}

HRESULT COggSoundRead::Read(UINT size, BYTE* data, UINT* delivered)
{
    if (delivered)
        *delivered = 0;
    if (!m_open || (!data && size)) {
        LogPrintf(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
        return E_FAIL;
    }
    UINT done = 0;
    while (done < size) {
        int ask = static_cast<int>(std::min<UINT>(size - done, 4096));
        long got = m_decoder.Read(data + done, ask);
        if (got == 0)
            break;
        if (got < 0) {
            if (delivered)
                *delivered = done;
            LogPrintf(&g_Log, "  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        done += static_cast<UINT>(got);
    }
    if (delivered)
        *delivered = done;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    if (!m_open)
        return E_FAIL;
    m_decoder.PcmSeek(0);
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    m_decoder.Close();
    m_open = false;
    m_fromFile = false;
    // A failed reopen must not announce the previous data.
    m_pcmBytes = 0;
    m_format = {};
    return S_OK;
}

DWORD COggSoundRead::GetRemaining()
{
    if (!m_open)
        return 0;
    std::int64_t left = m_decoder.PcmTotal() - m_decoder.PcmTell();
    return static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, 0xFFFFFFFFll));
}

float COggSoundRead::GetPosition() { return static_cast<float>(m_decoder.TimeTell()); }

float COggSoundRead::GetDuration() { return static_cast<float>(m_decoder.TimeTotal()); }
