#include "Engine/Effect.h"

#include "Utils/Log.h"

#include <algorithm>

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_Name(name ? name : ""), m_EffectName(effectName ? effectName : "")
{
    D3DXMatrixIdentity(&m_Matrix);
}

void EffectVariable::SetDWORD(DWORD value)
{
    if (m_Kind == kUndefined)
        m_Kind = kDWORD;
    if (m_Kind == kDWORD)
        m_DWORD = value;
}

void EffectVariable::SetVector(const float* xyzw)
{
    if (m_Kind == kUndefined)
        m_Kind = kVector;
    if (m_Kind == kVector)
        m_Vector = D3DXVECTOR4(xyzw);
}

void EffectVariable::SetMatrix(const D3DMATRIX* matrix)
{
    if (m_Kind == kUndefined)
        m_Kind = kMatrix;
    if (m_Kind == kMatrix)
        static_cast<D3DMATRIX&>(m_Matrix) = *matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* const& texture)
{
    if (m_Kind == kUndefined)
        m_Kind = kTexture;
    if (m_Kind == kTexture)
        m_pTexture = texture;
}

unsigned EffectVariable::ClampArrayCount(unsigned count, const char* what) const
{
    if (count > m_MaxArraySize)
        LogPrintf(&g_Log, "Error: constant %s array too big (%u > %u) [%s: %s]\n", what, count, m_MaxArraySize,
                  m_EffectName.c_str(), m_Name.c_str());
    return std::min(count, m_MaxArraySize);
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX* matrices, unsigned count)
{
    m_MatrixArrayCount = ClampArrayCount(count, "float4x4 matrix");
    m_pMatrixArray = matrices;
    m_Kind = kMatrixArray;
}

unsigned EffectVariable::SetVectorArray(const D3DXVECTOR4* vectors, unsigned count)
{
    m_VectorArrayCount = ClampArrayCount(count, "float4 vector");
    m_pVectorArray = vectors;
    m_Kind = kVectorArray;
    return m_VectorArrayCount;
}

namespace {

// One matrix as four rows: the first behind `head`, the others indented to
// line up under it, the last closed with ")".
void PrintMatrix(const D3DMATRIX& m, const char* head, const char* indent)
{
    for (int row = 0; row < 4; ++row) {
        const char* tail = row == 3 ? ")" : "\n";
        LogPrintf(&g_Log, "%s%f, %f, %f, %f%s", row == 0 ? head : indent, double(m.m[row][0]), double(m.m[row][1]),
                  double(m.m[row][2]), double(m.m[row][3]), tail);
    }
}

} // namespace

void EffectVariable::Print() const
{
    switch (m_Kind) {
    case kUndefined:
        LogPrintf(&g_Log, "TVUndefined:?;");
        return;
    case kDWORD:
        LogPrintf(&g_Log, "TVDWORD:%i", static_cast<int>(m_DWORD));
        return;
    case kVector:
        LogPrintf(&g_Log, "TVVector:(%f, %f, %f, %f)", double(m_Vector.x), double(m_Vector.y), double(m_Vector.z),
                  double(m_Vector.w));
        return;
    case kMatrix:
        PrintMatrix(m_Matrix, "TVMatrix:(", "          ");
        return;
    case kTexture:
        LogPrintf(&g_Log, "TVTexture:(-----)");
        return;
    case kMatrixArray:
        for (unsigned i = 0; i < m_MatrixArrayCount && m_pMatrixArray; ++i) {
            const std::string head = "TVMatrixArray[" + std::to_string(i) + "]:(";
            PrintMatrix(m_pMatrixArray[i], head.c_str(), "                  ");
        }
        return;
    case kVectorArray:
        for (unsigned i = 0; i < m_VectorArrayCount && m_pVectorArray; ++i) {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogPrintf(&g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), double(v.x), double(v.y),
                      double(v.z), double(v.w));
        }
        return;
    }
    LogPrintf(&g_Log, "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
}
