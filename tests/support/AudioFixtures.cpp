#include "support/AudioFixtures.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

namespace {

void PutLE32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutLE16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

} // namespace

std::vector<std::int16_t> MakeTone(int channels, int rate, int frames, double frequency, double amplitude)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(channels) * frames);
    const double pi = 3.14159265358979323846;
    for (int f = 0; f < frames; ++f) {
        double v = amplitude * std::sin(2.0 * pi * frequency * f / rate);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(f) * channels + c] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

std::string MakePcmFormat(int channels, int rate, int bits)
{
    std::string fmt;
    int block = channels * bits / 8;
    PutLE16(fmt, 1);
    PutLE16(fmt, static_cast<std::uint16_t>(channels));
    PutLE32(fmt, static_cast<std::uint32_t>(rate));
    PutLE32(fmt, static_cast<std::uint32_t>(rate * block));
    PutLE16(fmt, static_cast<std::uint16_t>(block));
    PutLE16(fmt, static_cast<std::uint16_t>(bits));
    return fmt;
}

std::string MakeRiffChunk(const char* code, const std::string& data, long long dataSize)
{
    std::string chunk(code, 4);
    PutLE32(chunk, static_cast<std::uint32_t>(dataSize < 0 ? static_cast<long long>(data.size()) : dataSize));
    chunk += data;
    if (data.size() % 2)
        chunk.push_back('\0');
    return chunk;
}

std::string MakeRiffWave(const std::string& chunks)
{
    std::string file = "RIFF";
    PutLE32(file, static_cast<std::uint32_t>(4 + chunks.size()));
    file += "WAVE";
    file += chunks;
    return file;
}

std::string MakeWaveFile(int channels, int rate, const std::vector<std::int16_t>& samples)
{
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    return MakeRiffWave(MakeRiffChunk("fmt ", MakePcmFormat(channels, rate, 16)) + MakeRiffChunk("data", data));
}

std::string MakeOggTone(int channels, int rate, int frames, double frequency, double amplitude, int serial)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::string out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);

    const double pi = 3.14159265358979323846;
    const int chunk = 1024;
    bool done = false;
    for (int at = 0; !done;) {
        int n = std::min(chunk, frames - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int f = 0; f < n; ++f) {
                float v = static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * (at + f) / rate));
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = v;
            }
            vorbis_analysis_wrote(&dsp, n);
            at += n;
        } else {
            vorbis_analysis_wrote(&dsp, 0);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        done = true;
                }
            }
        }
        if (n <= 0 && !done) {
            while (ogg_stream_flush(&stream, &page))
                AppendPage(out, page);
            done = true;
        }
    }

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string OverstateOggLength(const std::string& ogg, long long extraFrames)
{
    // Walk the pages by their lengths: "OggS" may also occur inside page data.
    std::size_t last = std::string::npos;
    for (std::size_t at = 0; at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0;) {
        last = at;
        auto segments = static_cast<unsigned char>(ogg[at + 26]);
        std::size_t next = at + 27 + segments;
        for (unsigned i = 0; i < segments && at + 27 + i < ogg.size(); ++i)
            next += static_cast<unsigned char>(ogg[at + 27 + i]);
        at = next;
    }
    if (last == std::string::npos)
        throw std::runtime_error("no Ogg page");
    std::string out = ogg;
    unsigned char* header = reinterpret_cast<unsigned char*>(out.data() + last);
    long headerBytes = 27 + header[26];
    long bodyBytes = 0;
    for (int i = 0; i < header[26]; ++i)
        bodyBytes += header[27 + i];
    ogg_page page{header, headerBytes, header + headerBytes, bodyBytes};
    ogg_int64_t granule = ogg_page_granulepos(&page) + extraFrames;
    for (int i = 0; i < 8; ++i)
        header[6 + i] = static_cast<unsigned char>((granule >> (8 * i)) & 0xFF);
    ogg_page_checksum_set(&page);
    return out;
}

double Rms(const std::int16_t* samples, std::size_t count)
{
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

} // namespace TestSupport
