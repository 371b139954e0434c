#include "Engine/Effect.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace effect_variable_test {

using namespace TestSupport;

namespace {

const float kVector[4] = {1.0f, 2.0f, 3.0f, 4.0f};

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

std::string Printed(const EffectVariable& variable)
{
    LogCapture log;
    variable.Print();
    return log.Text();
}

} // namespace

TEST(EffectVariable, NewVariableIsUndefinedAndReadsTheIdentity)
{
    EffectVariable variable("Diffuse", "Water");
    EXPECT_EQ(variable.GetKind(), EffectVariable::kUndefined);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&variable.GetMatrix()));
    EXPECT_EQ(variable.GetDWORD(), 0u);
    EXPECT_EQ(variable.GetTexture(), nullptr);
    EXPECT_EQ(Printed(variable), "TVUndefined:?;");
}

TEST(EffectVariable, TheFirstSingleValueFixesTheKind)
{
    using Setter = std::function<void(EffectVariable&)>;
    IDirect3DBaseTexture9* const texture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);
    const D3DXMATRIX matrix = Translation(1, 2, 3);
    struct Kind
    {
        EffectVariable::Kind kind;
        Setter set;
    };
    const Kind kinds[] = {
        {EffectVariable::kDWORD, [](EffectVariable& v) { v.SetDWORD(3); }},
        {EffectVariable::kVector, [](EffectVariable& v) { v.SetVector(kVector); }},
        {EffectVariable::kMatrix, [&](EffectVariable& v) { v.SetMatrix(&matrix); }},
        {EffectVariable::kTexture, [&](EffectVariable& v) { v.SetTexture(texture); }},
    };
    // Every pair: the second setter of another kind changes nothing.
    for (const Kind& first : kinds) {
        for (const Kind& second : kinds) {
            SCOPED_TRACE(std::to_string(first.kind) + " then " + std::to_string(second.kind));
            EffectVariable variable("V", "E");
            first.set(variable);
            EffectVariable before = variable;
            LogCapture log;
            second.set(variable);
            EXPECT_EQ(variable.GetKind(), first.kind);
            EXPECT_EQ(log.Text(), "");
            if (first.kind != second.kind) {
                EXPECT_EQ(variable.GetDWORD(), before.GetDWORD());
                EXPECT_EQ(variable.GetVector(), before.GetVector());
                EXPECT_EQ(variable.GetMatrix(), before.GetMatrix());
                EXPECT_EQ(variable.GetTexture(), before.GetTexture());
            }
        }
    }
    EffectVariable dword("V", "E");
    dword.SetDWORD(3);
    dword.SetDWORD(7);
    EXPECT_EQ(dword.GetDWORD(), 7u);
}

TEST(EffectVariable, ArraysTakeTheirKindAndAreCutToTheMaximum)
{
    D3DXMATRIX matrices[10];
    D3DXVECTOR4 vectors[10];
    struct Case
    {
        const char* what;
        unsigned count;
        unsigned maximum;
        bool vectorsToo;
        unsigned kept;
        const char* message;
    };
    const Case cases[] = {
        {"matrices within", 8, 8, false, 8, ""},
        {"matrices over", 10, 8, false, 8, "Error: constant float4x4 matrix array too big (10 > 8) [Sea: Bones]\n"},
        {"matrices, maximum 0", 1, 0, false, 0,
         "Error: constant float4x4 matrix array too big (1 > 0) [Sea: Bones]\n"},
        {"vectors over", 10, 4, true, 4, "Error: constant float4 vector array too big (10 > 4) [Sea: Bones]\n"},
        {"vectors, none", 0, 0, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectVariable variable("Bones", "Sea");
        variable.SetDWORD(5);  // arrays do not follow the set-once rule
        variable.SetArraySize(c.maximum);
        LogCapture log;
        if (c.vectorsToo) {
            EXPECT_EQ(variable.SetVectorArray(vectors, c.count), c.kept);
            EXPECT_EQ(variable.GetKind(), EffectVariable::kVectorArray);
            EXPECT_EQ(variable.GetVectorArrayCount(), c.kept);
        } else {
            variable.SetMatrixArray(matrices, c.count);
            EXPECT_EQ(variable.GetKind(), EffectVariable::kMatrixArray);
            EXPECT_EQ(variable.GetMatrixArrayCount(), c.kept);
        }
        EXPECT_EQ(log.Text(), c.message);
    }
}

TEST(EffectVariable, PrintoutsByKind)
{
    D3DXMATRIX matrices[2] = {Translation(1, 2, 3), Translation(4, 5, 6)};
    D3DXVECTOR4 vectors[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const D3DXMATRIX single = Translation(7, 8, 9);

    EffectVariable dword("A", "E");
    dword.SetDWORD(0xFFFFFFFF);
    EXPECT_EQ(Printed(dword), "TVDWORD:-1");
    EffectVariable vector("A", "E");
    vector.SetVector(kVector);
    EXPECT_EQ(Printed(vector), "TVVector:(1.000000, 2.000000, 3.000000, 4.000000)");
    EffectVariable matrix("A", "E");
    matrix.SetMatrix(&single);
    EXPECT_EQ(Printed(matrix), "TVMatrix:(1.000000, 0.000000, 0.000000, 0.000000\n"
                               "          0.000000, 1.000000, 0.000000, 0.000000\n"
                               "          0.000000, 0.000000, 1.000000, 0.000000\n"
                               "          7.000000, 8.000000, 9.000000, 1.000000)");
    EffectVariable texture("A", "E");
    texture.SetTexture(nullptr);
    EXPECT_EQ(Printed(texture), "TVTexture:(-----)");

    EffectVariable array("A", "E");
    array.SetArraySize(2);
    array.SetMatrixArray(matrices, 2);
    const std::string printed = Printed(array);
    EXPECT_EQ(printed.find("TVMatrixArray[0]:(1.000000"), 0u);
    EXPECT_NE(printed.find("3.000000, 1.000000)TVMatrixArray[1]:(1.000000"), std::string::npos);
    EXPECT_NE(printed.find("\n                  4.000000, 5.000000, 6.000000, 1.000000)"), std::string::npos);

    // A matrix array later given vectors prints only its vectors; none prints nothing.
    array.SetVectorArray(vectors, 2);
    EXPECT_EQ(Printed(array), "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
                              "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)");
    array.SetVectorArray(vectors, 0);
    EXPECT_EQ(Printed(array), "");
}

TEST(EffectVariable, AssignmentCopiesEverythingAndSharesArrayData)
{
    D3DXVECTOR4 vectors[3] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    EffectVariable source("Lights", "Town");
    source.SetArraySize(3);
    source.SetVectorArray(vectors, 3);
    EffectVariable copy("Other", "");
    copy = source;
    EXPECT_EQ(copy.GetName(), "Lights");
    EXPECT_EQ(copy.GetEffectName(), "Town");
    EXPECT_EQ(copy.GetKind(), EffectVariable::kVectorArray);
    EXPECT_EQ(copy.GetMaxArraySize(), 3u);
    vectors[2].x = 9;
    EXPECT_EQ(copy.GetVectorArray()[2].x, 9.0f);
}

} // namespace effect_variable_test
