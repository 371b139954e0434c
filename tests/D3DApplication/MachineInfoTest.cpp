// Processor lines from CPUID results, per-core clocks from cpufreq folders and
// cpuinfo text, and the distribution's name from os-release files.
#include "D3DApplication/MachineInfo.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include "TestPaths.h"

namespace machine_info_test {

namespace {

using TestSupport::TempDir;

// Fixture files live under BC_TEST_FIXTURES in a D3DApplication subfolder.
std::string Fixture(const char* name)
{
    return TempDir::Read(std::filesystem::path(BC_TEST_FIXTURES) / "D3DApplication" / name);
}

// A brand text as the processor hands it out: 48 bytes, zero-padded.
std::string Brand48(const char* text)
{
    // The text must fit in 48 bytes. The bytes after it stay zero, like the padding the processor
    // leaves after a short brand.
    std::string brand(48, '\0');
    std::memcpy(brand.data(), text, std::strlen(text));
    return brand;
}

TEST(MachineInfo, ProcessorLinesByVendorAndLeaves)
{
    // These are the CPUID leaf 1 EDX bits for FPU, MMX, SSE, SSE2 and HTT. The ECX bits are SSE3,
    // SSSE3 and EST, and the extended leaf 0x80000001 EDX bits are 3DNow!, Ex3DNow! and MmxExt,
    // matching the order of the expected feature lines.
    constexpr std::uint32_t kAllStandardEdx = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
    constexpr std::uint32_t kSse3Ssse3Est = (1u << 0) | (1u << 9) | (1u << 7);
    constexpr std::uint32_t kAmdExtras = (1u << 31) | (1u << 30) | (1u << 22);

    CpuidReport intel;
    intel.maxStandardLeaf = 0x16;
    intel.maxExtendedLeaf = 0x80000008u;
    intel.vendor = "GenuineIntel";
    intel.leaf1Edx = kAllStandardEdx;
    intel.leaf1Ecx = kSse3Ssse3Est;
    intel.extended1Edx = kAmdExtras;  // not read for Intel
    // The expected Intel line keeps the two leading spaces but drops the trailing spaces and the
    // zero padding.
    intel.brand = Brand48("  Intel(R) Core(TM) i7 CPU   ");

    CpuidReport amd = intel;
    amd.vendor = "AuthenticAMD";
    amd.brand = Brand48("AMD Athlon(tm) 64");

    // Brand leaves missing: the vendor alone; an unknown vendor gets neither
    // vendor's extras.
    CpuidReport other = intel;
    other.vendor = "CentaurHauls";
    // The brand leaves are 0x80000002 to 0x80000004, so a maximum of 0x80000001 leaves no brand to
    // print.
    other.maxExtendedLeaf = 0x80000001u;

    CpuidReport featureless = intel;
    // With the maximum standard leaf at 0, leaf 1 is out of reach, so no features line is
    // expected, yet the brand still prints.
    featureless.maxStandardLeaf = 0;

    struct Case
    {
        const char* what;
        CpuidReport cpu;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"intel", intel,
         {"CPU:   Intel(R) Core(TM) i7 CPU (GenuineIntel)\n", " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n"}},
        {"amd", amd,
         {"CPU: AMD Athlon(tm) 64 (AuthenticAMD)\n",
          " features: FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt \n"}},
        {"other", other, {"CPU: CentaurHauls\n", " features: FPU MMX SSE SSE2 SSE3 HTT \n"}},
        {"no leaf 1", featureless, {"CPU:   Intel(R) Core(TM) i7 CPU (GenuineIntel)\n"}},
        {"no cpuid", CpuidReport{}, {"CPU: \n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatProcessorLines(c.cpu), c.lines) << c.what;
}

TEST(MachineInfo, CoreClocksFromCpufreqElseCpuinfo)
{
    const std::string cpuinfo = Fixture("cpuinfo.txt");
    const std::map<int, unsigned> expectedMhz = {{0, 2600}, {1, 800}};
    EXPECT_EQ(ParseCpuInfoMhz(cpuinfo), expectedMhz);

    TempDir sys;
    // The cpufreq figures are in kHz: 1800000 becomes 1800 MHz and wins over cpuinfo's 2600 for
    // core 0.
    sys.Write("cpu0/cpufreq/scaling_cur_freq", "1800000\n");
    sys.Write("cpu0/cpufreq/cpuinfo_max_freq", "3600000\n");
    // Core 1 takes its current 800 MHz from cpuinfo and its 2400 maximum from cpufreq.
    sys.Write("cpu1/cpufreq/cpuinfo_max_freq", "2400000\n");  // current from cpuinfo
    // An unreadable figure leaves core 2 at 0/0, and core 3 has neither a folder nor a cpuinfo
    // entry.
    sys.Write("cpu2/cpufreq/scaling_cur_freq", "<unsupported>\n");
    const std::vector<CoreFrequency> cores = ReadCoreFrequencies(4, sys.Path(), cpuinfo);
    ASSERT_EQ(cores.size(), 4u);
    const unsigned expected[4][2] = {{1800, 3600}, {800, 2400}, {0, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cores[i].currentMhz, expected[i][0]) << "core " << i;
        EXPECT_EQ(cores[i].maximumMhz, expected[i][1]) << "core " << i;
    }

    // No figure for any core: the report measures the clock instead.
    EXPECT_TRUE(ReadCoreFrequencies(2, sys.Path() / "missing", "processor : 0\n").empty());
}

TEST(MachineInfo, DistributionNameFromOsRelease)
{
    // The expected name keeps the escaped quotes and "$HOME" as literal text.
    EXPECT_EQ(ParseOsReleaseName(Fixture("os-release-quoted")), "Debian GNU/Linux 12 \"bookworm\" $HOME");
    EXPECT_EQ(ParseOsReleaseName(Fixture("os-release-no-pretty-name")), "Tessaly OS 1.2 (Harbour)");

    // The cases cover these rules: an empty PRETTY_NAME falls back to NAME, single quotes are
    // stripped, ESC and CR bytes are dropped, an unclosed quote runs to the line's end, and lines
    // without a key yield "".
    const std::pair<std::string, std::string> cases[] = {
        {"NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"\"\nNAME='Fallback'\n", "Fallback"},
        {"PRETTY_NAME=\"Tinted \x1b[31mName\r\"\n", "Tinted [31mName"},
        {"PRETTY_NAME=\"Unclosed\n", "Unclosed"},
        {"garbage without equals\n=value\n", ""},
        {"", ""},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(ParseOsReleaseName(text), name) << text;

    // This check reads the running system, which is expected to yield some name.
    EXPECT_FALSE(GetOperatingSystemName().empty());
}

} // namespace

} // namespace machine_info_test
