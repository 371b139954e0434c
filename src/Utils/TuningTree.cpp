// The nodes of the tuned-value tree: values, leaves, branches, the path
// walker, and the control-file writer's per-node lines.
#include "Utils/TuningControl.h"
#include "Utils/TuningFormat.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr int kMinStepExponent = -10;
constexpr int kMaxStepExponent = 10;

std::string JoinPath(const std::string& prefix, const std::string& name)
{
    return prefix.empty() ? name : prefix + "." + name;
}

// A value the reader reads back: infinities become the largest finite float
// of their sign, NaN becomes 0 (and is reported).
float WritableValue(float value, const std::string& path)
{
    if (std::isnan(value)) {
        LogPrintf(&g_Log, "TUNING: '%s' holds NaN; saved as 0\n", path.c_str());
        return 0.0f;
    }
    if (std::isinf(value))
        return value > 0 ? FLT_MAX : -FLT_MAX;
    return value;
}

void AppendBound(std::string& out, bool has, float value, const std::string& path)
{
    if (has)
        out += TuningFormat::Fixed(WritableValue(value, path), 10);
}

} // namespace

// ---------------------------------------------------------------------------
// CLeafDescription, CValue

void TuningControl::CLeafDescription::Normalise()
{
    if (m_Kind == kKindInt) {
        m_StepExponent = std::max(m_StepExponent, 0);
        m_PrecisionExponent = std::max(m_PrecisionExponent, 0);
    } else if (m_Kind == kKindBool) {
        m_StepExponent = 0;
        m_PrecisionExponent = 0;
    }
    // 10^k for k outside this range does not survive "%.10f" in float
    // (1e-11 prints as 0, 1e11f as 99999997952), so a saved step would come
    // back different.
    m_StepExponent = std::clamp(m_StepExponent, kMinStepExponent, kMaxStepExponent);
}

float TuningControl::CLeafDescription::GetStep() const
{
    return std::pow(10.0f, static_cast<float>(m_StepExponent));
}

TuningControl::CValue::CValue(const CLeafDescription* description, float value)
    : m_LoadedValue(value), m_Value(value), m_pDescription(description)
{
    m_bOptionsMode = m_bOptionsAllowed && FindOption() >= 0;
}

void TuningControl::CValue::Set(float x)
{
    m_Value = x;
    ClampAndNormalise();
}

void TuningControl::CValue::ClampAndNormalise()
{
    const CLeafDescription& d = *m_pDescription;
    if (d.m_bHasMin)
        m_Value = std::max(d.m_Min, m_Value);
    if (d.m_bHasMax)
        m_Value = std::min(d.m_Max, m_Value);
    if (d.m_Kind == kKindBool)
        m_Value = std::fabs(m_Value) > 1e-10f ? 1.0f : 0.0f;
}

int TuningControl::CValue::FindOption() const
{
    const CLeafDescription& d = *m_pDescription;
    const double tolerance = 0.5 * std::pow(10.0, d.m_PrecisionExponent);
    for (std::size_t i = 0; i < d.m_Options.size(); ++i)
        if (std::fabs(static_cast<double>(d.m_Options[i].m_Value) - m_Value) < tolerance)
            return static_cast<int>(i);
    return -1;
}

std::string TuningControl::CValue::GetText() const
{
    if (!m_EditText.empty())
        return m_EditText;
    const CLeafDescription& d = *m_pDescription;
    if (m_bOptionsMode) {
        int option = FindOption();
        return option >= 0 ? d.m_Options[static_cast<std::size_t>(option)].m_Label : "--Undefined--";
    }
    switch (d.m_Kind) {
    case kKindFloat: return TuningFormat::Fixed(m_Value, 10);
    case kKindInt: return std::to_string(TuningFormat::TruncateToInt(m_Value));
    case kKindBool: return std::fabs(m_Value) <= 1e-10f ? "false" : "true";
    default:
        LogPrintf(&g_Log, "Error in %s, line %u\n", "TuningControl", static_cast<unsigned>(__LINE__));
        return std::string();
    }
}

bool TuningControl::CValue::IsModified() const
{
    return std::fabs(m_Value - m_LoadedValue) > FLT_EPSILON;
}

// ---------------------------------------------------------------------------
// CLeaf

TuningControl::CLeaf::CLeaf()
{
    m_Values.push_back(std::make_unique<CValue>(&m_Description, 0.0f));
}

void TuningControl::CLeaf::PointValuesAtDescription()
{
    for (auto& v : m_Values)
        v->m_pDescription = &m_Description;
}

void TuningControl::CLeaf::Assign(const CLeafDescription& description, const std::vector<float>& values)
{
    m_Description = description;
    m_Description.Normalise();
    const std::size_t count = std::max<std::size_t>(values.size(), 1);
    // Existing value objects are reused in place: holders keep references to them.
    while (m_Values.size() > count)
        m_Values.pop_back();
    while (m_Values.size() < count)
        m_Values.push_back(std::make_unique<CValue>(&m_Description, 0.0f));
    for (std::size_t i = 0; i < count; ++i)
        *m_Values[i] = CValue(&m_Description, values.empty() ? 0.0f : values[i]);
}

void TuningControl::CLeaf::StepValue(int element, int steps)
{
    if (element < 0 || element >= GetValueCount())
        return;
    CValue& v = GetValue(element);
    const auto& options = m_Description.m_Options;
    if (v.m_bOptionsMode && !options.empty()) {
        const long n = static_cast<long>(options.size());
        long index = (static_cast<long>(v.FindOption()) + steps) % n;
        if (index < 0)
            index += n;
        v.m_Value = options[static_cast<std::size_t>(index)].m_Value;
    } else {
        v.m_Value += static_cast<float>(steps) * m_Description.GetStep();
    }
    v.ClampAndNormalise();
}

void TuningControl::CLeaf::ChangeStep(int delta)
{
    m_Description.m_StepExponent += delta;
    m_Description.Normalise();
}

void TuningControl::CLeaf::InsertValue(int after)
{
    const std::size_t at = static_cast<std::size_t>(std::clamp(after + 1, 0, GetValueCount()));
    if (at == 0) {
        // The front object stays at the front: its contents move to a new second element.
        m_Values.insert(m_Values.begin() + 1, std::make_unique<CValue>(*m_Values.front()));
        *m_Values.front() = CValue(&m_Description, 0.0f);
        return;
    }
    m_Values.insert(m_Values.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<CValue>(&m_Description, 0.0f));
}

bool TuningControl::CLeaf::RemoveValue(int element)
{
    if (GetValueCount() < 2 || element < 0 || element >= GetValueCount())
        return false;
    if (element == 0) {
        *m_Values[0] = *m_Values[1];
        element = 1;
    }
    m_Values.erase(m_Values.begin() + element);
    return true;
}

bool TuningControl::CLeaf::IsModified() const
{
    return std::any_of(m_Values.begin(), m_Values.end(), [](const auto& v) { return v->IsModified(); });
}

int TuningControl::CLeaf::CountRows() const
{
    if (!IsVisible())
        return 0;
    return (m_Description.m_bIsArray && m_bExpanded) ? 1 + GetValueCount() : 1;
}

TuningControl::CRowRef TuningControl::CLeaf::GetRow(int row, const std::string& prefix)
{
    return CRowRef{this, m_Description.m_bIsArray ? row - 1 : 0, prefix};
}

void TuningControl::CLeaf::WriteValues(std::string& out, const std::string& path) const
{
    const CLeafDescription& d = m_Description;
    if (d.m_bCommented || !m_Values.front()->m_bRead)
        out += '#';
    out += path;
    if (d.m_bIsArray)
        out += "[]";
    for (std::size_t i = 0; i < m_Values.size(); ++i) {
        out += i == 0 ? " " : "; ";
        out += TuningFormat::Fixed(WritableValue(m_Values[i]->m_Value, path), 10);
    }
    if (d.m_StepExponent != 0)
        out += " " + TuningFormat::Fixed(d.GetStep(), 10);
    const bool hasMin = d.m_bHasMin && !std::isnan(d.m_Min);
    const bool hasMax = d.m_bHasMax && !std::isnan(d.m_Max);
    if (hasMin || hasMax) {
        out += " <";
        AppendBound(out, hasMin, d.m_Min, path);
        out += ", ";
        AppendBound(out, hasMax, d.m_Max, path);
        out += ">";
    }
    if (d.m_Kind == kKindFloat && d.m_PrecisionExponent != kDefaultPrecision)
        out += " (" + std::to_string(d.m_PrecisionExponent) + ")";
    else if (d.m_Kind == kKindInt)
        out += " (int)";
    else if (d.m_Kind == kKindBool)
        out += " (bool)";
    for (const COption& o : d.m_Options) {
        if (!TuningFormat::IsIdentifier(o.m_Label)) {
            LogPrintf(&g_Log, "TUNING: '%s': option label '%s' cannot be read back; not saved\n", path.c_str(),
                      o.m_Label.c_str());
            continue;
        }
        out += " {" + o.m_Label + " = " + TuningFormat::Fixed(WritableValue(o.m_Value, path), 6) + "}";
    }
    out += '\n';
}

void TuningControl::CLeaf::WriteExpanded(std::string& out, const std::string& path) const
{
    if (m_Description.m_bIsArray && m_bExpanded)
        out += "%" + path + "[] \n";
}

// ---------------------------------------------------------------------------
// CBranch

namespace {

// Visits top and every branch below it without recursion, so a deep tree
// costs heap, not stack; visit answers false to stop the walk early.
template <class Branch, class Visit>
void ForEachBranch(Branch& top, Visit visit)
{
    std::vector<Branch*> pending{&top};
    while (!pending.empty()) {
        Branch* branch = pending.back();
        pending.pop_back();
        if (!visit(*branch))
            return;
        for (auto& entry : branch->Branches())
            pending.push_back(&entry.second);
    }
}

bool AnyAutoExpandedBelow(const TuningControl::CBranch& branch)
{
    bool found = false;
    ForEachBranch(branch, [&](const TuningControl::CBranch& b) {
        found = &b != &branch && b.m_bAutoExpanded;
        return !found;
    });
    return found;
}

// Names the reader cannot read back are left out of the file, with one line.
bool WritableName(const std::string& name, const std::string& prefix)
{
    if (TuningFormat::IsPathComponent(name))
        return true;
    LogPrintf(&g_Log, "TUNING: '%s' is not a valid path name; not saved\n", JoinPath(prefix, name).c_str());
    return false;
}

} // namespace

bool TuningControl::CBranch::IsExpanded() const
{
    return m_bExpanded || m_bAutoExpanded || AnyAutoExpandedBelow(*this);
}

bool TuningControl::CBranch::IsVisible() const
{
    // Visible when shown always, or when any branch here or below is shown
    // always or holds a visible leaf.
    bool visible = false;
    ForEachBranch(*this, [&](const CBranch& b) {
        visible = b.m_bAlwaysShown
            || std::any_of(b.m_Leaves.begin(), b.m_Leaves.end(), [](const auto& l) { return l.second.IsVisible(); });
        return !visible;
    });
    return visible;
}

bool TuningControl::CBranch::IsCommented() const
{
    for (const auto& [name, b] : m_Branches)
        if (!b.IsCommented())
            return false;
    for (const auto& [name, l] : m_Leaves)
        if (!l.IsCommented())
            return false;
    return true;
}

void TuningControl::CBranch::Comment()
{
    for (auto& [name, b] : m_Branches)
        b.Comment();
    for (auto& [name, l] : m_Leaves)
        l.Comment();
}

void TuningControl::CBranch::SetFilterMatch(bool match)
{
    for (auto& [name, b] : m_Branches)
        b.SetFilterMatch(match);
    for (auto& [name, l] : m_Leaves)
        l.SetFilterMatch(match);
}

void TuningControl::CBranch::ClearSelected()
{
    ForEachBranch(*this, [](CBranch& b) {
        b.m_bSelected = false;
        for (auto& [name, l] : b.m_Leaves)
            l.ClearSelected();
        return true;
    });
}

int TuningControl::CBranch::CountRows() const
{
    if (!IsVisible())
        return 0;
    int rows = 1;
    if (IsExpanded()) {
        for (const auto& [name, b] : m_Branches)
            rows += b.CountRows();
        for (const auto& [name, l] : m_Leaves)
            rows += l.CountRows();
    }
    return rows;
}

TuningControl::CRowRef TuningControl::CBranch::GetRow(int row, const std::string& prefix)
{
    if (row <= 0 || !IsExpanded())
        return CRowRef{this, -1, prefix};
    int r = row - 1;
    for (auto& [name, b] : m_Branches) {
        const int n = b.CountRows();
        if (r < n)
            return b.GetRow(r, JoinPath(prefix, name));
        r -= n;
    }
    for (auto& [name, l] : m_Leaves) {
        const int n = l.CountRows();
        if (r < n)
            return l.GetRow(r, JoinPath(prefix, name));
        r -= n;
    }
    return CRowRef{this, -1, prefix};
}

int TuningControl::CBranch::FindRow(const CNode* node, int element) const
{
    if (!IsVisible())
        return -1;
    if (node == this)
        return 0;
    if (!IsExpanded())
        return -1;
    int row = 1;
    for (const auto& [name, b] : m_Branches) {
        const int r = b.FindRow(node, element);
        if (r >= 0)
            return row + r;
        row += b.CountRows();
    }
    for (const auto& [name, l] : m_Leaves) {
        if (&l == node) {
            if (!l.IsVisible())
                return -1;
            const bool elementRow = l.m_Description.m_bIsArray && l.m_bExpanded && element >= 0
                && element < l.GetValueCount();
            return elementRow ? row + 1 + element : row;
        }
        row += l.CountRows();
    }
    return -1;
}

void TuningControl::CBranch::WriteValues(std::string& out, const std::string& prefix) const
{
    for (const auto& [name, b] : m_Branches)
        if (WritableName(name, prefix))
            b.WriteValues(out, JoinPath(prefix, name));
    for (const auto& [name, l] : m_Leaves)
        if (WritableName(name, prefix))
            l.WriteValues(out, JoinPath(prefix, name));
}

void TuningControl::CBranch::WriteExpanded(std::string& out, const std::string& prefix) const
{
    if (!prefix.empty() && m_bExpanded)
        out += "%" + prefix + " \n";
    // Names were reported by WriteValues; skip them quietly here.
    for (const auto& [name, b] : m_Branches)
        if (TuningFormat::IsPathComponent(name))
            b.WriteExpanded(out, JoinPath(prefix, name));
    for (const auto& [name, l] : m_Leaves)
        if (TuningFormat::IsPathComponent(name))
            l.WriteExpanded(out, JoinPath(prefix, name));
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    const auto found = m_BranchIndex.find(name);
    return found == m_BranchIndex.end() ? nullptr : found->second;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    const auto found = m_LeafIndex.find(name);
    return found == m_LeafIndex.end() ? nullptr : found->second;
}

TuningControl::CBranch& TuningControl::CBranch::GetOrAddBranch(const std::string& name)
{
    if (CBranch* b = FindBranch(name))
        return *b;
    auto& [storedName, branch] =
        m_Branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    m_BranchIndex.emplace(storedName, &branch);
    return branch;
}

TuningControl::CLeaf& TuningControl::CBranch::GetOrAddLeaf(const std::string& name, bool asArray)
{
    if (CLeaf* l = FindLeaf(name))
        return *l;
    auto& [storedName, leaf] =
        m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    m_LeafIndex.emplace(storedName, &leaf);
    leaf.m_Description.m_bIsArray = asArray;
    return leaf;
}

void TuningControl::CBranch::SetExpandedBelow(bool expanded)
{
    for (auto& [name, b] : m_Branches) {
        b.SetExpanded(expanded);
        b.SetExpandedBelow(expanded);
    }
    for (auto& [name, l] : m_Leaves)
        l.SetExpanded(expanded);
}

bool TuningControl::CBranch::IsModified() const
{
    for (const auto& [name, b] : m_Branches)
        if (b.IsModified())
            return true;
    for (const auto& [name, l] : m_Leaves)
        if (l.IsModified())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// CTree

std::vector<std::string> TuningControl::CTree::SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

TuningControl::CLeaf& TuningControl::CTree::GetLeaf(const std::string& path, bool asArray)
{
    m_Components = SplitPath(path);
    return GetLeaf(m_Components, asArray);
}

TuningControl::CLeaf& TuningControl::CTree::GetLeaf(const std::vector<std::string>& components, bool asArray)
{
    if (components.empty())
        return m_pRoot->GetOrAddLeaf(std::string(), asArray);
    CBranch* branch = m_pRoot;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        branch = &branch->GetOrAddBranch(components[i]);
    return branch->GetOrAddLeaf(components.back(), asArray);
}

TuningControl::CLeaf* TuningControl::CTree::FindLeaf(const std::string& path)
{
    m_Components = SplitPath(path);
    return FindLeaf(m_Components);
}

TuningControl::CLeaf* TuningControl::CTree::FindLeaf(const std::vector<std::string>& components)
{
    if (components.empty())
        return m_pRoot->FindLeaf(std::string());
    CBranch* branch = m_pRoot;
    for (std::size_t i = 0; branch && i + 1 < components.size(); ++i)
        branch = branch->FindBranch(components[i]);
    return branch ? branch->FindLeaf(components.back()) : nullptr;
}

TuningControl::CBranch* TuningControl::CTree::FindBranch(const std::vector<std::string>& components)
{
    CBranch* branch = m_pRoot;
    for (std::size_t i = 0; branch && i < components.size(); ++i)
        branch = branch->FindBranch(components[i]);
    return branch;
}
