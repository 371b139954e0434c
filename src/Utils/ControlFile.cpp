// Loading the tuned-value tree from control-file text (the program's
// "CONTROLFILE" 108 resource or a disk file) and saving it back with backups.
//
// Flow: LoadControlFile -> LoadControlText -> CStructLoader::ParseLine per
// line -> FinishLoad (cursor to the loaded selection).
// SaveControlFile -> leftovers of killed saves removed -> WriteControlText ->
// "<name>.tmp" (written atomically) -> backup rotation -> rename over "<name>".
#include "Utils/TuningControl.h"
#include "Utils/TuningFormat.h"
#include "Utils/TuningStructLoader.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Platform/Resources.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

constexpr const char* kControlFileType = "CONTROLFILE";
constexpr int kControlFileId = 108;
constexpr int kBackupCount = 5;
// Far above any real control file; a larger file is taken for a wrong one.
constexpr std::uintmax_t kMaxControlFileBytes = 64u << 20;

std::optional<std::string> ReadWholeFile(const std::string& fileName)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    if (ec)
        return std::nullopt;
    if (size > kMaxControlFileBytes) {
        LogPrintf(&g_Log, "TUNING: '%s' is %ju bytes, too large for a control file; not loaded\n", fileName.c_str(),
                  size);
        return std::nullopt;
    }
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Relative names are placed in the state folder: a screensaver's working
// folder is wherever its host started it, often not writable or not the user's.
std::filesystem::path ResolveSavePath(const std::string& fileName)
{
    std::filesystem::path path(fileName);
    return path.is_absolute() ? path : Platform::GetStateFolder() / path;
}

void LogBackupFailure(const char* what, const std::string& from, const std::string& to)
{
    LogPrintf(&g_Log, "TUNING: backup %s '%s' -> '%s' failed: %s\n", what, from.c_str(), to.c_str(),
              std::strerror(errno));
}

// ".bak5" is dropped, ".bak1".."bak4" move up one, and the current file
// becomes ".bak1". The current file is hard-linked rather than renamed, so it
// stays in place until the new one replaces it in one step.
void RotateBackups(const std::string& path)
{
    auto backup = [&](int n) { return path + ".bak" + std::to_string(n); };
    if (::unlink(backup(kBackupCount).c_str()) != 0 && errno != ENOENT)
        LogBackupFailure("delete", backup(kBackupCount), "");
    for (int n = kBackupCount; n >= 2; --n)
        if (::rename(backup(n - 1).c_str(), backup(n).c_str()) != 0 && errno != ENOENT)
            LogBackupFailure("rename", backup(n - 1), backup(n));
    if (::link(path.c_str(), backup(1).c_str()) == 0 || errno == ENOENT)
        return;
    // File systems without hard links: fall back to moving the file.
    if (::rename(path.c_str(), backup(1).c_str()) != 0 && errno != ENOENT)
        LogBackupFailure("rename", path, backup(1));
}

// Makes the final rename durable too.
void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool TuningControl::LoadControlFile()
{
    const Platform::Resource* resource = Platform::FindResource(kControlFileType, kControlFileId);
    if (!resource) {
        LogPrintf(&g_Log, "TUNING: resource %s %i is missing; tuned values start at 0\n", kControlFileType,
                  kControlFileId);
        return false;
    }
    return LoadControlText(resource->Text(), kKeepCommented);
}

bool TuningControl::LoadControlText(std::string_view text, int mode)
{
    // A failing line is reported and skipped: stopping there would silently
    // leave every later tuned value at 0.
    bool ok = true;
    int lineNumber = 1;
    std::size_t start = 0;
    for (;; ++lineNumber) {
        const std::size_t end = text.find('\n', start);
        const std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!m_pLoader->ParseLine(line, mode)) {
            ok = false;
            std::string shown = line;
            while (!shown.empty() && shown.back() == '\r')
                shown.pop_back();
            LogPrintf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", lineNumber, shown.c_str());
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    FinishLoad();
    return ok;
}

void TuningControl::FinishLoad()
{
    m_Root.SetExpanded(true);
    SelectPath(m_pLoader->GetSelection(), -1);
}

bool TuningControl::LoadControlFileOrResource(const std::string& fileName, int mode, int resourceId)
{
    if (std::optional<std::string> text = ReadWholeFile(fileName))
        return LoadControlText(*text, mode);
    const Platform::Resource* resource = Platform::FindResource(kControlFileType, resourceId);
    if (!resource) {
        LogPrintf(&g_Log, "TUNING: neither '%s' nor resource %s %i found\n", fileName.c_str(), kControlFileType,
                  resourceId);
        return false;
    }
    return LoadControlText(resource->Text(), mode);
}

bool TuningControl::LoadControlFileStrict(const std::string& fileName, int mode)
{
    std::optional<std::string> text = ReadWholeFile(fileName);
    if (!text) {
        LogPrintf(&g_Log, "ERROR: File '%s' not found\n", fileName.c_str());
        return false;
    }
    return LoadControlText(*text, mode);
}

bool TuningControl::LoadControlFileFromStorage(const std::string& name, int mode)
{
    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file) {
        LogPrintf(&g_Log, "ERROR: File '%s' not found\n", name.c_str());
        return false;
    }
    std::string text(static_cast<std::size_t>(std::max(file->GetSize(), 0)), '\0');
    file->Read(text.data(), static_cast<int>(text.size()));
    storage->Close(file);
    return LoadControlText(text, mode);
}

std::string TuningControl::WriteControlText() const
{
    std::string text;
    m_Root.WriteValues(text, std::string());
    m_Root.WriteExpanded(text, std::string());
    const std::string& selection = m_Selection.m_Path;
    if (!selection.empty()) {
        bool readable = true;
        for (const std::string& part : CTree::SplitPath(selection))
            readable = readable && TuningFormat::IsPathComponent(part);
        if (readable)
            text += "(" + selection + ") \n";
    }
    return text;
}

bool TuningControl::SaveControlFile(const std::string& fileName)
{
    const std::filesystem::path target = ResolveSavePath(fileName);
    const std::string path = target.string();
    const std::string temporary = path + ".tmp";
    // A save killed mid-write leaves its temporary file. Nothing locks this
    // file across programs, so only files no save has touched for a minute
    // are taken for leftovers; a save takes milliseconds.
    Platform::RemoveLeftoverTemporaries(temporary, std::chrono::minutes(1));
    // The complete new text is on disk under the temporary name before any
    // backup moves; a failed write changes nothing.
    std::string failure;
    if (!Platform::WriteFileAtomically(temporary, WriteControlText(), 0600, &failure)) {
        LogPrintf(&g_Log, "TUNING: cannot save '%s'\n", path.c_str());
        m_SaveFailure = "cannot save '" + path + "'" + (failure.empty() ? "" : ": " + failure);
        return false;
    }
    RotateBackups(path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        LogPrintf(&g_Log, "TUNING: cannot put '%s' in place: %s\n", path.c_str(), reason.c_str());
        m_SaveFailure = "cannot save '" + path + "': " + reason;
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(target.parent_path());
    m_SaveFailure.clear();
    return true;
}
