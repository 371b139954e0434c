// Object: construction, copying, hierarchy, the per-frame pass, modifiers and
// metadata. The matrix animation is in ObjectAnimation.cpp, billboards and the
// debug drawing in ObjectBillboard.cpp.
#include "Scene/Object.h"

#include "Scene/Scene.pb.h"
#include "Utils/FastSqrt.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

//--- Aligned allocation -------------------------------------------------------------------

void* AlignedMalloc(std::size_t size)
{
    // aligned_alloc wants a multiple of the alignment.
    std::size_t rounded = (std::max<std::size_t>(size, 1) + 15) & ~std::size_t{15};
    // Size 20 rounds to 32 and size 0 to 16, so a zero-size request still asks for a real block.
    return std::aligned_alloc(16, rounded);
}

void AlignedFree(void* pointer)
{
    // Memory from aligned_alloc is released with std::free.
    std::free(pointer);
}

void AlignedFreeB(void* pointer)
{
    AlignedFree(pointer);
}

void* Object::operator new(std::size_t size)
{
    void* memory = AlignedMalloc(size);
    // Unlike AlignedMalloc, a failure here throws, as operator new must.
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void Object::operator delete(void* pointer)
{
    AlignedFree(pointer);
}

//--- Construction -------------------------------------------------------------------------

void Object::InitDefaults()
{
    // Metadata starts as a default, null json, so GetMetadata can dereference it unchecked; the
    // key-frame arrays exist but are empty, so GetFrameCount and GetFrameMatrices work before any
    // frame is loaded.
    m_Metadata = std::make_unique<nlohmann::json>();
    D3DXMatrixIdentity(&m_LocalMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
    D3DXMatrixIdentity(&m_BlendFromMatrix);
    m_pFrameMatrices = std::make_shared<MatrixArray>();
    m_pFrameTimes = std::make_shared<TimeArray>();
}

Object::Object(const ScenePack::ObjectProperties& properties)
{
    InitDefaults();
    m_Name = properties.name();
    m_FrameDuration = kPackageFrameDuration;
    m_ParentName = properties.parentname();
    m_bBillboardMode = true;
    m_PreviousAnimationTime = 0.0f;
    // A name such as "bb3_smoke" makes the node a billboard in the bb3 mode; other names leave
    // m_bBillboard as it was.
    m_bBillboardBB3 = m_Name.compare(0, 3, "bb3") == 0 && m_Name.size() >= 3;
    if (m_bBillboardBB3)
        m_bBillboard = true;

    // A negative range would read as a huge unsigned time and hold every
    // sample on the last frame.
    std::int32_t start = properties.animtimestart();
    std::int32_t end = properties.animtimeend();
    // Each bound is clamped on its own: (-5, 200) logs one line and becomes (0, 200).
    if (start < 0 || end < 0)
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\" has a negative animation range (%d, %d); read as 0\n",
                  m_Name.c_str(), start, end);
        start = std::max(start, 0);
        end = std::max(end, 0);
    }
    m_AnimationTimeStart = static_cast<std::uint32_t>(start);
    m_AnimationTimeEnd = static_cast<std::uint32_t>(end);

    BuildKeyFrames(properties);
    if (properties.has_metadata())
        ParseMetadata(properties.metadata());
}

Object::Object(const std::string& name)
{
    InitDefaults();
    // Every other field keeps its in-class default, such as frame duration 0 and billboard mode
    // false.
    m_Name = name;
}

Object::Object(const Object& source, const std::string& newName)
{
    InitDefaults();
    // Copies every field, source's children and parent pointers included, which the following
    // lines undo.
    Object::operator=(source);
    m_Name = newName;
    // The clone must never list nodes whose parent is the source, and it starts with no modifiers.
    m_Children.clear();
    m_Modifiers.clear();
    // The copy named source's parent without being its child yet.
    Object* parent = m_pParent;
    // Cleared so that AddChild sees a parentless node and registers it under parent; AddChild then
    // sets m_pParent and m_ParentName again.
    m_pParent = nullptr;
    if (parent)
        parent->AddChild(this);
    else
        LogPrintf(&g_Log, "SCENE: clone \"%s\" of \"%s\": the source has no parent; the clone stays a root\n",
                  newName.c_str(), source.m_Name.c_str());
}

Object* Object::ObjectNamed(const std::string& name)
{
    // The caller owns the result; Object's operator new gives it 16-byte alignment.
    return new Object(name);
}

Object* Object::ObjectClone(const Object& source, const std::string& newName)
{
    return new Object(source, newName);
}

Object& Object::operator=(const Object& other)
{
    // Skips the whole field-by-field copy for self-assignment.
    if (this == &other)
        return *this;
    m_LocalMatrix = other.m_LocalMatrix;
    m_WorldMatrix = other.m_WorldMatrix;
    m_BlendFromMatrix = other.m_BlendFromMatrix;
    m_bPlaying = other.m_bPlaying;
    m_LoopCount = other.m_LoopCount;
    m_Duration = other.m_Duration;
    m_Start = other.m_Start;
    m_bRewindAtEnd = other.m_bRewindAtEnd;
    m_LastTimerValue = other.m_LastTimerValue;
    m_AnimationTimer = other.m_AnimationTimer;
    m_bStartWithParent = other.m_bStartWithParent;
    m_bBlending = other.m_bBlending;
    m_BlendDuration = other.m_BlendDuration;
    // Children and parent are copied as raw pointers without touching those nodes' lists, so after
    // operator= alone the links run one way; UnlinkFromNeighbours allows for this.
    m_Children = other.m_Children;
    m_bTransformFrozen = other.m_bTransformFrozen;
    m_Name = other.m_Name;
    m_Modifiers = other.m_Modifiers;
    m_PendingModifiers = other.m_PendingModifiers;
    m_pParent = other.m_pParent;
    m_ParentName = other.m_ParentName;
    m_AnimationTimeStart = other.m_AnimationTimeStart;
    m_AnimationTimeEnd = other.m_AnimationTimeEnd;
    // Key frames are shared, not copied: changes made through one node's arrays are seen by the
    // other until MakeAnimationUnique.
    m_pFrameMatrices = other.m_pFrameMatrices;
    m_pFrameTimes = other.m_pFrameTimes;
    m_SlotLength = other.m_SlotLength;
    m_SlotMap = other.m_SlotMap;
    m_FrameCallbacks = other.m_FrameCallbacks;
    m_bHasChildren = other.m_bHasChildren;
    m_bBillboard = other.m_bBillboard;
    m_bBillboardMode = other.m_bBillboardMode;
    m_bBillboardBB3 = other.m_bBillboardBB3;
    m_FrameDuration = other.m_FrameDuration;
    m_PreviousAnimationTime = other.m_PreviousAnimationTime;
    m_Events = other.m_Events;
    m_bReversed = other.m_bReversed;
    m_bShowDebugInfo = other.m_bShowDebugInfo;
    *m_Metadata = *other.m_Metadata;
    return *this;
}

Object::~Object()
{
    UnlinkFromNeighbours();
}

void Object::UnlinkFromNeighbours()
{
    // A copy made with operator= lists children it is not the parent of, and
    // its parent does not list it: only links that really lead here are cut.
    if (m_pParent)
    {
        auto& siblings = m_pParent->m_Children;
        if (std::find(siblings.begin(), siblings.end(), this) != siblings.end())
            m_pParent->RemoveChild(this);
    }
    // Only children that still name this node are orphaned; a child already moved under another
    // parent keeps it.
    for (Object* child : m_Children)
        if (child && child->m_pParent == this)
            child->m_pParent = nullptr;
}

void Object::ParseMetadata(const std::string& text)
{
    if (text.empty()) {
        LogPrintf(&g_Log, "SCENE: object \"%s\": metadata is present but empty; ignored\n",
                  LogSafeText(m_Name).c_str());
        return;
    }
    // The parser keeps the last of two equal keys without a word; the author
    // meant one of them, so each repeat is named. One set of keys per open
    // object, innermost last.
    std::vector<std::set<std::string>> openObjects;
    std::vector<std::string> repeated;
    // object_start pushes a fresh key set and object_end pops it, so {"a":{"x":1},"b":{"x":2}}
    // reports nothing, while {"x":1,"x":2} reports "x".
    const nlohmann::json::parser_callback_t noteKeys = [&](int, nlohmann::json::parse_event_t event,
                                                            nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start)
            openObjects.emplace_back();
        else if (event == nlohmann::json::parse_event_t::object_end && !openObjects.empty())
            openObjects.pop_back();
        else if (event == nlohmann::json::parse_event_t::key && !openObjects.empty() && parsed.is_string() &&
                 !openObjects.back().insert(parsed.get<std::string>()).second)
            repeated.push_back(parsed.get<std::string>());
        // Returning true keeps every parsed element; the callback only watches.
        return true;
    };
    // No exceptions: a bad string in one node must not end the scene's load.
    nlohmann::json parsed = nlohmann::json::parse(text, noteKeys, false, false);
    // On failure the metadata stays as it was, null for a new node, and repeats found before the
    // error are not logged.
    if (parsed.is_discarded())
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\": metadata is not valid JSON; ignored\n", LogSafeText(m_Name).c_str());
        return;
    }
    // One line per repeat, so a key given three times logs twice.
    for (const std::string& key : repeated)
        LogPrintf(&g_Log, "SCENE: object \"%s\": metadata repeats the key \"%s\"; the last value is kept\n",
                  LogSafeText(m_Name).c_str(), LogSafeText(key).c_str());
    *m_Metadata = std::move(parsed);
}

//--- Virtual operations ----------------------------------------------------------------------

int Object::GetType() const
{
    return kTypeObject;
}

bool Object::IsGeometry() const
{
    return false;
}

bool Object::IsTransparent() const
{
    return false;
}

void Object::EmptyHook3(void*) {}
void Object::EmptyHook4(void*) {}
void Object::EmptyHook5(void*) {}

void Object::UpdateWorldMatrix(const D3DXMATRIX* parentWorld)
{
    // A frozen node keeps its local and world matrices: no sampling and no billboard turn.
    if (m_bTransformFrozen)
        return;
    SampleMatrixAnimation();
    // Row-vector order: local first, then the parent's world; with no parent the local matrix is
    // the world matrix, as for the root.
    if (parentWorld)
        D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, parentWorld);
    else
        m_WorldMatrix = m_LocalMatrix;
    // Runs last, so the turn starts from the final world matrix.
    if (m_bBillboard && GetBillboardCamera())
        TurnBillboard();
}

void Object::UpdateAnimation() {}

bool Object::IsVisible() const
{
    return true;
}

const D3DXVECTOR3* Object::GetPosition() const
{
    // _41, _42 and _43 are consecutive floats of the fourth row, read as one vector.
    return reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

const D3DXVECTOR3* Object::GetLocalPosition() const
{
    return reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
}

void Object::InvalidateTransform()
{
    m_bTransformFrozen = false;
    // Recursive, so this goes as deep as the subtree, unlike UpdateTransforms.
    for (std::size_t k = 0; k < m_Children.size(); ++k)
        m_Children[k]->InvalidateTransform();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

bool Object::GetShowDebugInfo() const
{
    return m_bShowDebugInfo;
}

D3DXMATRIX Object::GetFirstFrameMatrix() const
{
    if (m_pFrameMatrices && !m_pFrameMatrices->empty())
        return m_pFrameMatrices->front();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

std::vector<D3DXVECTOR3> Object::GetChildLocalPositions() const
{
    std::vector<D3DXVECTOR3> positions;
    positions.reserve(m_Children.size());
    for (const Object* child : m_Children) {
        const D3DXMATRIX& local = child->GetLocalMatrix();
        positions.emplace_back(local._41, local._42, local._43);
    }
    return positions;
}

//--- Hierarchy --------------------------------------------------------------------------------

bool Object::IsAncestorOf(const Object* node) const
{
    // Walks up from node's parent, so a node is not its own ancestor; a null node gives false.
    for (const Object* p = node ? node->m_pParent : nullptr; p; p = p->m_pParent)
        if (p == this)
            return true;
    return false;
}

void Object::AddChild(Object* child)
{
    if (!child)
        return;
    // A cycle would send UpdateTransforms round it for ever.
    if (child == this || child->IsAncestorOf(this))
    {
        LogPrintf(&g_Log, "SCENE: \"%s\" cannot become a child of \"%s\", which lies below it\n",
                  child->m_Name.c_str(), m_Name.c_str());
        return;
    }
    // Detaching first keeps the child under one parent only; re-adding a child to its own parent
    // moves it to the end.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    // UpdateTransforms tests this flag to skip the walk, so it must follow every change to
    // m_Children.
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

void Object::RemoveChild(Object* child)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it != m_Children.end())
        m_Children.erase(it);
    // Recomputed rather than cleared, as other children may remain; a missing child still
    // refreshes the flag.
    m_bHasChildren = !m_Children.empty();
}

void Object::DumpHierarchy(const std::string& indent) const
{
    // Depth first from a list of its own: a deep hierarchy costs heap, not stack.
    std::vector<std::pair<const Object*, std::size_t>> pending{{this, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        LogPrintf(&g_Log, "%s%s%s\n", indent.c_str(), std::string(depth, '\t').c_str(), node->m_Name.c_str());
        // Pushed in reverse so the first child pops first: a root with children A (child A1) and B
        // logs root, A, A1, B.
        for (auto child = node->m_Children.rbegin(); child != node->m_Children.rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
}

std::size_t CollectObjectTree(Object* object, std::vector<Object*>& list)
{
    if (!object)
        return list.size();
    // next starts at the first appended entry, so nodes already in the list are kept but not
    // walked. Each walked node's children go behind it, which gives breadth-first order.
    std::size_t next = list.size();
    list.push_back(object);
    for (; next < list.size(); ++next)
        for (Object* child : list[next]->GetChildren())
            list.push_back(child);
    return list.size();
}

//--- Transforms -------------------------------------------------------------------------------

void Object::SetLocalMatrix(const D3DXMATRIX& matrix)
{
    m_LocalMatrix = matrix;
    // Only a frozen node clears its subtree; an unfrozen node's children keep their own flags.
    if (m_bTransformFrozen)
        InvalidateTransform();
}

void Object::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = position.y;
    m_LocalMatrix._43 = position.z;
    m_bTransformFrozen = false;
}

void Object::ApplyModifiers()
{
    // Debug axes are drawn before the modifiers run.
    if (m_bShowDebugInfo)
        DrawDebugAxes();
    // By index: a modifier or an event may add modifiers or children.
    for (std::size_t k = 0; k < m_Modifiers.size(); ++k)
        m_Modifiers[k]->Apply(this);
    if (!m_PendingModifiers.empty())
    {
        // Pending modifiers first run on the next call, whereas AddModifier during the loop runs
        // in this same pass, because the loop rereads the size.
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
}

void Object::UpdateTransforms()
{
    ApplyModifiers();
    // The starting node's own world matrix is not recomputed here; only its modifiers run.
    if (!m_bHasChildren)
        return;
    // Depth first in child order, each subtree finished before the next
    // sibling, as a recursion would go; an explicit stack keeps a deep
    // hierarchy off the call stack.
    struct Frame
    {
        Object* m_pObject;
        std::size_t m_NextChild;
    };
    // Each frame holds a parent and the index of its next child.
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty())
    {
        Object* parent = stack.back().m_pObject;
        // By index: the children may change while their siblings update.
        const std::size_t k = stack.back().m_NextChild++;
        if (k >= parent->m_Children.size())
        {
            stack.pop_back();
            continue;
        }
        Object* child = parent->m_Children[k];
        // Per child: derived animations step, the world matrix is built from the parent's fresh
        // one, and then the child's modifiers see that new matrix.
        child->UpdateAnimation();
        child->UpdateWorldMatrix(&parent->m_WorldMatrix);
        child->ApplyModifiers();
        if (child->m_bHasChildren)
            stack.push_back({child, 0});
    }
}

float Object::GetDistanceTo(float x, float y, float z) const
{
    float dx = m_WorldMatrix._41 - x;
    float dy = m_WorldMatrix._42 - y;
    float dz = m_WorldMatrix._43 - z;
    return FastSqrt(dx * dx + dy * dy + dz * dz);
}

//--- Modifiers --------------------------------------------------------------------------------

void Object::AddModifier(ObjectModifier* modifier)
{
    // Null is dropped, duplicates are not: a modifier added twice runs twice per pass.
    if (modifier)
        m_Modifiers.push_back(modifier);
}

void Object::AddModifierDeferred(ObjectModifier* modifier)
{
    if (modifier)
        m_PendingModifiers.push_back(modifier);
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    // At most one occurrence leaves each list, so a modifier listed twice in one list keeps its
    // other copy.
    for (auto* list : {&m_Modifiers, &m_PendingModifiers})
    {
        auto it = std::find(list->begin(), list->end(), modifier);
        if (it != list->end())
            list->erase(it);
    }
}
