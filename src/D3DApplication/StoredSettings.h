// How a stored setting becomes the value that is used. The settings program
// shows it and the main program runs with it; both read the stored values
// through the rules here, so that what the dialog shows is what the
// screensaver does, and a value a hand-edited file or an older program left
// behind means the same in both.
//
// A value of another kind than a whole number (a text, a float) gives way to
// the setting's default. A whole number outside what the setting offers is
// read by the setting's kind:
// - a range (gamma, volumes, quality): brought to the nearest end;
// - a switch: any number but 0 is on, as the programs test it;
// - a display-mode value: the default, since the nearest end would be a
//   mode no monitor has;
// - the monitor's aspect code: a code with no aspect is automatic.
// Each correction is logged with the stored and the used value.
//
// Some defaults follow the graphics adapter (the quality, the desktop
// resolution switch and the display mode). The main program reads the
// settings once before it has listed the adapters and again after: a
// correction to such a default is logged only once the adapter is known, so
// the line names the value the program runs with.
//
// Main thread only, like the settings tree.
#pragma once

#include <map>
#include <string>

class Node;
struct NodeValue;

namespace StoredSettings {

// The aspect code that follows the monitor's own shape.
constexpr int kAspectAutomatic = 4;

// What one stored value is used as: `corrected` tells that it differs from
// what was stored, `usesDefault` that the default took its place, `reason`
// then says why (no trailing newline).
struct Reading
{
    int used = 0;
    bool corrected = false;
    bool usesDefault = false;
    std::string reason;
};

// The reading of `stored` for the ruled setting `name`, whose default is
// `fallback`. A setting without a rule is read as it is stored.
Reading Read(const std::string& name, const NodeValue& stored, int fallback);

// The whole-number defaults of the ruled settings as a tree holds them, taken
// before the stored values are laid over it.
using Defaults = std::map<std::string, int>;
Defaults TakeDefaults(const Node& settings);

// Writes each correction to the log once: reading the same stored values
// again (the second read at start-up, a reload) adds no line, a changed
// stored value does.
class CCorrectionLog
{
public:
    void Report(const std::string& name, const std::string& reason);
    void Clear(const std::string& name) { m_Logged.erase(name); }

private:
    std::map<std::string, std::string> m_Logged;  // setting -> reason last logged
};

// Whether the defaults that follow the graphics adapter were chosen for the
// adapter the program runs on, or stand in until it is known.
enum class AdapterDefaults
{
    Known,
    NotYetKnown,
};

// Replaces every ruled setting of `settings` (loaded over `defaults`) with the
// value it is used as. A ruled setting that would take a default it does not
// have is left alone: the readers take it as unset. While the adapter is not
// known, a setting that takes a default following the adapter takes it
// without a log line; the read after the adapter is known logs it.
void Apply(Node& settings, const Defaults& defaults, CCorrectionLog& log, AdapterDefaults adapter);

} // namespace StoredSettings
