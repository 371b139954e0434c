// The trackball rotation from the cursor, the small quaternion helpers that
// go with it, and the profiling tick.
#include "Graphics/DXUtil.h"

#include "Platform/CursorPosition.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace DXUtil {

unsigned long long ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
#endif
}

} // namespace DXUtil

D3DXQUATERNION* GetRotationFromCursor(D3DXQUATERNION* out, HWND window, float radius)
{
    D3DXQuaternionIdentity(out);
    POINT cursor{};
    RECT client{};
    if (!Platform::GetCursorPos(&cursor) || !Platform::GetWindowRect(window, &client))
        return out;
    return GetRotationFromClientPoint(out, float(cursor.x - client.left), float(cursor.y - client.top),
                                      float(client.right - client.left), float(client.bottom - client.top), radius);
}

D3DXQUATERNION* GetRotationFromClientPoint(D3DXQUATERNION* out, float px, float py, float width, float height,
                                           float radius)
{
    D3DXQuaternionIdentity(out);
    if (!(width > 0.0f) || !(height > 0.0f) || !(radius > 0.0f) || !std::isfinite(radius))
        return out;

    const float x = 2.0f * px / width - 1.0f;
    const float y = 2.0f * py / height - 1.0f;
    if (x == 0.0f && y == 0.0f)
        return out;

    const float d = std::sqrt(x * x + y * y);
    const float radiusSq = radius * radius;
    const float z = d < radius * 0.7071067811865476f ? std::sqrt(radiusSq - d * d) : radiusSq / (2.0f * d);

    const D3DXVECTOR3 point(x, y, z);
    const D3DXVECTOR3 pole(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &point, &pole);
    const D3DXVECTOR3 chord = point - pole;
    const float t = std::clamp(D3DXVec3Length(&chord) / (2.0f * radius), -1.0f, 1.0f);
    return D3DXQuaternionRotationAxis(out, &axis, 2.0f * std::asin(t));
}

D3DXQUATERNION* QuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

D3DXQUATERNION* QuaternionMultiply(const D3DXQUATERNION* q1, D3DXQUATERNION* out, const D3DXQUATERNION* q2)
{
    const D3DXQUATERNION a = *q1;
    const D3DXQUATERNION b = *q2;
    return D3DXQuaternionMultiply(out, &a, &b);
}

D3DXQUATERNION* QuaternionIdentity(D3DXQUATERNION* q)
{
    *q = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return q;
}
