/*
 * Swaps the user's desktop wallpaper, its style and the background colour for the presenter's
 * picture and key colour, and later puts them back. All reads and writes go through a
 * DesktopSettingsStore, which by default is the registry-backed one defined here. The calls are
 * meant to run in this order: SaveDesktopSettings captures the user's values, ApplyDesktopSettings
 * writes them to the saved file and installs the picture, SetBackgroundColor runs once a presenter
 * is ready, and RestoreDesktopSettings puts the values back. The saved file lets
 * RecoverDesktopSettings undo, at a later start, changes that were left in place when no restore
 * ran.
 */
#include "D3DApplication/RenderToDesktop.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kDesktopKey = "Control Panel\\Desktop";
constexpr const char* kColorsKey = "Control Panel\\Colors";
constexpr const char* kSavedFileName = "desktop-settings.saved";

// A failed read returns an empty string instead of an error, which is how the store reports a
// missing value. A value that was read and is empty looks the same.
std::string ReadUserText(const char* key, const char* name)
{
    std::string text;
    if (FAILED(RegReadString(HKEY_CURRENT_USER, key, name, text, false)))
        return std::string();
    return text;
}

// The saved file holds one "name=value" line per setting; "%" and line
// breaks inside values are written as %25, %0A and %0D.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}

// Reverses Escape. A "%" that is not followed by exactly "25", "0A" or "0D" makes it return false,
// including a "%" at the very end of the text. In that case `out` holds only the part decoded so
// far.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string code = text.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "0A")
            out += '\n';
        else if (code == "0D")
            out += '\r';
        else
            return false;
        // Steps over the two code characters; the loop's own increment then moves past the second
        // one.
        i += 2;
    }
    return true;
}

std::filesystem::path DefaultSavedFile()
{
    return Platform::GetStateFolder() / kSavedFileName;
}

// Resolves the running executable through the /proc link. On failure the result is empty, so the
// constructor's picture path becomes the relative "Background.bmp".
std::string ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string() + "/";
}

} // namespace

//--- The registry store ---------------------------------------------------------------------

std::string RegistryDesktopSettings::GetWallpaper()
{
    return ReadUserText(kDesktopKey, "WallPaper");
}

void RegistryDesktopSettings::SetWallpaper(const std::string& path)
{
    RegWriteString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", path, false);
}

std::string RegistryDesktopSettings::GetWallpaperStyle()
{
    return ReadUserText(kDesktopKey, "WallpaperStyle");
}

void RegistryDesktopSettings::SetWallpaperStyle(const std::string& style)
{
    RegWriteString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
}

// Parses "r g b" in decimal and packs the numbers as 0x00BBGGRR. For example, "16 0 16" gives 16 |
// 0<<8 | 16<<16 = 0x100010. If fewer than three numbers are found, or any of them is above 255,
// the result is 0, the same as a missing value.
std::uint32_t RegistryDesktopSettings::GetBackgroundColor()
{
    unsigned r = 0, g = 0, b = 0;
    const std::string text = ReadUserText(kColorsKey, "Background");
    if (std::sscanf(text.c_str(), "%u %u %u", &r, &g, &b) != 3 || r > 255 || g > 255 || b > 255)
        return 0;
    return r | (g << 8) | (b << 16);
}

bool RegistryDesktopSettings::SetBackgroundColor(std::uint32_t color)
{
    // Unpacks 0x00BBGGRR into the "r g b" text, so 0x100010 becomes "16 0 16". Any bits above the
    // low 24 are dropped.
    const std::string text = std::to_string(color & 0xFF) + " " + std::to_string((color >> 8) & 0xFF) + " " +
                             std::to_string((color >> 16) & 0xFF);
    return SUCCEEDED(RegWriteString(HKEY_CURRENT_USER, kColorsKey, "Background", text, false));
}

//--- RenderToDesktop ------------------------------------------------------------------------

RenderToDesktop::RenderToDesktop(DesktopSettingsStore* store, std::filesystem::path savedFile)
    : m_BackgroundPicturePath(ExecutableFolder() + "Background.bmp"), m_SavedFile(std::move(savedFile))
{
    // When the caller gives no store, this object owns a registry store, and m_pStore points into
    // m_pOwnStore. A store passed in by the caller is not owned and must outlive this object.
    if (!store) {
        m_pOwnStore = std::make_unique<RegistryDesktopSettings>();
        store = m_pOwnStore.get();
    }
    m_pStore = store;
    if (m_SavedFile.empty())
        m_SavedFile = DefaultSavedFile();
}

RenderToDesktop::~RenderToDesktop() = default;

HRESULT RenderToDesktop::InitOverlayPresenter(int width, int height)
{
    m_pOverlay = std::make_unique<OverlayRenderer>();
    const HRESULT hr = m_pOverlay->Init(width, height);
    if (FAILED(hr)) {
        m_pOverlay.reset();
    } else {
        m_pCurrent = m_pOverlay.get();
        m_bReady = true;
    }
    // This is set whether Init succeeds or fails. A later restore therefore puts the background
    // colour back whenever it still equals the key colour.
    m_bManageBackgroundColor = true;
    return hr;
}

void RenderToDesktop::UsePresenter(DesktopRenderer* presenter)
{
    m_pCurrent = presenter;
    // Readiness is read from the presenter only here; a presenter that becomes ready later needs
    // another call.
    m_bReady = presenter && presenter->IsReady();
    m_bManageBackgroundColor = true;
}

HRESULT RenderToDesktop::SaveDesktopSettings()
{
    // Cleared first, so the flag becomes true only after all three values have been read.
    m_bSaved = false;
    m_SavedBackgroundColor = m_pStore->GetBackgroundColor();
    m_SavedWallpaperStyle = m_pStore->GetWallpaperStyle();
    m_SavedWallpaper = m_pStore->GetWallpaper();
    m_bSaved = true;
    return S_OK;
}

bool RenderToDesktop::WriteSavedFile()
{
    std::ostringstream text;
    // Each text value is escaped so that an embedded line break cannot split a line. The colour is
    // written as a plain decimal number.
    text << "style=" << Escape(m_SavedWallpaperStyle) << "\n"
         << "wallpaper=" << Escape(m_SavedWallpaper) << "\n"
         << "background=" << m_SavedBackgroundColor << "\n"
         << "manage=" << (m_bManageBackgroundColor ? 1 : 0) << "\n"
         << "picture=" << Escape(m_BackgroundPicturePath) << "\n";
    return Platform::WriteFileAtomically(m_SavedFile, text.str());
}

// Unknown names are skipped. A line without "=" or with a bad escape rejects the whole file. Only
// style, wallpaper and background are required (bits 1, 2 and 4 of `found`, giving 7). If manage
// or picture is absent, the constructor's values stay. Fields read before a failure remain
// overwritten.
bool RenderToDesktop::ReadSavedFile()
{
    std::ifstream in(m_SavedFile);
    if (!in)
        return false;
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string name = line.substr(0, eq);
        std::string value;
        if (!Unescape(line.substr(eq + 1), value))
            return false;
        if (name == "style") {
            m_SavedWallpaperStyle = value;
            found |= 1;
        } else if (name == "wallpaper") {
            m_SavedWallpaper = value;
            found |= 2;
        } else if (name == "background") {
            char* end = nullptr;
            const unsigned long color = std::strtoul(value.c_str(), &end, 10);
            // Rejects an empty value, characters after the digits, and anything above 0xFFFFFF,
            // the largest packed colour.
            if (value.empty() || *end || color > 0xFFFFFF)
                return false;
            m_SavedBackgroundColor = static_cast<std::uint32_t>(color);
            found |= 4;
        } else if (name == "manage") {
            m_bManageBackgroundColor = value == "1";
        } else if (name == "picture") {
            m_BackgroundPicturePath = value;
        }
    }
    return found == 7;
}

HRESULT RenderToDesktop::ApplyDesktopSettings()
{
    // Written before anything changes, so that a crash in between can be undone.
    if (m_bSaved && !WriteSavedFile())
        LogPrintf(&g_Log, "Wallpaper: the desktop settings could not be saved to %s\n", m_SavedFile.c_str());
    // Style "2" is the value that IsWallpaperStyleChanged treats as unchanged. Without an earlier
    // SaveDesktopSettings the file is not written, but the settings are still changed.
    m_pStore->SetWallpaperStyle("2");
    m_pStore->SetWallpaper(m_BackgroundPicturePath);
    return S_OK;
}

HRESULT RenderToDesktop::SetBackgroundColor()
{
    if (!m_pCurrent || !m_bReady)
        return E_FAIL;
    // The key colour is recorded before the presenter is asked to use it, so the restore compares
    // against it even if SetColorKey fails.
    m_KeyColor = kDesktopKeyColor;
    const HRESULT hr = m_pCurrent->SetColorKey(kDesktopKeyColor);
    if (FAILED(hr))
        return hr;
    // When the colour is not managed, only the presenter gets the key colour and the store's
    // background colour is left alone.
    if (!m_bManageBackgroundColor)
        return S_OK;
    return m_pStore->SetBackgroundColor(kDesktopKeyColor) ? S_OK : E_FAIL;
}

HRESULT RenderToDesktop::RestoreDesktopSettings()
{
    if (!m_bSaved)
        return E_FAIL;
    // The saved style is written back only while the store still holds "2", so a style the user
    // picked in the meantime is kept.
    if (!IsWallpaperStyleChanged())
        m_pStore->SetWallpaperStyle(m_SavedWallpaperStyle);
    const std::string current = m_pStore->GetWallpaper();
    // The saved wallpaper comes back only while the store still shows the background picture. A
    // different picture counts as the user's choice and stays.
    if (current == m_BackgroundPicturePath)
        m_pStore->SetWallpaper(m_SavedWallpaper);
    else if (!IsWallpaperStyleChanged())
        m_pStore->SetWallpaper(current);
    HRESULT hr = S_OK;
    // The colour is put back only while it still equals m_KeyColor. Any other value is kept, and
    // only a failed write turns the result into E_FAIL.
    if (m_bManageBackgroundColor && m_pStore->GetBackgroundColor() == m_KeyColor &&
        !m_pStore->SetBackgroundColor(m_SavedBackgroundColor))
        hr = E_FAIL;
    // The saved file is removed whatever the outcome, and a failed removal is ignored.
    std::error_code error;
    std::filesystem::remove(m_SavedFile, error);
    return hr;
}

HRESULT RenderToDesktop::Render(const void* pixels)
{
    if (!m_pCurrent || !m_bReady)
        return E_FAIL;
    return m_pCurrent->Render(pixels);
}

void RenderToDesktop::SetPresenterPreconverted()
{
    if (m_pCurrent)
        m_pCurrent->SetPreconverted(true);
}

void RenderToDesktop::ReleasePresenters()
{
    m_pOverlay.reset();
    m_pCurrent = nullptr;
}

bool RenderToDesktop::IsWallpaperStyleChanged()
{
    return m_pStore->GetWallpaperStyle() != "2";
}

bool RenderToDesktop::IsWallpaperReplaced()
{
    return m_pStore->GetWallpaper() != m_BackgroundPicturePath;
}

bool RenderToDesktop::IsBackgroundColorChanged()
{
    return m_pStore->GetBackgroundColor() != m_KeyColor;
}

bool RenderToDesktop::RecoverDesktopSettings(DesktopSettingsStore* store, std::filesystem::path savedFile)
{
    // A temporary object; its constructor fills in the defaults for a null store and an empty
    // path.
    RenderToDesktop desktop(store, std::move(savedFile));
    std::error_code error;
    if (!std::filesystem::exists(desktop.m_SavedFile, error))
        return false;
    if (!desktop.ReadSavedFile()) {
        LogPrintf(&g_Log, "Wallpaper: the saved desktop settings in %s are unreadable; removed\n",
                  desktop.m_SavedFile.c_str());
        std::filesystem::remove(desktop.m_SavedFile, error);
        return false;
    }
    LogPrintf(&g_Log, "Wallpaper: restoring the desktop settings of a run that did not end cleanly\n");
    // Marks the values just read as saved and sets the key colour to kDesktopKeyColor, so the
    // usual restore rules apply. The restore's result is not checked, and the function returns
    // true regardless.
    desktop.m_bSaved = true;
    desktop.m_KeyColor = kDesktopKeyColor;
    desktop.RestoreDesktopSettings();
    return true;
}
