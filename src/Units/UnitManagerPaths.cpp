// UnitManager: the named custom paths built from points the scripts feed in.
#include "Units/UnitManager.h"

#include "Graphics/DebugInfo.h"
#include "Units/NetSurface.h"
#include "Units/Path.h"
#include "Units/RegularNet.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

// Only reorders the points waiting for the next build; the built path then runs the other way, and
// for PointsSurface the legs are routed in the reversed order.
void UnitManager::ReversePathPoints()
{
    std::reverse(m_PendingPoints.begin(), m_PendingPoints.end());
}

// An unknown name is ignored without a log entry.
void UnitManager::SetPathLoop(const std::string& name, bool loop)
{
    if (CPath* path = GetCustomPath(name))
        path->SetLoop(loop);
}

// Yields nullptr for an unknown name. The map owns each stored path; in this code they are deleted
// by DeleteCustomPaths or, after a failed build, by StoreBuiltPath.
CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    auto it = m_CustomPaths.find(name);
    return it != m_CustomPaths.end() ? it->second : nullptr;
}

// A missing name is logged and gives 0, which a caller cannot tell apart from a path of zero
// length.
float UnitManager::FindCustomPathLength(const std::string& name) const
{
    CPath* path = GetCustomPath(name);
    if (!path) {
        LogPrintf(&g_Log, "Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
        return 0.0f;
    }
    return path->GetLength();
}

// Every stored path is deleted before the map is cleared, so no name keeps a pointer to freed
// memory.
void UnitManager::DeleteCustomPaths()
{
    for (auto& [name, path] : m_CustomPaths)
        delete path;
    m_CustomPaths.clear();
}

// Null entries are skipped; each path draws itself into the shared debug instance.
void UnitManager::DrawCustomPaths()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    for (auto& [name, path] : m_CustomPaths)
        if (path)
            path->DebugDraw(debug);
}

void UnitManager::DrawDebugInfo()
{
    if (m_bOutputDebugInfo)
        DrawCustomPaths();
}

// Checks run in this order: an empty name or a name already in use throws the pending points away,
// while an empty point list simply returns. A known type then builds with replace false; an
// unknown type is logged and leaves the pending points for a later call.
void UnitManager::BuildCustomPathByType(const std::string& name, const std::string& type)
{
    if (name.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is "
                          "empty string.\n");
        m_PendingPoints.clear();
        return;
    }
    // A taken name is never overwritten here; RebuildCustomPathByType is the route to replace a
    // path.
    if (m_CustomPaths.count(name)) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s "
                          "already exist.\n",
                  name.c_str());
        m_PendingPoints.clear();
        return;
    }
    if (m_PendingPoints.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, no added path "
                          "points.\n");
        return;
    }
    if (type == "Points")
        BuildCustomPathPoints(name, false);
    else if (type == "Polyline")
        BuildCustomPathPolyline(name, false);
    else if (type == "PointsSurface")
        BuildCustomPathPointsSurface(name, false);
    else if (type == "FilletRect")
        BuildCustomPathFilletRect(name, false);
    else
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
}

// Same as BuildCustomPathByType but without the duplicate check, and each builder is told to
// replace, so an existing path under the name is rebuilt in place.
void UnitManager::RebuildCustomPathByType(const std::string& name, const std::string& type)
{
    if (name.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, path name is "
                          "empty string.\n");
        m_PendingPoints.clear();
        return;
    }
    if (m_PendingPoints.empty()) {
        LogPrintf(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path "
                          "points.\n");
        return;
    }
    if (type == "Points")
        BuildCustomPathPoints(name, true);
    else if (type == "Polyline")
        BuildCustomPathPolyline(name, true);
    else if (type == "PointsSurface")
        BuildCustomPathPointsSurface(name, true);
    else if (type == "FilletRect")
        BuildCustomPathFilletRect(name, true);
    else
        LogPrintf(&g_Log,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
}

// With replace, an existing path is taken out of the map and reused; otherwise, or when the name
// is new, a fresh CPath is allocated. Because the entry is removed first and StoreBuiltPath
// deletes the object when the build then fails, a failed rebuild leaves the name with no path.
CPath* UnitManager::TakePathForBuild(const std::string& name, bool replace)
{
    CPath* path = nullptr;
    if (replace) {
        auto it = m_CustomPaths.find(name);
        if (it != m_CustomPaths.end()) {
            path = it->second;
            m_CustomPaths.erase(it);
        }
    }
    if (!path)
        path = new CPath();
    // Set on every call so a reused path also picks up the manager's current surface.
    path->SetSurface(m_pSurface);
    return path;
}

// Takes ownership of path: on failure it logs the given message and deletes the object, on success
// it stores it under name. Returns ok.
bool UnitManager::StoreBuiltPath(const std::string& name, CPath* path, bool ok, const char* failure)
{
    if (!ok) {
        LogPrintf(&g_Log, "%s", failure);
        delete path;
        return false;
    }
    m_CustomPaths[name] = path;
    return true;
}

bool UnitManager::BuildCustomPathPoints(const std::string& name, bool replace)
{
    CPath* path = TakePathForBuild(name, replace);
    // The pending points are cleared whether or not the build succeeds, so each set of points
    // feeds exactly one build attempt.
    const bool ok = path->BuildCustomPath(m_PendingPoints);
    m_PendingPoints.clear();
    return StoreBuiltPath(name, path, ok, "Error at function UnitManager::BuildCustomPathPoints failed to build new "
                                          "path.\n");
}

bool UnitManager::BuildCustomPathPolyline(const std::string& name, bool replace)
{
    CPath* path = TakePathForBuild(name, replace);
    const bool ok = path->BuildCustomPathPolyline(m_PendingPoints);
    m_PendingPoints.clear();
    return StoreBuiltPath(name, path, ok, "Error at function UnitManager::BuildCustomPathPolyline failed to build "
                                          "new path.\n");
}

bool UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool replace)
{
    // Fewer than two points return early and, unlike the failures below, keep the pending points.
    if (m_PendingPoints.size() < 2) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return false;
    }
    std::vector<D3DXVECTOR3> collected;
    // A missing surface counts as failure from the start, so the loop body never runs on a null
    // surface.
    bool failed = !m_pSurface;
    // Each pass routes one leg between consecutive points: three points give legs 0 to 1 and 1 to
    // 2.
    for (std::size_t k = 0; !failed && k + 1 < m_PendingPoints.size(); ++k) {
        const D3DXVECTOR3& from = m_PendingPoints[k];
        const D3DXVECTOR3& to = m_PendingPoints[k + 1];
        NetNode* destination = m_pSurface->GetNodeAt(to.x, to.y);
        // A point with no node under it skips just that leg, with a warning; the build goes on.
        if (!destination) {
            LogPrintf(&g_Log,
                      "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        // The leg starts from the node nearest the previous point in the direction of the
        // destination node; no such node, or no route over the net, fails the whole build.
        NetNode* start = m_pSurface->GetNet().NearestNodeToward(from, destination);
        if (!start) {
            failed = true;
            break;
        }
        std::vector<NetNode*> leg;
        // When both ends map to one node, FindPath is not called and the leg is that single node.
        if (start == destination)
            leg.push_back(start);
        else if (!m_pSurface->GetNet().FindPath(start, destination, leg, true)) {
            failed = true;
            break;
        }
        for (NetNode* node : leg)
            collected.push_back(node->GetPosition());
    }
    if (failed) {
        LogPrintf(&g_Log,
                  "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
        m_PendingPoints.clear();
        return false;
    }
    // When the first and last pending points are equal, the first routed position is appended so
    // the path closes, unless the routed positions already begin and end on the same spot.
    if (m_PendingPoints.front() == m_PendingPoints.back() && !collected.empty() &&
        collected.front() != collected.back())
        collected.push_back(collected.front());
    m_PendingPoints.clear();
    // The path is taken only after routing succeeded, so a routing failure never touches an
    // existing path of that name.
    CPath* path = TakePathForBuild(name, replace);
    const bool ok = path->BuildCustomPath(collected);
    return StoreBuiltPath(name, path, ok, "Error at function UnitManager::BuildCustomPathPointsSurface failed to "
                                          "build new path.\n");
}

// Reads three pending points: the first two are the ends of the straight middle, the third carries
// the corner radius in x and the point count in y, truncated and raised to at least 5. It then
// writes a closed loop with rounded ends back into the pending points and builds it as a Points
// path.
bool UnitManager::BuildCustomPathFilletRect(const std::string& name, bool replace)
{
    // Fewer than three points keep the pending points; any after the third are ignored and
    // discarded by the clear below.
    if (m_PendingPoints.size() < 3) {
        LogPrintf(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                          "points for fillet rect path must be 3.\n");
        return false;
    }
    const D3DXVECTOR3 p0 = m_PendingPoints[0];
    const D3DXVECTOR3 p1 = m_PendingPoints[1];
    const float r = m_PendingPoints[2].x;
    // The floor of 5 keeps h at 2 or more, so s below never divides by zero.
    const int n = std::max(5, static_cast<int>(m_PendingPoints[2].y));
    m_PendingPoints.clear();

    const D3DXVECTOR3 d = p1 - p0;
    const float length = D3DXVec3Length(&d);
    D3DXVECTOR3 u = d;
    // Coincident ends give no direction; the loop then lies along +x.
    if (length > 0.0f)
        D3DXVec3Normalize(&u, &u);
    else
        u = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    // u turned a quarter turn in the xy plane, e.g. u (1,0,0) gives p (0,-1,0); the loop's long
    // sides lie r away along plus and minus p.
    const D3DXVECTOR3 p(u.y, -u.x, 0.0f);
    const D3DXVECTOR3 m = (p0 + p1) * 0.5f;
    // Example: p0 (0,0,0), p1 (10,0,0), r 2, n 6 give h 3, s 5/3 and step pi/8; the loop runs from
    // (5,2) to (10,2), around p1 through (12,0) to (10,-2), back along y -2 to (0,-2), around p0
    // through (-2,0) to (0,2), and on to (3.33,2) before closing at (5,2).
    const int h = n / 2;
    const float s = length / 2.0f / static_cast<float>(h);
    const float step = 3.1415927f / static_cast<float>(n + 2);
    // Angle of v in the xy plane measured from +x, built from asin and mirrored for negative x; a
    // vector with no xy length gives 0.
    auto heading = [](const D3DXVECTOR3& v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y);
        const float a = len > 0.0f ? std::asin(v.y / len) : 0.0f;
        return v.x < 0.0f ? 3.1415927f - a : a;
    };

    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i <= h; ++i)
        points.push_back(m - p * r + u * (s * static_cast<float>(i)));
    const float a0 = heading(-p);
    // The first arc takes n+1 steps of pi/(n+2), stopping one step short of the half turn; the
    // first point of the next straight side fills that last step.
    for (int i = 1; i <= n + 1; ++i) {
        const float a = a0 - static_cast<float>(i) * step;
        points.emplace_back(p1.x + r * std::cos(a), p1.y + r * std::sin(a), p1.z);
    }
    // j 0 gives p1 + p*r and j n gives p0 + p*r, so this side spans the full length in n equal
    // pieces.
    for (int j = 0; j <= n; ++j)
        points.push_back(m + p * r + u * (length / 2.0f) - u * (length / static_cast<float>(n) * static_cast<float>(j)));
    const float a1 = heading(p);
    // This arc takes n+2 steps, a full half turn, ending on p0 - p*r, level with where the first
    // side began.
    for (int i = 1; i <= n + 2; ++i) {
        const float a = a1 - static_cast<float>(i) * step;
        points.emplace_back(p0.x + r * std::cos(a), p0.y + r * std::sin(a), p0.z);
    }
    // Stops before m, since points.front() already holds it and is appended next to close the
    // loop.
    for (int i = 1; i <= h - 1; ++i)
        points.push_back(p0 - p * r + u * (s * static_cast<float>(i)));
    points.push_back(points.front());
    // The generated loop goes through the pending points, which BuildCustomPathPoints consumes and
    // clears.
    m_PendingPoints = points;
    return BuildCustomPathPoints(name, replace);
}
