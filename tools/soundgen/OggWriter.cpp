/*
 * Turns interleaved float samples into a complete Ogg Vorbis stream held in a std::string, using
 * libvorbis in VBR mode and libogg for paging. The three header packets are written first and
 * flushed onto pages of their own. The audio is then fed in chunks of at most 4096 frames, and
 * after each chunk Drain pulls finished blocks through analysis and bitrate management into
 * packets, appending every completed page. A zero-length write ends the stream, a last drain and
 * flush emit the remaining pages, and all encoder state is cleared before returning.
 */
#include "OggWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace SoundGen {

namespace {

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

// Moves every finished block through the encoder into pages.
void Drain(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::string& out)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page))
                AppendPage(out, page);
        }
    }
}

} // namespace

std::string EncodeOggVorbis(const std::vector<float>& samples, int rate, int channels, float quality,
                            std::uint32_t serial)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // If the encoder rejects this channel count, rate or quality, the function returns an empty
    // string instead of a stream.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "brindlecourt-soundgen");

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The mask clears the top bit, so the serial always fits a non-negative int.
    ogg_stream_init(&stream, static_cast<int>(serial & 0x7FFFFFFF));

    std::string out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // The headers get pages of their own, so the audio starts on a fresh page.
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);

    // The frame count is the sample count divided by channels, so a trailing partial frame is
    // dropped; for example, 11 stereo samples give 5 frames.
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    const std::size_t chunk = 4096;
    for (std::size_t start = 0; start < frames; start += chunk) {
        // The last chunk may be shorter: 10000 frames go in as 4096, 4096 and 1808.
        std::size_t n = std::min(chunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        // De-interleaves into the encoder's per-channel arrays, clamping every sample to [-1, 1]
        // first.
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = std::clamp(samples[(start + i) * static_cast<std::size_t>(channels) +
                                                  static_cast<std::size_t>(c)],
                                          -1.0f, 1.0f);
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        Drain(dsp, block, stream, out);
    }
    // Writing zero frames marks the end of the stream, so the following drain emits the final
    // blocks and the last page.
    vorbis_analysis_wrote(&dsp, 0);
    Drain(dsp, block, stream, out);
    while (ogg_stream_flush(&stream, &page))
        AppendPage(out, page);

    // Teardown runs in roughly the reverse order of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace SoundGen
