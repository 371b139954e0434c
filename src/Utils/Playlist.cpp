#include "Utils/Playlist.h"

#include "Platform/FilePath.h"
#include "Utils/Log.h"

#include <cassert>
#include <cstdio>
#include <filesystem>

namespace {

// Only files count: a folder named in a playlist is nothing the player can open.
bool IsFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

bool CPlaylist::Load(const std::string& path)
{
    std::string text;
    std::string normalized = Platform::NormalizePath(path);
    std::string folder;
    std::size_t slash = normalized.find_last_of('/');
    if (slash != std::string::npos)
        folder = normalized.substr(0, slash + 1);

    if (std::FILE* file = std::fopen(normalized.c_str(), "r")) {
        // A bad line costs that line only: the lines after it are read on.
        std::string line;
        unsigned number = 0;
        int c = 0;
        while (c != EOF) {
            line.clear();
            std::size_t length = 0;
            bool hasNul = false;
            bool endsInCr = false;
            while ((c = std::getc(file)) != EOF && c != '\n') {
                ++length;
                hasNul = hasNul || c == '\0';
                endsInCr = c == '\r';
                if (length <= kMaxLineLength + 1)
                    line += static_cast<char>(c);
            }
            if (c == EOF && length == 0)
                break;
            ++number;
            // A Windows line end's "\r" is no character of the line.
            if (length - (endsInCr ? 1 : 0) > kMaxLineLength)
                LogPrintf(&g_Log, "PLAYLIST: line %u of \"%s\" is longer than %zu characters; the line is skipped\n",
                          number, path.c_str(), kMaxLineLength);
            else if (hasNul)
                LogPrintf(&g_Log, "PLAYLIST: line %u of \"%s\" holds a NUL byte; the line is skipped\n", number,
                          path.c_str());
            else
                text += line + '\n';
        }
        if (std::ferror(file))
            LogPrintf(&g_Log, "PLAYLIST: reading \"%s\" failed after line %u\n", path.c_str(), number);
        std::fclose(file);
    }
    return Parse(folder, text);
}

bool CPlaylist::Parse(const std::string& folder, const std::string& text)
{
    std::size_t start = 0;
    // A byte-order mark in front of the first line is not part of a name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        if (piece.empty() || piece[0] == '#')
            continue;
        std::string inFolder = Platform::NormalizePath(folder + piece);
        std::string asWritten = Platform::NormalizePath(piece);
        if (!folder.empty() && IsFile(inFolder))
            m_Entries.push_back(inFolder);
        else if (IsFile(asWritten))
            m_Entries.push_back(asWritten);
    }
    return !m_Entries.empty();
}

void CPlaylist::Save(const std::string& path) const
{
    std::FILE* file = std::fopen(Platform::NormalizePath(path).c_str(), "w");
    if (!file)
        return;
    for (const std::string& entry : m_Entries) {
        std::fputs(entry.c_str(), file);
        std::fputc('\n', file);
    }
    std::fclose(file);
}

void CPlaylist::ToText(std::string& text) const
{
    for (const std::string& entry : m_Entries) {
        text += entry;
        text += '\n';
    }
}

void CPlaylist::Remove(std::size_t index)
{
    assert(index < m_Entries.size() && "CPlaylist::Remove: index out of range");
    m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string CPlaylist::GetEntry(std::size_t index) const
{
    assert(index < m_Entries.size() && "CPlaylist::GetEntry: index out of range");
    return m_Entries[index];
}
