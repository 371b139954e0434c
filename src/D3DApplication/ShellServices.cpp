/*
 * Each installed service lives in a function-local static, created on the first call to its slot.
 * A Get before any Set returns the empty value: a null sound, an empty wallpaper or analytics
 * factory, or crash hooks whose functions are empty.
 */
#include "D3DApplication/ShellServices.h"

#include <utility>

namespace {

std::shared_ptr<IShellSound>& SoundSlot()
{
    static std::shared_ptr<IShellSound> s_Sound;
    return s_Sound;
}

ShellWallpaperFactory& WallpaperSlot()
{
    static ShellWallpaperFactory s_Factory;
    return s_Factory;
}

ShellCrashHooks& CrashSlot()
{
    static ShellCrashHooks s_Hooks;
    return s_Hooks;
}

ShellAnalyticsFactory& AnalyticsSlot()
{
    static ShellAnalyticsFactory s_Factory;
    return s_Factory;
}

} // namespace

void SetShellSound(std::shared_ptr<IShellSound> sound)
{
    SoundSlot() = std::move(sound);
}

IShellSound* GetShellSound()
{
    return SoundSlot().get();
}

void SetShellWallpaperFactory(ShellWallpaperFactory factory)
{
    WallpaperSlot() = std::move(factory);
}

// Returns a copy, so a later Set does not change a factory already taken; the crash hooks are
// returned by reference instead.
ShellWallpaperFactory GetShellWallpaperFactory()
{
    return WallpaperSlot();
}

void SetShellCrashHooks(ShellCrashHooks hooks)
{
    CrashSlot() = std::move(hooks);
}

const ShellCrashHooks& GetShellCrashHooks()
{
    return CrashSlot();
}

void SetShellAnalyticsFactory(ShellAnalyticsFactory factory)
{
    AnalyticsSlot() = std::move(factory);
}

ShellAnalyticsFactory GetShellAnalyticsFactory()
{
    return AnalyticsSlot();
}
