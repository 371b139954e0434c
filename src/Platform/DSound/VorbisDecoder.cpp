#include "Platform/DSound/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace Platform {

struct CVorbisDecoder::State
{
    OggVorbis_File file;
};

namespace {

std::size_t MemoryRead(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* memory = static_cast<CVorbisDecoder::MemorySource*>(source);
    std::size_t want = size * count;
    std::size_t left = memory->size - memory->position;
    std::size_t n = std::min(want, left);
    if (n)
        std::memcpy(out, memory->data + memory->position, n);
    memory->position += n;
    return n;
}

// vorbisfile seeks only from the start, to the end with offset 0, and asks the
// position with SEEK_CUR 0, so those are the only moves a memory source makes.
int MemorySeek(void* source, ogg_int64_t offset, int origin)
{
    auto* memory = static_cast<CVorbisDecoder::MemorySource*>(source);
    if (origin == SEEK_SET)
        memory->position = static_cast<std::size_t>(std::clamp<ogg_int64_t>(offset, 0,
                                                                           static_cast<ogg_int64_t>(memory->size)));
    else if (origin == SEEK_END)
        memory->position = memory->size;
    return static_cast<int>(memory->position);
}

int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return static_cast<long>(static_cast<CVorbisDecoder::MemorySource*>(source)->position); }

} // namespace

CVorbisDecoder::CVorbisDecoder() : m_state(std::make_unique<State>()) {}

CVorbisDecoder::~CVorbisDecoder() { Close(); }

int CVorbisDecoder::OpenMemory(const unsigned char* data, std::size_t size)
{
    Close();
    m_memory = {data, size, 0};
    ov_callbacks callbacks{MemoryRead, MemorySeek, MemoryClose, MemoryTell};
    int result = ov_open_callbacks(&m_memory, &m_state->file, nullptr, 0, callbacks);
    m_open = result >= 0;
    return result < 0 ? result : 0;
}

int CVorbisDecoder::OpenFile(std::FILE* file)
{
    Close();
    int result = ov_open_callbacks(file, &m_state->file, nullptr, 0, OV_CALLBACKS_DEFAULT);
    m_open = result >= 0;
    return result < 0 ? result : 0;
}

void CVorbisDecoder::Close()
{
    if (m_open)
        ov_clear(&m_state->file);
    m_open = false;
}

int CVorbisDecoder::Links() const
{
    if (!m_open)
        return 0;
    long links = ov_streams(&m_state->file);
    return links < 0 ? 0 : static_cast<int>(links);
}

int CVorbisDecoder::Channels(int link) const
{
    if (!m_open)
        return 0;
    vorbis_info* info = ov_info(&m_state->file, link);
    return info ? info->channels : 0;
}

long CVorbisDecoder::Rate(int link) const
{
    if (!m_open)
        return 0;
    vorbis_info* info = ov_info(&m_state->file, link);
    return info ? info->rate : 0;
}

std::int64_t CVorbisDecoder::PcmTotal() const
{
    if (!m_open)
        return 0;
    ogg_int64_t total = ov_pcm_total(&m_state->file, -1);
    return total < 0 ? 0 : total;
}

double CVorbisDecoder::TimeTotal() const
{
    if (!m_open)
        return 0.0;
    double total = ov_time_total(&m_state->file, -1);
    return total < 0 ? 0.0 : total;
}

std::int64_t CVorbisDecoder::PcmTell() const
{
    if (!m_open)
        return 0;
    ogg_int64_t at = ov_pcm_tell(&m_state->file);
    return at < 0 ? 0 : at;
}

double CVorbisDecoder::TimeTell() const
{
    if (!m_open)
        return 0.0;
    double at = ov_time_tell(&m_state->file);
    return at < 0 ? 0.0 : at;
}

long CVorbisDecoder::Read(void* out, int bytes)
{
    if (!m_open)
        return OV_EINVAL;
    int section = 0;
    return ov_read(&m_state->file, static_cast<char*>(out), bytes, 0, 2, 1, &section);
}

int CVorbisDecoder::PcmSeek(std::int64_t sample)
{
    if (!m_open)
        return OV_EINVAL;
    return ov_pcm_seek(&m_state->file, sample);
}

} // namespace Platform
