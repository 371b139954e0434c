// The start-up report's lines for a fake adapter and caps, the format names
// and the accepted-format lists, and the adapter memory routes.
#include "D3DApplication/AdapterMemory.h"
#include "D3DApplication/SystemReport.h"

#include "support/FakeDirect3D.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace system_report_test {

namespace {

using TestSupport::CFakeDirect3D;
using TestSupport::LogCapture;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SystemReport, FormatNames)
{
    const std::pair<D3DFORMAT, const char*> cases[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"},
        {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_YUY2, "D3DFMT_YUY2"},
        {D3DFMT_A2B10G10R10, "UNKNOWN FORMAT"},
        {D3DFMT_A8B8G8R8, "UNKNOWN FORMAT"},
        {D3DFMT_A16B16G16R16, "UNKNOWN FORMAT"},
        {D3DFMT_D32F_LOCKABLE, "UNKNOWN FORMAT"},
        {D3DFMT_D24FS8, "UNKNOWN FORMAT"},
        {static_cast<D3DFORMAT>(12345), "UNKNOWN FORMAT"},
    };
    for (const auto& [format, name] : cases)
        EXPECT_STREQ(GetD3DFormatName(format), name) << format;
}

TEST(SystemReport, AdapterBlock)
{
    D3DADAPTER_IDENTIFIER9 id{};
    std::strcpy(id.Description, "Fake Renderer (LLVM 15.0.6, 256 bits)");
    std::memset(id.Driver, 'd', sizeof(id.Driver));  // no terminating zero
    id.VendorId = 0x10DE;
    id.DeviceId = 0x1C82;
    id.SubSysId = 0;
    id.Revision = 0xA1;
    id.WHQLLevel = 1;
    id.DriverVersion = static_cast<std::int64_t>((6ull << 48) | (14ull << 32) | (11ull << 16) | 9345ull);

    LogCapture log;
    LogAdapterInfo(id, 256u << 20);
    const std::string expected = "Adapter description: Fake Renderer (LLVM 15.0.6, 256 bits)\n"
                                 "Video memory: 256MB\n"
                                 "Chipset VendorId: 4318(10de)\n"
                                 "Chipset DeviceId: 7298(1c82)\n"
                                 "Chipset SubSysId: 0(0)\n"
                                 "Chipset Revision: 161(a1)\n"
                                 "Driver description: " + std::string(512, 'd') + "\n"
                                 "Driver WHQLLevel: 1\n"
                                 "Product ID: 6\n"
                                 "Version: 14.11\n"
                                 "Build: 9345\n";
    EXPECT_EQ(log.Text(), expected);

    // The figure goes through single precision: just below 4 GB rounds up.
    const std::pair<DWORD, const char*> memory[] = {
        {4294967280u, "Video memory: 4096MB"},
        {4294901760u, "Video memory: 4095MB"},
        {0u, "Video memory: 0MB"},
    };
    for (const auto& [bytes, line] : memory) {
        LogCapture one;
        LogAdapterInfo(id, bytes);
        EXPECT_EQ(Lines(one.Text()).at(1), line);
    }
}

TEST(SystemReport, DeviceCapsReport)
{
    CFakeDirect3D d3d;
    std::strcpy(d3d.Adapters()[0].identifier.Description, "Caps Adapter");
    D3DCAPS9 caps{};
    caps.Caps = 0x20000;
    caps.MaxAnisotropy = 16;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = -1.0f;
    caps.GuardBandTop = -2.0f;
    caps.GuardBandRight = 3.0f;
    caps.GuardBandBottom = 4.5f;
    caps.MaxPointSize = 64.9f;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    caps.VS20Caps.NumTemps = 12;
    caps.PS20Caps.DynamicFlowControlDepth = -1;
    caps.MaxPixelShader30InstructionSlots = 512;

    LogCapture log;
    LogDeviceCaps(&d3d, caps, 0);
    const std::vector<std::string> lines = Lines(log.Text());
    // Empty line, 11 adapter lines, empty line, 68 capability lines, empty line.
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Adapter description: Caps Adapter");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "Caps = 131072");
    EXPECT_EQ(lines[80], "MaxPixelShader30InstructionSlots = 512");
    EXPECT_EQ(lines[81], "");
    for (const char* line : {
             "MaxAnisotropy = 16",
             "MaxVertexW = 10000000000.000000",
             "GuardBand Left,Top,Right,Bottom = -1.000000,-2.000000,3.000000,4.500000",
             "MaxPointSize = 64",
             "VertexShaderVersion = 3.0",
             "PixelShaderVersion = 2.1",
             "VS20Caps.NumTemps = 12",
             "PS20Caps.DynamicFlowControlDepth = -1",
         })
        EXPECT_TRUE(HasLine(lines, line)) << line;

    LogCapture none;
    LogDeviceCaps(nullptr, caps, 0);
    EXPECT_EQ(none.Text(), "");
}

TEST(SystemReport, AcceptedFormatLists)
{
    CFakeDirect3D d3d;
    d3d.SetFormatSupport([](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        if (usage == D3DUSAGE_DEPTHSTENCIL)
            return type == D3DRTYPE_SURFACE && (format == D3DFMT_D24S8 || format == D3DFMT_D24FS8);
        if (usage == D3DUSAGE_RENDERTARGET)
            return type == D3DRTYPE_TEXTURE && format == D3DFMT_X8R8G8B8;
        return type == D3DRTYPE_TEXTURE && (format == D3DFMT_DXT5 || format == D3DFMT_A8R8G8B8);
    });

    struct Case
    {
        const char* what;
        std::function<unsigned()> run;
        const char* text;
        std::size_t asked;
    };
    const Case cases[] = {
        {"textures", [&] { return LogSupportedTextureFormats(&d3d, 0, D3DFMT_X8R8G8B8); },
         "D3DFMT_A8R8G8B8\nD3DFMT_DXT5\n", 28},
        {"targets", [&] { return LogSupportedTextureFormats(&d3d, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8); },
         "D3DFMT_X8R8G8B8\n", 28},
        {"depth", [&] { return LogSupportedDepthFormats(&d3d, D3DFMT_X8R8G8B8); }, "D3DFMT_D24S8\nD3DFMT_D24FS8\n",
         9},
    };
    for (const Case& c : cases) {
        d3d.ClearCalls();
        LogCapture log;
        EXPECT_EQ(c.run(), Lines(c.text).size()) << c.what;
        EXPECT_EQ(log.Text(), c.text) << c.what;
        EXPECT_EQ(d3d.CountCalls("CheckDeviceFormat"), c.asked) << c.what;
    }
    EXPECT_EQ(d3d.CallsTo("CheckDeviceFormat").at(0).args,
              (std::vector<std::string>{"0", "1", std::to_string(D3DFMT_X8R8G8B8), "2", "1", "70"}));
    EXPECT_EQ(LogSupportedTextureFormats(nullptr, 0, D3DFMT_X8R8G8B8), 0u);
}

TEST(SystemReport, SystemBlockLines)
{
    LogCapture log;
    LogSystemInfo();
    const std::vector<std::string> lines = Lines(log.Text());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Local date/time: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("CPU: ", 0), 0u) << lines[1];
    EXPECT_TRUE(HasLine(lines, std::string("User has administrative rights: ") + (geteuid() == 0 ? "yes" : "no")));
    // Per-core figures where the system gives them, else the measured clock.
    const auto startsWith = [&lines](const char* start) {
        return std::any_of(lines.begin(), lines.end(), [start](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(startsWith(" core 0 frequency: current ") || startsWith("CPU ~ "));
}

TEST(AdapterMemory, StoredFigureElseContextRouteEveryCall)
{
    int asked = 0;
    std::uint64_t contextBytes = 512ull << 20;
    const auto context = [&] {
        ++asked;
        return contextBytes;
    };
    EXPECT_EQ(GetVideoMemory(1024u << 20, context), 1024u << 20);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(GetVideoMemory(kAdapterMemoryUnknown, context), 512u << 20);
    EXPECT_EQ(GetVideoMemory(0, context), 512u << 20);
    EXPECT_EQ(asked, 2);  // nothing is cached from the fall-back
    contextBytes = 8ull << 30;  // no wrap past 32 bits, and not "unknown"
    EXPECT_EQ(GetVideoMemory(0, context), kMaxAdapterMemory);
    contextBytes = 0;
    EXPECT_EQ(GetVideoMemory(0, context), 0u);

    DWORD bytes = 77;
    EXPECT_EQ(GetAdapterMemoryWmi(nullptr, bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

} // namespace

} // namespace system_report_test
