/*
 * Checks stored integer settings against a fixed table of rules and replaces values that fall
 * outside them. Read judges one value. TakeDefaults captures a node's integer values as fallbacks.
 * Apply runs Read over every ruled setting present in a node, writes each correction back, and
 * reports it through CCorrectionLog. A setting with no rule passes through Read unchanged, and a
 * correction that needs a fallback absent from the taken defaults is left as stored.
 */
#include "StoredSettings.h"

#include "Platform/D3D9/D3D9.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/Node.h"

#include <algorithm>

namespace StoredSettings {

namespace {

// Chooses how a value outside the inclusive range [low, high] is replaced; Read consults it only
// after the range test fails.
enum class Kind
{
    Range,       // brought to the nearest end
    Switch,      // 0 off, any other number on
    Mode,        // outside: the default
    AspectCode,  // a code with no aspect: automatic
};

struct Rule
{
    const char* name;
    Kind kind;
    int low;
    int high;
    bool adapterDefault = false;  // the default is chosen for the graphics adapter
};

// Every setting the settings program offers a control for, both ends of
// each range included.
constexpr Rule kRules[] = {
    {"GammaControl", Kind::Range, 0, 100},
    {"SoundsVolumePercentage", Kind::Range, 0, 100},
    {"MusicVolumePercentage", Kind::Range, 0, 100},
    {"GraphicsQuality", Kind::Range, 0, 4, true},
    {"MonitorAspectRatio", Kind::AspectCode, 0, 5},
    {"EnableMultiMonitorMode", Kind::Switch, 0, 1},
    {"ShowBlackScreens", Kind::Switch, 0, 1},
    {"ShowFPS", Kind::Switch, 0, 1},
    {"DisableOnMouseActivate", Kind::Switch, 0, 1},
    {"DisableSound", Kind::Switch, 0, 1},
    {"DisableMusic", Kind::Switch, 0, 1},
    {"WidescreenMode", Kind::Switch, 0, 1},
    {"UseDesktopRes", Kind::Switch, 0, 1, true},
    {"ModeWidth", Kind::Mode, 1, 65535, true},
    {"ModeHeight", Kind::Mode, 1, 65535, true},
    {"ModeFormat", Kind::Mode, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true},
};

// A linear search by exact, case-sensitive name; it returns null for a setting that no rule
// covers.
const Rule* FindRule(const std::string& name)
{
    for (const Rule& rule : kRules)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

} // namespace

Reading Read(const std::string& name, const NodeValue& stored, int fallback)
{
    const Rule* rule = FindRule(name);
    // A value that is not an integer falls back to the default when a rule covers it, and is
    // flagged usesDefault. Without a rule, it is passed on as GetInt yields it, uncorrected.
    if (stored.GetType() != NodeValue::TypeInt) {
        if (!rule)
            return {stored.GetInt(), false, false, {}};
        return {fallback, true, true,
                FormatString("%s is not a whole number; the default %i is used", name.c_str(), fallback)};
    }
    const int value = stored.GetInt();
    if (!rule || (value >= rule->low && value <= rule->high))
        return {value, false, false, {}};
    switch (rule->kind) {
    case Kind::Range: {
        // For example, GammaControl 150 becomes 100 and -5 becomes 0.
        const int used = std::clamp(value, rule->low, rule->high);
        return {used, true, false,
                FormatString("%s is %i, outside %i to %i; %i is used", name.c_str(), value, rule->low, rule->high, used)};
    }
    // Every value outside 0 to 1 is nonzero, so it counts as on; for example, ShowFPS 7 reads as
    // 1.
    case Kind::Switch:
        return {1, true, false, FormatString("%s is %i, not 0 or 1; 1 (on) is used", name.c_str(), value)};
    case Kind::Mode:
        // For example, ModeWidth 0 lies below 1, so the fallback is used and usesDefault is set.
        return {fallback, true, true,
                FormatString("%s is %i, outside %i to %i; the default %i is used", name.c_str(), value, rule->low,
                             rule->high, fallback)};
    case Kind::AspectCode:
        return {kAspectAutomatic, true, false,
                FormatString("%s is %i, which names no aspect ratio; %i (automatic) is used", name.c_str(), value,
                             kAspectAutomatic)};
    }
    // Reached only by a Kind that the switch does not list; the value is kept uncorrected.
    return {value, false, false, {}};
}

Defaults TakeDefaults(const Node& settings)
{
    Defaults defaults;
    for (const Rule& rule : kRules) {
        const auto found = settings.GetMap().find(rule.name);
        // Only integer values become defaults, so a ruled setting stored as another type has no
        // fallback, and Apply leaves it as found.
        if (found != settings.GetMap().end() && found->second.GetType() == NodeValue::TypeInt)
            defaults[rule.name] = found->second.GetInt();
    }
    return defaults;
}

void CCorrectionLog::Report(const std::string& name, const std::string& reason)
{
    // Keeps the last reason for each name, so the same correction met on every pass is logged
    // once, while a different reason is logged again.
    std::string& logged = m_Logged[name];
    if (logged == reason)
        return;
    logged = reason;
    LogPrintf(&g_Log, "SETTINGS: %s\n", reason.c_str());
}

void Apply(Node& settings, const Defaults& defaults, CCorrectionLog& log, AdapterDefaults adapter)
{
    for (const Rule& rule : kRules) {
        const auto found = settings.GetMap().find(rule.name);
        if (found == settings.GetMap().end())
            continue;
        const auto fallback = defaults.find(rule.name);
        const Reading reading = Read(rule.name, found->second, fallback == defaults.end() ? 0 : fallback->second);
        // With no taken default to fall back on, nothing is written and the stored value stays in
        // place.
        if (reading.usesDefault && fallback == defaults.end())
            continue;
        if (!reading.corrected) {
            log.Clear(rule.name);
            continue;
        }
        // A default that stands in for the adapter's would name a value the
        // program never runs with.
        if (!(reading.usesDefault && rule.adapterDefault && adapter == AdapterDefaults::NotYetKnown))
            log.Report(rule.name, reading.reason);
        // The replacement is stored as an integer even when the original was another type.
        settings.Get(rule.name) = NodeValue::FromInt(reading.used);
    }
}

} // namespace StoredSettings
