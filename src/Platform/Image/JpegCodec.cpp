// JPEG reading and writing through libjpeg(-turbo).
//
// libjpeg reports fatal errors through a callback that must not return; we
// longjmp out of it. Every object the jump could skip or leave half-changed
// lives in a heap context owned by the caller, so the function holding the
// setjmp has no C++ objects of its own and the jump crosses only libjpeg's C
// frames. A premature end of data, which libjpeg only warns about (it pads the
// picture with grey), is treated as an error: a cut-off file is a broken file.
#include "Platform/Image/ImageLocal.h"
#include "Platform/Image/PixelFormat.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace Platform::ImageLocal {

namespace {

constexpr std::string_view kJpegTag = "JPEG";

// Huffman-coded scans spend at least one bit on every 8x8 block (its DC
// code), so a file holds at most 512 pixels per byte; twice that leaves room
// for unusual encoders while refusing headers that claim a huge picture over a
// few bytes, before the pixel buffer is allocated.
constexpr std::uint64_t kMaxPixelsPerByte = 1024;

struct JpegErrors
{
    jpeg_error_mgr manager;   // first member: libjpeg hands us a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

[[noreturn]] void OnFatal(j_common_ptr cinfo)
{
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are not printed (stderr is not ours); running out of data is noted.
void OnMessage(j_common_ptr cinfo, int level)
{
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        errors->truncated = true;
}

void InitErrors(JpegErrors& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnFatal;
    errors.manager.emit_message = OnMessage;
    errors.message[0] = '\0';
    errors.truncated = false;
}

struct DecodeContext
{
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool headerOnly = false;
    UINT width = 0, height = 0;
    Image image;
    std::string problem;   // the whole error text of refusals that are not libjpeg errors
};

// Fills ctx.problem for headers this reader refuses.
bool HeaderAcceptable(DecodeContext& ctx)
{
    if (ctx.cinfo.jpeg_color_space == JCS_CMYK || ctx.cinfo.jpeg_color_space == JCS_YCCK)
        return Fail(ctx.problem, kJpegTag, "CMYK images are not supported");
    if (!CheckDimensions(ctx.width, ctx.height, ctx.problem, kJpegTag))
        return false;
    if (!ctx.headerOnly && std::uint64_t(ctx.width) * ctx.height > std::uint64_t(ctx.size) * kMaxPixelsPerByte)
        return Fail(ctx.problem, kJpegTag, "image data too short for its size");
    return true;
}

// Returns false on a libjpeg error (message in ctx.errors) or a refusal (ctx.problem).
bool Decode(DecodeContext& ctx)
{
    if (setjmp(ctx.errors.jump)) {
        jpeg_destroy_decompress(&ctx.cinfo);
        return false;
    }
    jpeg_create_decompress(&ctx.cinfo);
    jpeg_mem_src(&ctx.cinfo, ctx.data, static_cast<unsigned long>(ctx.size));
    jpeg_read_header(&ctx.cinfo, TRUE);
    ctx.width = ctx.cinfo.image_width;
    ctx.height = ctx.cinfo.image_height;
    if (HeaderAcceptable(ctx) && !ctx.headerOnly) {
        // libjpeg-turbo writes B, G, R and a 255 filler byte: X8R8G8B8 in memory.
        ctx.cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&ctx.cinfo);
        ctx.image = Image::Create(D3DFMT_X8R8G8B8, ctx.cinfo.output_width, ctx.cinfo.output_height);
        ImageLevel& level = ctx.image.Level(0, 0);
        while (ctx.cinfo.output_scanline < ctx.cinfo.output_height && !ctx.errors.truncated) {
            JSAMPROW row = level.Row(ctx.cinfo.output_scanline);
            if (jpeg_read_scanlines(&ctx.cinfo, &row, 1) != 1)
                ctx.errors.truncated = true;   // a memory source never suspends; no row means no data
        }
        if (!ctx.errors.truncated)
            jpeg_finish_decompress(&ctx.cinfo);
    }
    jpeg_destroy_decompress(&ctx.cinfo);
    return ctx.problem.empty() && !ctx.errors.truncated;
}

} // namespace

bool ReadJpeg(Bytes file, ImageInfo& info, Image* image, std::string& error)
{
    auto ctx = std::make_unique<DecodeContext>();
    InitErrors(ctx->errors);
    ctx->cinfo.err = &ctx->errors.manager;
    ctx->data = file.data;
    ctx->size = file.size;
    ctx->headerOnly = image == nullptr;
    if (!Decode(*ctx)) {
        if (!ctx->problem.empty()) {
            error = ctx->problem;
            return false;
        }
        return Fail(error, kJpegTag, ctx->errors.truncated ? "truncated data" : ctx->errors.message);
    }
    info.width = ctx->width;
    info.height = ctx->height;
    info.format = D3DFMT_X8R8G8B8;
    info.fileFormat = ImageFileFormat::JPG;
    if (image)
        *image = std::move(ctx->image);
    return true;
}

namespace {

struct EncodeContext
{
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    const std::uint8_t* pixels = nullptr;   // B, G, R, X rows
    UINT width = 0, height = 0;
    int quality = kDefaultJpegQuality;
    unsigned char* buffer = nullptr;        // malloc'd by libjpeg
    unsigned long size = 0;
};

bool Encode(EncodeContext& ctx)
{
    if (setjmp(ctx.errors.jump)) {
        jpeg_destroy_compress(&ctx.cinfo);
        return false;
    }
    jpeg_create_compress(&ctx.cinfo);
    jpeg_mem_dest(&ctx.cinfo, &ctx.buffer, &ctx.size);
    ctx.cinfo.image_width = ctx.width;
    ctx.cinfo.image_height = ctx.height;
    ctx.cinfo.input_components = 4;
    ctx.cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&ctx.cinfo);
    jpeg_set_quality(&ctx.cinfo, ctx.quality, TRUE);
    jpeg_start_compress(&ctx.cinfo, TRUE);
    while (ctx.cinfo.next_scanline < ctx.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(ctx.pixels + std::size_t(ctx.cinfo.next_scanline) * ctx.width * 4);
        jpeg_write_scanlines(&ctx.cinfo, &row, 1);
    }
    jpeg_finish_compress(&ctx.cinfo);
    jpeg_destroy_compress(&ctx.cinfo);
    return true;
}

} // namespace

} // namespace Platform::ImageLocal

namespace Platform {

bool WriteJpeg(const Image& image, std::vector<std::uint8_t>& out, std::string& error, int quality)
{
    using namespace ImageLocal;
    std::vector<std::uint32_t> argb;
    if (!TopLevelArgb(image, argb, error, kJpegTag))
        return false;
    std::vector<std::uint8_t> pixels(argb.size() * 4);
    ConvertRowFromArgb(D3DFMT_X8R8G8B8, argb.data(), pixels.data(), UINT(argb.size()));

    auto ctx = std::make_unique<EncodeContext>();
    InitErrors(ctx->errors);
    ctx->cinfo.err = &ctx->errors.manager;
    ctx->pixels = pixels.data();
    ctx->width = image.width;
    ctx->height = image.height;
    ctx->quality = std::clamp(quality, 1, 100);
    const bool ok = Encode(*ctx);
    if (ok)
        out.assign(ctx->buffer, ctx->buffer + ctx->size);
    std::free(ctx->buffer);
    return ok || Fail(error, kJpegTag, ctx->errors.message);
}

} // namespace Platform
