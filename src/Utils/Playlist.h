// CPlaylist: an ordered list of music file paths, and the one reader and
// writer of playlist text (".m3u" files and the playlist the settings
// program stores for the main program).
//
// Text format: one entry per line ("\n"; a "\r" before it is dropped, so
// files made on Windows read the same). Empty lines and lines starting with
// "#" (comments, extended-m3u directives) are skipped; every other line names
// a file exactly as written. A line is looked up relative to the playlist's
// folder first, then as written (absolute, or relative to the working
// folder); only lines naming an existing file become entries, others are
// dropped silently. Entries keep "/" separators ("\" is read as "/").
//
// Used by both programs; one thread at a time, no lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CPlaylist
{
public:
    // Reads a playlist file and appends its entries; the result is whether
    // the list holds any entry afterwards. A file that cannot be opened adds
    // nothing. A line longer than kMaxLineLength or holding a NUL byte is
    // skipped with a log line; the lines around it are read as usual.
    bool Load(const std::string& path);
    // Appends the entries of a playlist text, resolving against folder (empty
    // or ending in a separator). True when the list is not empty afterwards;
    // earlier entries stay and count.
    bool Parse(const std::string& folder, const std::string& text);
    // Writes every entry as one line; an unwritable target writes nothing.
    void Save(const std::string& path) const;
    // Appends every entry followed by "\n".
    void ToText(std::string& text) const;

    // Appends the entry unchanged, without looking for the file.
    void Add(const std::string& entry) { m_Entries.push_back(entry); }
    // The index must be valid.
    void Remove(std::size_t index);
    std::size_t GetCount() const { return m_Entries.size(); }
    // Copy of the entry; the index must be valid.
    std::string GetEntry(std::size_t index) const;

    // The longest line Load reads.
    static constexpr std::size_t kMaxLineLength = 2022;

private:
    std::vector<std::string> m_Entries;
};
