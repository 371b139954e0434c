// The owner of the wallpaper presenter and of the user's desktop settings
// that a presenter needs changed: the wallpaper picture, its style and the
// background colour (which becomes the key colour 0x100010).
//
// Before the first change the user's values are written to a private file
// (default: "desktop-settings.saved" in the state folder); a clean restore
// removes it. When the program died with its changes in place, the next
// start finds the file and RecoverDesktopSettings puts the values back by
// the same rules as a restore: whatever the user changed in the meantime is
// kept.
//
// The desktop settings themselves live behind DesktopSettingsStore; the
// program's store keeps them in the settings registry under HKEY_CURRENT_USER
// "Control Panel\Desktop" ("WallPaper", "WallpaperStyle") and "Control
// Panel\Colors" ("Background", "r g b" in decimal).
//
// Main thread.
#pragma once

#include "D3DApplication/DesktopRenderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

inline constexpr UINT kDesktopKeyColor = 0x100010;

class DesktopSettingsStore
{
public:
    virtual ~DesktopSettingsStore() = default;
    // Missing values read as "" (texts) and 0 (colour, 0x00BBGGRR).
    virtual std::string GetWallpaper() = 0;
    virtual void SetWallpaper(const std::string& path) = 0;
    virtual std::string GetWallpaperStyle() = 0;
    virtual void SetWallpaperStyle(const std::string& style) = 0;
    virtual std::uint32_t GetBackgroundColor() = 0;
    virtual bool SetBackgroundColor(std::uint32_t color) = 0;
};

// The registry-backed store described above.
class RegistryDesktopSettings final : public DesktopSettingsStore
{
public:
    std::string GetWallpaper() override;
    void SetWallpaper(const std::string& path) override;
    std::string GetWallpaperStyle() override;
    void SetWallpaperStyle(const std::string& style) override;
    std::uint32_t GetBackgroundColor() override;
    bool SetBackgroundColor(std::uint32_t color) override;
};

class RenderToDesktop
{
public:
    // store: null uses a RegistryDesktopSettings; savedFile: empty uses the
    // state folder's "desktop-settings.saved".
    explicit RenderToDesktop(DesktopSettingsStore* store = nullptr, std::filesystem::path savedFile = {});
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    // Creates the overlay presenter; on failure it is deleted. Either way the
    // background colour is managed from now on. Returns Init's result.
    HRESULT InitOverlayPresenter(int width, int height);
    // Uses a presenter the caller owns (another kind, or a test's); ready
    // when the presenter says so. The background colour is managed.
    void UsePresenter(DesktopRenderer* presenter);

    HRESULT SaveDesktopSettings();     // always S_OK
    HRESULT ApplyDesktopSettings();    // always S_OK; writes the saved file first
    HRESULT SetBackgroundColor();      // E_FAIL without a ready presenter
    HRESULT RestoreDesktopSettings();  // E_FAIL when nothing was saved

    HRESULT Render(const void* pixels);
    void SetPresenterPreconverted();
    bool IsReady() const { return m_bReady; }
    void ReleasePresenters();

    // True unless the style is exactly "2".
    bool IsWallpaperStyleChanged();
    bool IsWallpaperReplaced();
    bool IsBackgroundColorChanged();

    const std::string& GetBackgroundPicturePath() const { return m_BackgroundPicturePath; }
    const std::filesystem::path& GetSavedFile() const { return m_SavedFile; }

    // At start-up: when a saved file is left from a run that did not restore,
    // restores from it (keeping what the user changed since) and removes it.
    // True when something was recovered. A broken file is logged and removed.
    static bool RecoverDesktopSettings(DesktopSettingsStore* store = nullptr, std::filesystem::path savedFile = {});

private:
    bool WriteSavedFile();
    bool ReadSavedFile();

    bool m_bReady = false;
    DesktopRenderer* m_pCurrent = nullptr;
    std::unique_ptr<OverlayRenderer> m_pOverlay;
    bool m_bSaved = false;
    std::uint32_t m_SavedBackgroundColor = 0;
    std::string m_SavedWallpaper;
    std::string m_BackgroundPicturePath;
    std::string m_SavedWallpaperStyle;
    UINT m_KeyColor = 0;
    bool m_bManageBackgroundColor = false;

    std::unique_ptr<DesktopSettingsStore> m_pOwnStore;
    DesktopSettingsStore* m_pStore = nullptr;
    std::filesystem::path m_SavedFile;
};
