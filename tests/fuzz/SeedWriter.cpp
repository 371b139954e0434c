// Writes the seed inputs of every fuzz target, one folder per target below
// the folder given first, with the program's own writers where it has one
// (scene packages, packed fonts, walk grids, images, camera states, settings
// hives, playlists, control files) and small hand-made inputs where it reads
// what others write. The shipped texts (languages, effects, shaders, the
// control file) and the test fixtures come from the source folder given second.
#include "../Scene/SamplePackage.h"
#include "support/AudioFixtures.h"
#include "support/FontFixtures.h"
#include "support/ImageFixtures.h"

#include "Platform/Image/ImageFile.h"
#include "Platform/RegistryHive.h"
#include "Scene/ControlledCameraState.h"
#include "Units/RegularNet.h"
#include "Utils/Playlist.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a seed can go into a target folder that does not exist yet,
// and replaces any file already there.
void WriteBytes(const fs::path& path, const void* data, std::size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteText(const fs::path& path, const std::string& text)
{
    WriteBytes(path, text.data(), text.size());
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which is then
// written as an empty seed.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes two packages: the full sample item set, and a single quad mesh that uses material M.
void ScenePackages(const fs::path& dir)
{
    ScenePackWriter::CScenePackageWriter sample;
    SceneTest::AddSampleItems(sample);
    sample.WriteFile(dir / "sample.SSS");

    ScenePackWriter::CScenePackageWriter small;
    ScenePackWriter::MeshData quad = SceneTest::QuadMesh("M");
    small.AddMesh("Quad", quad.positions, quad.normals, quad.uv0, quad.indices, "M");
    small.WriteFile(dir / "quad.SSS");
}

void PackedFonts(const fs::path& dir)
{
    const std::vector<unsigned char> bytes = TestSupport::BlockFontFile(TestSupport::SampleBlockFont());
    WriteBytes(dir / "block.fnt", bytes.data(), bytes.size());

    // The same glyphs coded as UTF-16, Cyrillic among them.
    Fnt0Font wide = TestSupport::SampleBlockFont();
    wide.encoding = kFnt0EncodingUtf16;
    // Glyph 2 is recoded to 0x0416, a code above 0xFF, and a kerning pair from 'A' to it is added,
    // so the glyph table and the kerning list both see it.
    wide.glyphs[2].code = 0x0416;
    wide.kernings.push_back({u'A', 0x0416, 1});
    const std::vector<unsigned char> wideBytes = TestSupport::BlockFontFile(wide);
    WriteBytes(dir / "wide.fnt", wideBytes.data(), wideBytes.size());
}

// The archive layout of Utils/SSSFileStorage.h.
void Archives(const fs::path& dir)
{
    struct Member
    {
        std::string name, type, data;
    };
    // Four members, the last with no data, so a zero-length member is among the seeds.
    const std::vector<Member> members = {
        {"Box01", "GO", "box"}, {"Cam", "C", "camera"}, {"Sky", "Tex", "sky texture"}, {"World", "Env", ""}};
    // Little-endian, low byte first; put32 writes the low half first, so 0x00010002 becomes 02 00
    // 01 00.
    auto put16 = [](std::string& out, std::uint32_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8 & 0xFF);
    };
    auto put32 = [&](std::string& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    // Summed before anything is written, because each offset points past the whole index. The
    // index holds a 2-byte count, then for each member two 2-byte lengths, the name, the type and
    // two 32-bit fields: 2 + 19 + 16 + 18 + 20 = 75.
    std::size_t indexSize = 2;
    for (const Member& m : members)
        indexSize += 2 + m.name.size() + 2 + m.type.size() + 8;
    std::string index, data;
    put16(index, std::uint32_t(members.size()));
    for (const Member& m : members) {
        put16(index, std::uint32_t(m.name.size()));
        index += m.name;
        put16(index, std::uint32_t(m.type.size()));
        index += m.type;
        // Offsets count from the archive's start: 4 header bytes, the index, then the data so far,
        // where each member adds its 4-byte length and its bytes. This gives Box01 79, Cam 86, Sky
        // 96 and World 111.
        put32(index, std::uint32_t(4 + indexSize + data.size()));
        put32(index, 0);
        put32(data, std::uint32_t(m.data.size()));
        data += m.data;
    }
    std::string archive;
    // The leading 32-bit size counts only the index, not these 4 bytes.
    put32(archive, std::uint32_t(indexSize));
    WriteText(dir / "pack.sss", archive + index + data);
}

void WalkGrids(const fs::path& dir)
{
    fs::create_directories(dir);
    RegularNet net;
    // The loops below cover rows 0 to 2 and columns 0 to 3 and skip r=1, c=2, so 11 nodes are
    // added around a hole; each value is 0.5 * (r + c), e.g. 2.5 at r=2, c=3.
    net.InitGrid(0.0f, 0.0f, 30.0f, 20.0f, 4, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != 1 || c != 2)
                net.AddNode(r, c, 0.5f * float(r + c));
    net.WriteFile((dir / "grid_walk.bin").string(), MeshHash(0, 0, 0));
}

void Images(const fs::path& dir)
{
    // Byte i of the 5-by-3 image is i * 37 truncated to 8 bits, e.g. byte 7 is 259 mod 256 = 3, so
    // neighbouring bytes differ.
    Platform::Image image = Platform::Image::Create(D3DFMT_A8R8G8B8, 5, 3);
    for (std::size_t i = 0; i < image.levels[0].bytes.size(); ++i)
        image.levels[0].bytes[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint8_t> bytes;
    std::string error;
    // Each file is written only when its writer succeeds, so a failing encoder leaves that seed
    // out.
    if (Platform::WritePng(image, bytes, error))
        WriteBytes(dir / "image.png", bytes.data(), bytes.size());
    if (Platform::WriteJpeg(image, bytes, error, 50))
        WriteBytes(dir / "image.jpg", bytes.data(), bytes.size());
    if (Platform::WriteBmp(image, bytes, error))
        WriteBytes(dir / "image.bmp", bytes.data(), bytes.size());

    using TestSupport::Bytes;
    Bytes tga = TestSupport::TgaHeader(2, 3, 2, 32, 0x28);
    for (int i = 0; i < 3 * 2 * 4; ++i)
        tga.push_back(static_cast<std::uint8_t>(i * 11));
    WriteBytes(dir / "raw.tga", tga.data(), tga.size());
    Bytes rle = TestSupport::TgaHeader(10, 4, 2, 24, 0);
    // Eight 3-byte pixels: three repeats of 1,2,3, a lone 9,8,7 and four repeats of 4,5,6, so the
    // packed data mixes repeated and single pixels.
    const Bytes pixels = {1, 2, 3, 1, 2, 3, 1, 2, 3, 9, 8, 7, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6};
    const Bytes packets = TestSupport::TgaRle(pixels, 3);
    rle.insert(rle.end(), packets.begin(), packets.end());
    WriteBytes(dir / "rle.tga", rle.data(), rle.size());

    // DXT1 with its whole mip chain (8x8: 4 blocks, then 1, 1, 1).
    Bytes dxt = TestSupport::DdsHeader(8, 8, 4, TestSupport::DdsPixelFormat::FourCC(0x31545844));
    // 56 bytes: the chain's 4 + 1 + 1 + 1 blocks, at 8 bytes per DXT1 block.
    for (int i = 0; i < 8 * 7; ++i)
        dxt.push_back(static_cast<std::uint8_t>(i));
    WriteBytes(dir / "mips.dds", dxt.data(), dxt.size());
    // A cube of 2x2 A8R8G8B8 faces with two levels each.
    Bytes cube = TestSupport::DdsHeader(2, 2, 2, TestSupport::DdsPixelFormat::Argb32(), true);
    // Each of the 6 faces has 16 bytes for its 2x2 level (4 bytes a pixel) and 4 bytes for its 1x1
    // level, 120 bytes in all.
    for (int i = 0; i < 6 * (16 + 4); ++i)
        cube.push_back(static_cast<std::uint8_t>(i * 3));
    WriteBytes(dir / "cube.dds", cube.data(), cube.size());
}

// The first page of an Ogg stream: a Vorbis stream's identification header
// without the pages of its other headers.
std::string FirstOggPage(const std::string& ogg)
{
    // The page is these 27 bytes, one lacing byte per segment, and then the sum of the lacing
    // values; e.g. 1 segment of 30 bytes gives 27 + 1 + 30 = 58.
    constexpr std::size_t kHeaderBytes = 27;  // up to and including the segment count
    if (ogg.size() < kHeaderBytes)
        return ogg;
    const std::size_t segments = static_cast<unsigned char>(ogg[kHeaderBytes - 1]);
    std::size_t size = kHeaderBytes + segments;
    // Lacing bytes past the end are not read, and the result is clipped to the input, so a short
    // or cut stream yields what there is.
    for (std::size_t i = 0; i < segments && kHeaderBytes + i < ogg.size(); ++i)
        size += static_cast<unsigned char>(ogg[kHeaderBytes + i]);
    return ogg.substr(0, std::min(size, ogg.size()));
}

void Sounds(const fs::path& waveDir, const fs::path& oggDir)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 64; ++i)
        samples.push_back(static_cast<std::int16_t>(8000.0 * std::sin(i * 0.3)));
    WriteText(waveDir / "mono.wav", TestSupport::MakeWaveFile(1, 22050, samples));
    WriteText(waveDir / "stereo.wav", TestSupport::MakeWaveFile(2, 44100, samples));
    WriteText(oggDir / "mono.ogg", TestSupport::MakeOggTone(1, 22050, 1500, 440.0));
    WriteText(oggDir / "stereo.ogg", TestSupport::MakeOggTone(2, 44100, 1500, 660.0));
    // A chained stream whose second link breaks off after its first page:
    // the decoder's open fails while it reads that link's headers, the path
    // on which libvorbisfile itself loses 8 bytes (tests/lsan.supp).
    WriteText(oggDir / "broken-link.ogg", TestSupport::MakeOggTone(1, 22050, 1500, 440.0) +
                                              FirstOggPage(TestSupport::MakeOggTone(1, 22050, 1500, 440.0, 0.5, 4321)));
}

void ControlFiles(const fs::path& dir, const fs::path& source)
{
    // The shipped file as the store writes it back, and its first lines.
    TuningControl control;
    control.LoadControlText(ReadText(source / "resources/Tuning/ControlFile.txt"), TuningControl::kKeepCommented);
    const std::string written = control.WriteControlText();
    WriteText(dir / "shipped.txt", written);
    std::size_t cut = 0;
    // Each search starts one past the last newline found, so after 40 rounds cut sits on the 40th
    // newline and the seed stops just before it; a text with fewer lines runs out to npos and is
    // kept whole.
    for (int line = 0; line < 40 && cut != std::string::npos; ++line)
        cut = written.find('\n', cut + 1);
    WriteText(dir / "shipped-start.txt", written.substr(0, cut));
    WriteText(dir / "forms.txt", ReadText(source / "tests/fixtures/Tuning/AllLineForms.txt"));
}

void Playlists(const fs::path& dir)
{
    fs::create_directories(dir);
    CPlaylist playlist;
    playlist.Add("/music/one.ogg");
    playlist.Add("relative/two.mp3");
    playlist.Add("http://radio.example/stream");
    playlist.Save((dir / "list.m3u").string());
    WriteText(dir / "extended.m3u", "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nsong.ogg\r\n\r\n# comment\r\n../up.wav\r\n");
}

void RegistryHives(const fs::path& dir)
{
    namespace Hive = Platform::RegistryHive;
    Hive::Key root;
    bool created = false;
    Hive::Key& software = root.AddSubkey("Software", created);
    // AddSubkey returns the child, so the chain builds a three-level key path beneath Software.
    Hive::Key& product = software.AddSubkey("Tessaly", created).AddSubkey("Brindlecourt", created);
    product.values["quality"] = {"Quality", 4, std::string("\x04\x00\x00\x00", 4)};
    // The length 26 keeps the NUL after the 25-character path, and the blob holds bytes that are
    // not plain text, a newline and a tab among them.
    product.values["music"] = {"Music", 1, std::string("/home/user/Music/list.m3u\0", 26)};
    product.values["blob"] = {"Blob", 3, std::string("%\x7F\n\t\x01", 5)};
    WriteText(dir / "hive.txt", Hive::Serialize(root));
}

void CameraStates(const fs::path& dir)
{
    // Value-initialised, so every slot but 0 and 3 keeps that state; slot 3 copies slot 0 and
    // changes only its orbit angle.
    ControlledCameraStates states{};
    states[0].m_bValid = true;
    states[0].m_Eye = D3DXVECTOR3(10.0f, -4.0f, 2.0f);
    states[0].m_OrbitAxis = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXMatrixIdentity(&states[0].m_Orientation);
    states[0].m_FarPlane = 5000.0f;
    states[0].m_NearPlane = 1.0f;
    states[0].m_FieldOfView = 0.8f;
    states[3] = states[0];
    states[3].m_OrbitAngle = 1.5f;
    WriteText(dir / kControlledCameraStatesFileName, EncodeControlledCameraStates(states));
}

void CommandLines(const fs::path& dir)
{
    // The explicit lengths keep the embedded NULs, where the command-line target splits words.
    // \000 is written in full so that the following 0 or 1 is not taken into the escape. The
    // lengths 5, 19, 20, 27, 19 and 12 mix odd and even, because that target passes the last word
    // as the window variable only for odd lengths.
    const std::string lines[] = {
        std::string("/w\0/a", 5),
        "/TESTINGMODE=3,10,2",
        std::string("-window-id\0000x1a00003", 20),
        std::string("--root\0-visual\0default\0-fps", 27),
        std::string("-display\0:5\0--help", 19),
        std::string("/SHOWNORES\0001", 12),
    };
    int n = 0;
    for (const std::string& line : lines)
        WriteText(dir / ("args" + std::to_string(++n)), line);
}

void Copies(const fs::path& corpus, const fs::path& source)
{
    struct Copy
    {
        const char* target;
        const char* path;
    };
    static const Copy kCopies[] = {
        {"languages", "resources/Languages.xml"},
        {"languages", "tests/fixtures/Localizer/Languages-small.xml"},
        {"effect", "resources/Effects/Diffuse.xml"},
        {"effect", "resources/Effects/DiffuseBump.xml"},
        {"effect", "resources/Effects/Skybox.xml"},
        {"effect", "resources/Effects/WaterDepth.xml"},
        {"effect", "tests/fixtures/Effects/Diffuse.xml"},
        {"shaderasm", "resources/Shaders/GrassFogExp.vsh"},
        {"shaderasm", "resources/Shaders/LeavesFogLinear.vsh"},
        {"shaderasm", "tests/fixtures/Shader/overlay.psh"},
        {"shaderasm", "tests/fixtures/Shader/sway.vsh"},
        {"shaderhlsl", "tests/fixtures/Shader/pair.ps.hlsl"},
        {"shaderhlsl", "tests/fixtures/Shader/pair.vs.hlsl"},
    };
    for (const Copy& copy : kCopies) {
        const fs::path from = source / copy.path;
        WriteText(corpus / copy.target / from.filename(), ReadText(from));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly two arguments are taken; anything else prints the usage and exits with 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus root> <source folder>\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const fs::path source = argv[2];
    // Every target folder is made up front, so a target still has a folder even when none of its
    // seeds could be written.
    for (const char* target : {"scenepackage", "packedfont", "archive", "walkgrid", "image", "wave", "ogg",
                               "controlfile", "languages", "effect", "shaderasm", "shaderhlsl", "playlist",
                               "registryhive", "camerastates", "commandline"})
        fs::create_directories(corpus / target);
    ScenePackages(corpus / "scenepackage");
    PackedFonts(corpus / "packedfont");
    Archives(corpus / "archive");
    WalkGrids(corpus / "walkgrid");
    Images(corpus / "image");
    Sounds(corpus / "wave", corpus / "ogg");
    ControlFiles(corpus / "controlfile", source);
    Playlists(corpus / "playlist");
    RegistryHives(corpus / "registryhive");
    CameraStates(corpus / "camerastates");
    CommandLines(corpus / "commandline");
    Copies(corpus, source);
    return 0;
}
