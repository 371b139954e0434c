// A screenshot of an X server's root window taken with xwd, as a user takes
// one, and what a rectangle of it shows. xwd reads the screen visual by
// visual, so what it shows is what the screen shows, not what a window holds.
#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace TestSupport {

struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

struct ScreenPicture
{
    std::size_t colours = 0;  // distinct colours
    double black = 1.0;       // share of black pixels
};

inline bool ProgramOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / program))
            return true;
    return false;
}

class RootScreenshot
{
public:
    // Takes the screenshot into file; Valid() tells whether it came.
    RootScreenshot(const std::string& display, const std::filesystem::path& file)
    {
        ChildProcess xwd;
        ChildProcess::Options options;
        options.quiet = true;
        if (!xwd.Start({"xwd", "-root", "-silent", "-display", display, "-out", file.string()}, options) ||
            !xwd.WaitForExit(30000))
            return;
        m_Data = TempDir::Read(file);
        // The header is big-endian 32-bit words (X11/XWDFile.h, whose types
        // clash with ours); the colour table, 12 bytes a colour, and the
        // picture follow it.
        const std::size_t headerSize = Word(0), colours = Word(19);
        m_Width = Word(4);
        m_Height = Word(5);
        m_MsbFirst = Word(7) != 0;
        m_BytesPerPixel = Word(11) / 8;
        m_BytesPerLine = Word(12);
        m_Start = headerSize + colours * 12;
        m_Valid = m_BytesPerPixel >= 1 && m_BytesPerPixel <= 4 && m_Width > 0 && m_Height > 0 &&
                  m_Data.size() >= m_Start + m_BytesPerLine * m_Height;
    }

    bool Valid() const { return m_Valid; }
    int Width() const { return static_cast<int>(m_Width); }
    int Height() const { return static_cast<int>(m_Height); }
    ScreenRect Whole() const { return {0, 0, Width(), Height()}; }

    // 0xRRGGBB on a 24-bit true-colour screen.
    unsigned long Pixel(int x, int y) const
    {
        const std::size_t offset =
            m_Start + static_cast<std::size_t>(y) * m_BytesPerLine + static_cast<std::size_t>(x) * m_BytesPerPixel;
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_Data.data()) + offset;
        unsigned long value = 0;
        for (std::size_t i = 0; i < m_BytesPerPixel; ++i)
            value |= static_cast<unsigned long>(bytes[i]) << (8 * (m_MsbFirst ? m_BytesPerPixel - 1 - i : i));
        return value & 0xFFFFFFu;
    }

    // What the rectangle (cut to the screen) shows; nothing when the
    // screenshot did not come or the rectangle is empty.
    ScreenPicture Measure(ScreenRect rect) const
    {
        ScreenPicture picture;
        rect.width = std::min(rect.x + rect.width, Width()) - std::max(rect.x, 0);
        rect.height = std::min(rect.y + rect.height, Height()) - std::max(rect.y, 0);
        rect.x = std::max(rect.x, 0);
        rect.y = std::max(rect.y, 0);
        if (!m_Valid || rect.width <= 0 || rect.height <= 0)
            return picture;
        std::set<unsigned long> colours;
        std::size_t black = 0;
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const unsigned long value = Pixel(x, y);
                colours.insert(value);
                black += value == 0;
            }
        const double area = static_cast<double>(rect.width) * rect.height;
        picture.colours = colours.size();
        picture.black = static_cast<double>(black) / area;
        return picture;
    }

private:
    std::uint32_t Word(std::size_t index) const
    {
        if (m_Data.size() < (index + 1) * 4)
            return 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_Data.data()) + index * 4;
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    }

    std::string m_Data;
    bool m_Valid = false;
    bool m_MsbFirst = false;
    std::size_t m_Width = 0, m_Height = 0, m_BytesPerPixel = 0, m_BytesPerLine = 0, m_Start = 0;
};

} // namespace TestSupport
