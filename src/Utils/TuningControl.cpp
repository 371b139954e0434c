// The tuned-value store: lookups, callback tables, path aliases and the
// overlay cursor. The nodes are in TuningTree.cpp, the file reader in
// TuningStructLoader.cpp, loading and saving in ControlFile.cpp.
#include "Utils/TuningControl.h"
#include "Utils/TuningStructLoader.h"

#include "Platform/RegularExpression.h"
#include "Utils/Log.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

template <std::size_t> using AlwaysFloat = float;

template <std::size_t N, typename = std::make_index_sequence<N>> struct FloatFunction;
template <std::size_t N, std::size_t... I> struct FloatFunction<N, std::index_sequence<I...>>
{
    using type = std::function<void(AlwaysFloat<I>...)>;
};

// ECMAScript replacement text writes groups as "$1"; callers also write "\1",
// which would otherwise come out literally and send every match to one path.
std::string EcmaReplacement(const std::string& replacement)
{
    std::string out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        // Turns a backslash followed by a digit into "$" and lets the digit be copied on the next
        // pass, so "New.\1" becomes "New.$1". A backslash before anything else, or at the very
        // end, is kept as it is.
        if (replacement[i] == '\\' && i + 1 < replacement.size() && replacement[i + 1] >= '0'
            && replacement[i + 1] <= '9') {
            out += '$';
            continue;
        }
        out += replacement[i];
    }
    return out;
}

// The expression is assigned only after it has been built. On a bad pattern, out keeps what it
// held before, the failure is logged and false tells the caller to drop the rule.
bool CompileExpression(const std::string& pattern, CRegularExpression& out)
{
    try {
        out = CRegularExpression(pattern);
        return true;
    } catch (const std::runtime_error& e) {  // std::regex_error
        LogPrintf(&g_Log, "TUNING: path expression '%s' does not compile (%s); ignored\n", pattern.c_str(), e.what());
        return false;
    }
}

// With format, formatted receives it filled in from the match's groups.
bool WholeMatch(const std::string& path, const CRegularExpression& expression, const std::string* format = nullptr,
                std::string* formatted = nullptr)
{
    // An error raised while matching is logged and counts as no match, so a failing rule never
    // rewrites, erases or moves anything.
    try {
        if (format)
            return expression.MatchesFormatted(path, *format, formatted);
        return expression.Matches(path);
    } catch (const std::runtime_error& e) {  // std::regex_error
        LogPrintf(&g_Log, "TUNING: path expression failed on '%s' (%s)\n", path.c_str(), e.what());
        return false;
    }
}

// Erases only the keys that match. An N-path entry is stored once under each of its paths, so it
// stays bound under any of its paths that the expression does not match.
template <class Table>
void EraseMatching(Table& table, const CRegularExpression& expression)
{
    std::erase_if(table, [&](const auto& item) { return WholeMatch(item.first, expression); });
}

} // namespace

// Duplicate rules are recognised by m_Pattern and m_Replacement text, not by the compiled
// expression.
struct TuningControl::CPathAlias
{
    CRegularExpression m_Expression;
    std::string m_Replacement;
    std::string m_Format;   // the replacement in the expression's own format syntax
    std::string m_Pattern;  // the expression's text, to recognise a rule added again
};

// One callable with its paths in argument order. The same shared entry is stored in the table
// under each of these paths.
template <std::size_t N> struct TuningControl::CallbackEntry
{
    typename FloatFunction<N>::type m_Callback;
    std::array<std::string, N> m_Paths;
};

// The root is always shown and always expanded, so the overlay list starts with it. The loader
// reads in kKeepCommented mode.
TuningControl::TuningControl()
    : m_pLoader(std::make_unique<CStructLoader>(&m_Root, kKeepCommented)), m_pTree(std::make_unique<CTree>(&m_Root))
{
    m_Root.m_bAlwaysShown = true;
    m_Root.m_bExpanded = true;
}

// Defined here, where TuningStructLoader.h makes CStructLoader complete, because the unique_ptr
// member needs the full type to delete it.
TuningControl::~TuningControl() = default;

// ---------------------------------------------------------------------------
// Lookup and reading

float& TuningControl::GetValue(const std::string& path)
{
    // GetLeaf creates the leaf and its branches when missing. MarkUsed then clears the commented
    // flag, so a value the program asks for is saved live again.
    CLeaf& leaf = m_pTree->GetLeaf(path);
    leaf.MarkUsed();
    leaf.GetFirst().m_bRead = true;
    return leaf.GetFirst().m_Value;
}

std::vector<float> TuningControl::GetValues(const std::string& path)
{
    // The true only shapes a newly created leaf as an array leaf. An existing leaf is used as it
    // is.
    CLeaf& leaf = m_pTree->GetLeaf(path, true);
    leaf.MarkUsed();
    std::vector<float> values;
    for (int i = 0; i < leaf.GetValueCount(); ++i) {
        leaf.GetValue(i).m_bRead = true;
        values.push_back(leaf.GetValue(i).m_Value);
    }
    return values;
}

bool TuningControl::Exists(const std::string& path)
{
    return m_pTree->FindLeaf(path) != nullptr;
}

float& TuningControl::GetValueOrDefault(float defaultValue, const std::string& path)
{
    // The default is written only when the leaf is absent. For example, GetValueOrDefault(2.5,
    // "A.B") on an empty tree gives 2.5, and a later call with 7.0 still gives 2.5.
    if (!Exists(path))
        m_pTree->GetLeaf(path).GetFirst().m_Value = defaultValue;
    return GetValue(path);
}

bool TuningControl::IsModified() const
{
    return m_Root.IsModified();
}

// ---------------------------------------------------------------------------
// Binding and notification

std::shared_ptr<const TuningControl::Callback1> TuningControl::RegisterCallback(const std::string& path,
                                                                              Callback1 callback)
{
    // Rejecting an empty callable here keeps the table free of empty functions, so calling any
    // stored callback cannot throw bad_function_call.
    if (!callback) {
        LogPrintf(&g_Log, "TUNING: empty callback for '%s' ignored\n", path.c_str());
        return nullptr;
    }
    // The returned pointer is also the identity RemoveCallback compares against.
    auto shared = std::make_shared<const Callback1>(std::move(callback));
    // A multimap emplace places the new entry after the existing ones with the same key, which
    // keeps registration order. The callback is stored before its first call, so it is already
    // bound if that call registers others.
    m_Callbacks1.emplace(path, shared);
    (*shared)(GetValue(path));
    return shared;
}

template <std::size_t N, typename F>
TuningControl::Binding TuningControl::RegisterN(CallbackTable<N>& table, const std::array<std::string, N>& paths,
                                                F callback)
{
    if (!callback) {
        LogPrintf(&g_Log, "TUNING: empty callback for '%s' ignored\n", paths[0].c_str());
        return nullptr;
    }
    auto entry = std::make_shared<const CallbackEntry<N>>(CallbackEntry<N>{std::move(callback), paths});
    // A path given twice stores the entry twice under that path. NotifyPath then calls it twice,
    // and CountBindings counts it twice.
    for (const std::string& path : paths)
        table.emplace(path, entry);
    // The first call reads every path through GetValue, which creates any missing leaves.
    CallEntry(*entry);
    return entry;
}

TuningControl::Binding TuningControl::RegisterCallback2(const std::string& path1, const std::string& path2,
                                                        Callback2 callback)
{
    return RegisterN<2>(m_Callbacks2, {path1, path2}, std::move(callback));
}

TuningControl::Binding TuningControl::RegisterCallback3(const std::string& path1, const std::string& path2,
                                                        const std::string& path3, Callback3 callback)
{
    return RegisterN<3>(m_Callbacks3, {path1, path2, path3}, std::move(callback));
}

TuningControl::Binding TuningControl::RegisterCallback4(const std::string& path1, const std::string& path2,
                                                        const std::string& path3, const std::string& path4,
                                                        Callback4 callback)
{
    return RegisterN<4>(m_Callbacks4, {path1, path2, path3, path4}, std::move(callback));
}

TuningControl::Binding TuningControl::RegisterCallback5(const std::string& path1, const std::string& path2,
                                                        const std::string& path3, const std::string& path4,
                                                        const std::string& path5, Callback5 callback)
{
    return RegisterN<5>(m_Callbacks5, {path1, path2, path3, path4, path5}, std::move(callback));
}

template <std::size_t N>
void TuningControl::CallEntry(const CallbackEntry<N>& entry)
{
    // Values are gathered in path order, and std::apply spreads the array into the N arguments.
    // For N=2 this is callback(values[0], values[1]).
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i)
        values[i] = GetValue(entry.m_Paths[i]);
    std::apply(entry.m_Callback, values);
}

// Callbacks run from a snapshot: one may register, re-bind or remove others.
void TuningControl::CallTable1(const std::string& path, float value)
{
    // The copied shared pointers keep every callback alive for this pass. One removed by an
    // earlier callback still runs now; one added during the pass waits for the next notice.
    std::vector<std::shared_ptr<const Callback1>> callbacks;
    auto range = m_Callbacks1.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        callbacks.push_back(it->second);
    for (const auto& callback : callbacks)
        (*callback)(value);
}

template <std::size_t N>
void TuningControl::NotifyTable(const CallbackTable<N>& table, const std::string& path)
{
    std::vector<std::shared_ptr<const CallbackEntry<N>>> entries;
    auto range = table.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        entries.push_back(it->second);
    for (const auto& entry : entries)
        CallEntry(*entry);
}

template <std::size_t N>
void TuningControl::NotifyTableAll(const CallbackTable<N>& table)
{
    std::vector<std::shared_ptr<const CallbackEntry<N>>> entries;
    // A callback stored under N paths appears N times here, so it is called N times.
    for (const auto& [path, entry] : table)
        entries.push_back(entry);
    for (const auto& entry : entries)
        CallEntry(*entry);
}

void TuningControl::NotifyPath(const std::string& path)
{
    // The value is read once, before any one-value callback runs. A callback that writes it does
    // not change what later one-value callbacks receive, but the multi-path entries read fresh
    // values afterwards.
    CallTable1(path, GetValue(path));
    NotifyTable(m_Callbacks2, path);
    NotifyTable(m_Callbacks3, path);
    NotifyTable(m_Callbacks4, path);
    NotifyTable(m_Callbacks5, path);
}

void TuningControl::OnValueChanged(float value, const std::string& path)
{
    // The handler hears first. Every one-value callback receives value as passed, not the value
    // read back from the tree.
    if (m_pChangeHandler)
        m_pChangeHandler->OnTunedValueChanged(path, value);
    CallTable1(path, value);
    NotifyTable(m_Callbacks2, path);
    NotifyTable(m_Callbacks3, path);
    NotifyTable(m_Callbacks4, path);
    NotifyTable(m_Callbacks5, path);
}

void TuningControl::NotifyAll()
{
    // Each callback's value is read at its own turn, so a change made by an earlier callback is
    // seen by later ones.
    std::vector<std::pair<std::string, std::shared_ptr<const Callback1>>> callbacks(m_Callbacks1.begin(),
                                                                                    m_Callbacks1.end());
    for (const auto& [path, callback] : callbacks)
        (*callback)(GetValue(path));
    NotifyTableAll(m_Callbacks2);
    NotifyTableAll(m_Callbacks3);
    NotifyTableAll(m_Callbacks4);
    NotifyTableAll(m_Callbacks5);
}

// ---------------------------------------------------------------------------
// Path aliases

void TuningControl::AddPathAlias(const std::string& pattern, const std::string& replacement)
{
    // Rules compare as text. The same pattern with another replacement is added as a second rule,
    // but RewritePath takes the first match, so that second rule never rewrites a path the first
    // one matches.
    const bool known = std::any_of(m_Aliases.begin(), m_Aliases.end(), [&](const CPathAlias& a) {
        return a.m_Pattern == pattern && a.m_Replacement == replacement;
    });
    if (!known) {
        CPathAlias alias;
        if (!CompileExpression(pattern, alias.m_Expression))
            return;
        alias.m_Replacement = replacement;
        alias.m_Format = EcmaReplacement(replacement);
        alias.m_Pattern = pattern;
        m_Aliases.push_back(std::move(alias));
    }
    RebindAliases();
}

void TuningControl::RebindAliases()
{
    // Every bound path is rewritten at once: callbacks are taken from all old
    // paths before any is added under a new one, so a path that is both an old
    // and a new path is not moved twice. A rewrite to the same path keeps its
    // callbacks bound exactly once by not moving them at all.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> newPaths;
    // Setting it to upper_bound steps to the next distinct path. Only m_Callbacks1 is re-bound;
    // the two- to five-path tables keep their paths.
    for (auto it = m_Callbacks1.begin(); it != m_Callbacks1.end(); it = m_Callbacks1.upper_bound(it->first)) {
        std::string newPath = RewritePath(it->first);
        // An empty result means no rule matched. For example, the rule "Old\.(\w+)" with "New.\1"
        // moves Old.Gain to New.Gain, and leaves Other.Gain where it is.
        if (newPath.empty() || newPath == it->first)
            continue;
        moves.emplace_back(it->first, newPath);
        newPaths.insert(newPath);
    }
    std::vector<std::pair<std::string, std::shared_ptr<const Callback1>>> moved;
    // All old ranges are emptied before any insert, so a swap such as A to B and B to A moves each
    // group once.
    for (const auto& [oldPath, newPath] : moves) {
        auto range = m_Callbacks1.equal_range(oldPath);
        for (auto it = range.first; it != range.second; ++it)
            moved.emplace_back(newPath, it->second);
        m_Callbacks1.erase(range.first, range.second);
    }
    // The moved callbacks go after any callbacks already bound under the new path.
    for (auto& [newPath, callback] : moved)
        m_Callbacks1.emplace(newPath, std::move(callback));
    // Commented leaves are written behind "#". Any later GetValue on the old path clears the flag
    // again.
    for (const auto& [oldPath, newPath] : moves)
        m_pTree->GetLeaf(oldPath).Comment();
    // The set notifies each new path once, even when several old paths merge into it. NotifyPath
    // also calls everything else already bound there, including multi-path entries.
    for (const std::string& newPath : newPaths)
        NotifyPath(newPath);
}

std::string TuningControl::RewritePath(const std::string& path) const
{
    for (const CPathAlias& alias : m_Aliases) {
        std::string rewritten;
        if (WholeMatch(path, alias.m_Expression, &alias.m_Format, &rewritten))
            return rewritten;
    }
    return std::string();
}

void TuningControl::RemoveCallbacks(const std::string& pattern)
{
    CRegularExpression expression;
    if (!CompileExpression(pattern, expression))
        return;
    // Matching is against the whole path. A pattern that does not compile removes nothing.
    std::erase_if(m_Callbacks1, [&](const auto& item) { return WholeMatch(item.first, expression); });
    EraseMatching(m_Callbacks2, expression);
    EraseMatching(m_Callbacks3, expression);
    EraseMatching(m_Callbacks4, expression);
    EraseMatching(m_Callbacks5, expression);
}

template <std::size_t N>
void TuningControl::EraseBinding(CallbackTable<N>& table, const void* binding)
{
    // Identity is the address of the stored entry, which is what the Binding returned at
    // registration points to.
    std::erase_if(table, [&](const auto& item) { return static_cast<const void*>(item.second.get()) == binding; });
}

void TuningControl::RemoveCallback(const Binding& binding)
{
    // A null Binding, as returned for an ignored empty callback, removes nothing.
    if (!binding)
        return;
    // The Binding does not record its arity, so all five tables are scanned in full.
    std::erase_if(m_Callbacks1,
                  [&](const auto& item) { return static_cast<const void*>(item.second.get()) == binding.get(); });
    EraseBinding(m_Callbacks2, binding.get());
    EraseBinding(m_Callbacks3, binding.get());
    EraseBinding(m_Callbacks4, binding.get());
    EraseBinding(m_Callbacks5, binding.get());
}

std::size_t TuningControl::CountBindings(const std::string& path) const
{
    return m_Callbacks1.count(path) + m_Callbacks2.count(path) + m_Callbacks3.count(path) +
           m_Callbacks4.count(path) + m_Callbacks5.count(path);
}

// ---------------------------------------------------------------------------
// Overlay cursor

void TuningControl::MoveCursor(int delta)
{
    m_Root.ClearSelected();
    // The row count is at least 1, so the upper bound rows-1 is never below 0, and long arithmetic
    // keeps cursor + delta from overflowing. With 10 rows and the cursor on 8, delta +5 clamps to
    // 9 and delta -20 clamps to 0.
    const long rows = std::max(m_Root.CountRows(), 1);
    m_CursorRow = static_cast<int>(std::clamp(static_cast<long>(m_CursorRow) + delta, 0L, rows - 1));
    m_Selection = m_Root.GetRow(m_CursorRow, std::string());
    // When no node is at that row, the selection stays empty and nothing is flagged.
    if (!m_Selection.m_pNode)
        return;
    m_Selection.m_pNode->m_bSelected = true;
    if (m_Selection.m_pNode->IsLeaf())
        static_cast<CLeaf*>(m_Selection.m_pNode)->m_SelectedElement = m_Selection.m_Element;
}

void TuningControl::SelectPath(const std::vector<std::string>& components, int element)
{
    // An empty path just reselects the current row.
    if (components.empty()) {
        MoveCursor(0);
        return;
    }
    CBranch* branch = &m_Root;
    // Walks every component but the last, expanding each branch found so the target row becomes
    // visible. The walk stops at the first missing branch.
    for (std::size_t i = 0; branch && i + 1 < components.size(); ++i) {
        branch = branch->FindBranch(components[i]);
        if (branch)
            branch->SetExpanded(true);
    }
    int row = 0;
    if (branch) {
        // A leaf is preferred over a branch of the same name. When neither exists, the cursor goes
        // to the deepest branch reached.
        if (CLeaf* leaf = branch->FindLeaf(components.back()))
            row = m_Root.FindRow(leaf, element);
        else if (CBranch* child = branch->FindBranch(components.back()))
            row = m_Root.FindRow(child, -1);
        else
            row = m_Root.FindRow(branch, -1);
    }
    // A FindRow result of -1, meaning hidden or absent, sends the cursor to row 0.
    m_CursorRow = std::max(row, 0);
    MoveCursor(0);
}

void TuningControl::SetExpandedAll(bool expanded)
{
    // The root's own flag is untouched and stays expanded. The cursor goes back to row 0 because
    // the row count may have changed.
    m_Root.SetExpandedBelow(expanded);
    m_CursorRow = 0;
    MoveCursor(0);
}
