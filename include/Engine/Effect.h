// The effect core: the objects through which every material and special
// effect draws.
//
// - EffectVariable: one named, typed value (a state DWORD, a float4, a 4x4
//   matrix, a texture, or an array of matrices or vectors for shader
//   constants) that passes read when they are applied.
// - Pass: one state block: render, texture-stage and sampler states,
//   textures, transforms, shader variants and shader constants, each bound to
//   a variable. Apply sends it to the device through the state cache.
// - Technique: an ordered list of passes and the table of the named variables
//   they share. A copy owns new variables of its own, so every user sets its
//   values by name without touching the original.
// - Effect: one compiled effect file: name, texture conditions, techniques in
//   order of preference and, for a meta effect, the Lua-expanded source.
//
// Ownership: variables and effects are held by shared ownership; shaders and
// vertex declarations by the device's reference counts (each shader variant
// of a pass holds one reference); textures and array data that variables
// point to are borrowed and kept alive by whoever sets them.
//
// Bad content never crashes: out-of-range technique, pass and stage indices
// are logged and ignored (GetTechnique then answers an empty technique).
//
// Thread: everything here is built and used on the render thread; no locks.
//
// [SECTION] EffectVariable
// [SECTION] Pass
// [SECTION] Technique
// [SECTION] Effect and meta effects
#pragma once

#include "Engine/LuaMetaText.h"
#include "Platform/ComRef.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Fnv1a.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TuningControl;

//-----------------------------------------------------------------------------
// [SECTION] EffectVariable
//-----------------------------------------------------------------------------

class EffectVariable
{
public:
    enum Kind : DWORD
    {
        kUndefined = 0,
        kDWORD = 1,
        kVector = 2,
        kMatrix = 3,
        kTexture = 4,
        kMatrixArray = 5,
        kVectorArray = 6,
        // The same kinds by the names effect debugging output prints.
        TVUndefined = kUndefined,
        TVDWORD = kDWORD,
        TVVector = kVector,
        TVMatrix = kMatrix,
        TVTexture = kTexture,
        TVMatrixArray = kMatrixArray,
        TVVectorArray = kVectorArray,
    };

    // DWORD 0, vector (0, 0, 0, 0), identity matrix, no texture, Undefined,
    // no arrays, maximum array size 0. Null names count as empty.
    EffectVariable(const char* name, const char* effectName);

    Kind GetKind() const { return m_Kind; }

    // Single values follow the set-once rule: the value is stored when the
    // kind is Undefined (which then becomes the setter's kind) or already the
    // setter's kind; with any other kind nothing happens and nothing is said.
    void SetDWORD(DWORD value);
    void SetVector(const float* xyzw);           // four floats
    void SetMatrix(const D3DMATRIX* matrix);     // sixteen floats, row by row
    void SetTexture(IDirect3DBaseTexture9* const& texture);  // borrowed, no reference added

    // Arrays set their kind whatever it was. A count above the maximum array
    // size logs "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n"
    // (resp. "float4 vector") with count, maximum, effect name and name, and
    // is cut to the maximum. The data are borrowed. SetVectorArray answers
    // the count kept.
    void SetMatrixArray(const D3DXMATRIX* matrices, unsigned count);
    unsigned SetVectorArray(const D3DXVECTOR4* vectors, unsigned count);
    unsigned GetMaxArraySize() const { return m_MaxArraySize; }
    // Set by the effect compiler from a shader constant's declared size.
    void SetArraySize(unsigned size) { m_MaxArraySize = size; }

    // Copies every field, names and array pointers included (the array data
    // are then shared): the default member-wise assignment.
    EffectVariable& operator=(const EffectVariable&) = default;
    EffectVariable(const EffectVariable&) = default;

    std::string GetName() const { return m_Name; }
    const std::string& GetNameRef() const { return m_Name; }
    void SetEffectName(const char* effectName) { m_EffectName = effectName ? effectName : ""; }
    const std::string& GetEffectName() const { return m_EffectName; }

    // What a pass reads.
    const DWORD& GetDWORD() const { return m_DWORD; }
    const D3DXVECTOR4& GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    unsigned GetMatrixArrayCount() const { return m_MatrixArrayCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    unsigned GetVectorArrayCount() const { return m_VectorArrayCount; }

    // Writes the value to the log without a final line break: "TVUndefined:?;",
    // "TVDWORD:%i", "TVVector:(%f, %f, %f, %f)", "TVMatrix:(...)" over four
    // lines, "TVTexture:(-----)", one "TVMatrixArray[%i]:(...)" block per
    // matrix, one "TVVectorArray[%i]:(...)" per vector.
    void Print() const;

private:
    // The count cut to the maximum array size, with the "too big" message.
    unsigned ClampArrayCount(unsigned count, const char* what) const;

    DWORD m_DWORD = 0;
    D3DXVECTOR4 m_Vector{0.0f, 0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    Kind m_Kind = kUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    unsigned m_MatrixArrayCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    unsigned m_VectorArrayCount = 0;
    unsigned m_MaxArraySize = 0;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// One entry of a technique's variable table: the shared variable and the
// tuned-value names bound to its x, y, z and w (empty when unbound).
struct VariableEntry
{
    EffectVariablePtr m_pVariable;
    std::array<std::string, 4> m_ParamNames;
};

// Both technique tables hash names with FNV-1a; iteration follows the map.
using VariableTable = std::unordered_map<std::string, VariableEntry, Fnv1aHash>;
using VariableUseIndex = std::unordered_map<std::string, std::set<int>, Fnv1aHash>;

//-----------------------------------------------------------------------------
// [SECTION] Pass
//-----------------------------------------------------------------------------

class Pass
{
public:
    // Texture stages and samplers a pass may name.
    static constexpr int kStageCount = 8;

    // Shader-constant kinds (the effect text's "Type" words).
    enum ConstantKind : int
    {
        kFloat4 = 0,          // 1 register from the vector
        kMatrix = 1,          // 4 registers from the matrix
        kMatrixArray = 2,     // 4 per matrix of the matrix array
        kMatrixArray4x3 = 3,  // 1 per vector of the vector array
        kFloat4Array = 4,     // 1 per vector of the vector array
    };

    // Vertex components fed by the pass's vertex declaration (bits).
    enum Component : unsigned
    {
        kPosition = 1u << 0,
        kNormal = 1u << 1,
        kTexCoord = 1u << 2,
        kTangent = 1u << 3,
        kBinormal = 1u << 4,
    };

    struct StageStateRecord
    {
        int m_Stage = 0;
        DWORD m_Type = 0;
        EffectVariablePtr m_pVariable;
    };
    struct RenderStateRecord
    {
        DWORD m_State = 0;
        EffectVariablePtr m_pVariable;
    };
    struct TextureRecord
    {
        int m_Stage = 0;
        EffectVariablePtr m_pVariable;
    };
    struct TransformRecord
    {
        DWORD m_Transform = 0;
        EffectVariablePtr m_pVariable;
    };
    struct PixelShaderVariant
    {
        int m_MatchValue = 0;
        EffectVariablePtr m_pMatchVariable;  // null: always matches
        CComRef<IDirect3DPixelShader9> m_pShader;
    };
    struct VertexShaderVariant
    {
        int m_MatchValue = 0;
        EffectVariablePtr m_pMatchVariable;
        CComRef<IDirect3DVertexShader9> m_pShader;
        CComRef<IDirect3DVertexDeclaration9> m_pDeclaration;
    };
    struct ConstantRecord
    {
        int m_FirstRegister = 0;
        int m_Kind = kFloat4;
        EffectVariablePtr m_pVariable;
        int m_ArraySize = 0;  // as declared; Apply sends the variable's counts
    };

    //--- Building, in effect-text order ---------------------------------------
    // With a variable the record shares it and the literal is ignored; without
    // one the record gets a local variable of its own ("LocalRenderState",
    // "LocalTextureStageState", "LocalSamplerState" holding the literal;
    // "LocalTexture" with no texture; "LocalTransformationVariable" left
    // Undefined, so it applies the identity). A stage or sampler outside
    // 0..7, or a negative first register, is logged and the record dropped.

    void AddRenderState(DWORD state, DWORD literal, const EffectVariablePtr& variable);
    void AddTextureStageState(int stage, DWORD type, DWORD literal, const EffectVariablePtr& variable);
    void AddSamplerState(int sampler, DWORD type, DWORD literal, const EffectVariablePtr& variable);
    void AddTexture(int stage, const EffectVariablePtr& variable);
    void AddTransform(DWORD transform, const EffectVariablePtr& variable);
    // The variable form shares the variable; the literal form copies the whole
    // source variable (names included) into a local one, array size 0.
    void AddPixelShaderConstant(int firstRegister, int kind, int arraySize, const EffectVariablePtr& variable);
    void AddPixelShaderConstant(int firstRegister, int kind, const EffectVariable& source);
    void AddVertexShaderConstant(int firstRegister, int kind, int arraySize, const EffectVariablePtr& variable);
    void AddVertexShaderConstant(int firstRegister, int kind, const EffectVariable& source);
    // The variant takes a reference of its own on the shader and the
    // declaration; the caller keeps (and releases) its own.
    void AddPixelShaderVariant(IDirect3DPixelShader9* shader, int matchValue, const EffectVariablePtr& matchVariable);
    void AddVertexShaderVariant(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                                int matchValue, const EffectVariablePtr& matchVariable);
    // Sets the component bit of every name ("Position", "Normal", "TexCoord",
    // "Tangent", "Binormal", exact case). Any other name counts as Position
    // and is logged. Bits already set stay.
    void SetVertexComponents(const std::vector<std::string>& semantics);
    // The effect compiler's name for the same.
    void SetVertexInputs(const std::vector<std::string>& semantics) { SetVertexComponents(semantics); }

    //--- Use --------------------------------------------------------------------

    // Sends the pass to the device, through the process-wide state cache for
    // render, texture-stage and sampler states (unchanged values cost no
    // device call); textures, transforms, shaders and constants are sent every
    // time. Closes the stage after the highest one used (below 7). Chooses
    // the first shader variant whose match variable is absent or holds its
    // match value; with none, the pixel and the vertex shader are unbound and
    // the constants of that kind are not sent. Reports nothing; without a
    // device it does nothing.
    void Apply() const;
    bool NeedsTangents() const { return (m_Components & kTangent) != 0; }
    unsigned GetVertexComponents() const { return m_Components; }
    // Every record (and match variable) whose variable's name has an entry in
    // the table takes the entry's variable; the others keep theirs.
    void RebindVariables(const VariableTable& table);
    // Empties every list (releasing variables, shaders, declarations) and the
    // component bits.
    void Clear();

    const std::vector<StageStateRecord>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<StageStateRecord>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<RenderStateRecord>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TextureRecord>& GetTextures() const { return m_Textures; }
    const std::vector<TransformRecord>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderVariant>& GetPixelShaderVariants() const { return m_PixelShaders; }
    const std::vector<VertexShaderVariant>& GetVertexShaderVariants() const { return m_VertexShaders; }
    const std::vector<ConstantRecord>& GetPixelShaderConstants() const { return m_PixelConstants; }
    const std::vector<ConstantRecord>& GetVertexShaderConstants() const { return m_VertexConstants; }

private:
    std::vector<StageStateRecord> m_TextureStageStates;
    std::vector<StageStateRecord> m_SamplerStates;
    std::vector<RenderStateRecord> m_RenderStates;
    std::vector<TextureRecord> m_Textures;
    std::vector<TransformRecord> m_Transforms;
    std::vector<PixelShaderVariant> m_PixelShaders;
    std::vector<VertexShaderVariant> m_VertexShaders;
    std::vector<ConstantRecord> m_PixelConstants;
    std::vector<ConstantRecord> m_VertexConstants;
    unsigned m_Components = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Technique
//-----------------------------------------------------------------------------

class Technique;

// What binding a material's parameters to tuned values needs of the material
// (the scene's Material implements it).
class IEffectMaterial
{
public:
    virtual bool IsSetupPending() const = 0;
    // Chooses the material's effect and technique; clears the pending flag.
    virtual void Setup() = 0;
    // The material's current technique, or null while it has none.
    virtual Technique* GetCurrentTechnique() = 0;

protected:
    ~IEffectMaterial() = default;
};

class Technique
{
public:
    using PreApplyCallback = std::function<void(Technique&)>;

    // No passes, empty tables and names, no callback, a fresh id.
    Technique();
    // A deep copy (see operator=) with a fresh id; tuned-value bindings stay
    // with the source.
    Technique(const Technique& other);
    // Moves keep the id, the variables and the tuned-value bindings.
    Technique(Technique&& other) noexcept;
    // Removes the tuned-value callbacks bound to this technique.
    ~Technique();

    // Deep copy: the passes are copied and re-bound to new variables of the
    // copy's own (each a whole copy of the source's, values included), so
    // setting a value on the copy never reaches the source; local variables
    // of literal records, shaders, declarations, textures and array data stay
    // shared. Name, effect name, callback and use index are copied; the copy
    // takes a fresh id. The target's tuned-value bindings stay as they were.
    Technique& operator=(const Technique& other);
    Technique& operator=(Technique&& other) noexcept;

    int GetId() const { return m_Id; }
    // Empties name, passes and both tables; fresh id. Effect name, callback
    // and tuned-value bindings stay.
    void Clear();
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    // Stores the name and gives it to every variable of the table.
    void SetOwnerEffectName(const char* name);
    void SetEffectName(const std::string& name) { SetOwnerEffectName(name.c_str()); }  // the compiler's name
    const std::string& GetOwnerEffectName() const { return m_EffectName; }

    // For every record that names a variable: enters the name with a new
    // variable and the four parameter names when absent (an existing entry
    // stays as it is), and records the pass index in the use index.
    void AddVariableReference(const std::string& name, int passIndex, const std::string& x = std::string(),
                              const std::string& y = std::string(), const std::string& z = std::string(),
                              const std::string& w = std::string());
    // The effect compiler's name for the same.
    void DeclareVariable(const std::string& name, int passIndex, const std::string& x, const std::string& y,
                         const std::string& z, const std::string& w)
    {
        AddVariableReference(name, passIndex, x, y, z, w);
    }
    // The entry's variable, entering a new one (empty parameter names) when absent.
    EffectVariablePtr GetVariable(const std::string& name);
    // The entry's variable, or null; creates nothing.
    EffectVariablePtr FindVariable(const std::string& name) const;
    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;
    const VariableTable& GetVariables() const { return m_Variables; }

    // Setters by name: a name the table lacks logs
    // "Error: Can't find variable \"%s\" in effect \"%s\"\n" and changes
    // nothing; otherwise the variable's own rule applies.
    void SetDWORD(const std::string& name, DWORD value);
    void SetVector(const std::string& name, const float* xyzw);
    void SetMatrix(const std::string& name, const D3DMATRIX* matrix);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetMatrixArray(const std::string& name, const D3DXMATRIX* matrices, unsigned count);
    void SetVectorArray(const std::string& name, const D3DXVECTOR4* vectors, unsigned count);

    // Appends a copy of the pass (the compiler's working pass).
    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    // Calls the pre-apply callback, then applies the pass when the index is
    // in range; any other index applies nothing.
    void ApplyPass(int index);
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    // The pass at the index; index must be below GetPassCount.
    const Pass& GetPass(int index) const { return m_Passes[static_cast<std::size_t>(index)]; }
    bool NeedsTangents() const;
    void SetPreApplyCallback(PreApplyCallback callback) { m_PreApplyCallback = std::move(callback); }
    const PreApplyCallback& GetPreApplyCallback() const { return m_PreApplyCallback; }

    // Logs the variable table: "Variables========================= \n", then
    // ">>> name >>>", the variable's printout and "\n" per entry, then
    // "================================== \n".
    void DumpVariables() const;

    // Binds every non-empty parameter name of the table (prefix + name) to a
    // callback of the tuned-value tree that calls OnTechniqueParameterTuned on
    // this technique; the tree calls it at once with the stored value. A
    // second binding replaces the first. The callbacks are removed from the
    // tree when this technique is destroyed, so the tree must outlive it.
    void BindParametersToTuning(TuningControl& tuning, const std::string& prefix);
    // Removes every tuned-value callback bound to this technique.
    void UnbindTuning();

private:
    friend void BindMaterialParametersToTuning(Technique& technique, IEffectMaterial& material, TuningControl& tuning,
                                               const std::string& prefix);
    using TunedCallback = std::function<void(Technique&, const std::string& name, int component, float value)>;
    void BindTuning(TuningControl& tuning, const std::string& prefix, TunedCallback callback);
    EffectVariablePtr* FindForSetter(const std::string& name);

    int m_Id;
    std::vector<Pass> m_Passes;
    VariableTable m_Variables;
    VariableUseIndex m_UseIndex;
    std::string m_Name;
    std::string m_EffectName;
    PreApplyCallback m_PreApplyCallback;

    // The tuned-value callbacks registered for this object (not copied).
    TuningControl* m_pTuning = nullptr;
    std::vector<std::shared_ptr<const std::function<void(float)>>> m_TunedCallbacks;
    // Where the callbacks find this object; follows it through moves and is
    // cleared when it dies.
    std::shared_ptr<Technique*> m_pSelf;
};

// Binds the material's parameters: as Technique::BindParametersToTuning on
// the material's current technique (passed here), the callbacks calling
// OnMaterialParameterTuned. They live as long as that technique object.
void BindMaterialParametersToTuning(Technique& technique, IEffectMaterial& material, TuningControl& tuning,
                                    const std::string& prefix);
// A tuned component (0 x .. 3 w): ignored when no pass uses the name;
// otherwise the variable's vector with that component replaced, stored by
// the vector rule (an Undefined variable becomes a Vector; other kinds stay).
void OnTechniqueParameterTuned(Technique& technique, const std::string& name, int component, float value);
// Runs the material's set-up first when pending, then as above on its
// current technique; without one the value is ignored.
void OnMaterialParameterTuned(IEffectMaterial& material, const std::string& name, int component, float value);

//-----------------------------------------------------------------------------
// [SECTION] Effect and meta effects
//-----------------------------------------------------------------------------

class Effect;

// The effect XML compiler as the effect core uses it. The compiler itself
// belongs with the effect files; it installs a factory here, and every
// compilation gets a fresh compiler object that is destroyed after it.
class IEffectCompiler
{
public:
    virtual ~IEffectCompiler() = default;
    // Compiles effect XML text into the target (name, conditions,
    // techniques), collecting messages.
    virtual void CompileText(const char* text, std::size_t length, Effect& target) = 0;
    // Loads the XML file at the path and compiles it; true when it loaded
    // and at least one "Effect" element compiled.
    virtual bool CompileFile(const std::string& path, Effect& target) = 0;
    // One text per problem of the last compilation (XML and shader errors).
    virtual const std::vector<std::string>& GetMessages() const = 0;
};
using EffectCompilerFactory = std::function<std::unique_ptr<IEffectCompiler>()>;
// Installs the compiler (empty: none; compilations then fail with a message).
void SetEffectCompilerFactory(EffectCompilerFactory factory);
// A fresh compiler from the installed factory, or null without one.
std::unique_ptr<IEffectCompiler> CreateEffectCompiler();

class Effect
{
public:
    using StaticVariableMap = CLuaMetaText::VariableMap;
    struct Condition
    {
        std::string m_Texture;
        std::string m_Type;  // empty when the text gives none
    };

    Effect() = default;

    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetFileName(const std::string& name) { m_FileName = name; }
    std::string GetFileName() const { return m_FileName; }

    // Appends a copy (fresh id) and gives it the effect's current name.
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_Techniques.size()); }
    // The technique at the index. An index outside 0..count-1 is logged and
    // answers an empty technique (no passes) instead.
    Technique& GetTechnique(int index);
    const Technique& GetTechnique(int index) const;

    // Appends (texture, type); a null type is stored empty.
    void AddCondition(const char* texture, const char* type);
    const std::vector<Condition>& GetConditions() const { return m_Conditions; }
    // True when the list has as many names as there are conditions and every
    // condition's texture is among them (exact case; types not compared).
    bool ConditionsMatch(const std::vector<std::string>& textures) const;
    // Appends the texture of every condition, in order.
    void GetConditionTextures(std::vector<std::string>& textures) const;

    // The first technique whose passes all validate on the device, each pass
    // applied inside a level of its own of the state cache's stack (so the
    // cached states are as before afterwards); a technique without passes is
    // valid at once. None: logs "Error: Can't find valid technique in effect %s\n"
    // and answers an empty technique.
    const Technique& GetValidTechnique();

    bool IsMeta() const { return m_bMeta; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }
    // Whether the techniques were compiled, without a compiler message, from
    // the current expanded text.
    bool IsCompiled() const { return m_bCompiled; }
    // Whether the last compilation of the current expanded text reported
    // messages; cleared by a new expansion, LoadMetaEffect and Invalidate.
    bool HasCompileErrors() const { return m_bCompileFailed; }
    // Forces the next expansion to compile again.
    void Invalidate();

    // Loads and compiles an effect XML file through the installed compiler.
    bool CompileFile(const std::string& path);

    // Meta effects. LoadMetaEffect takes the file's text (length bytes) as
    // the meta text's source; false, with nothing else changed, when it holds
    // no Lua block. Otherwise name, techniques and conditions are emptied, the
    // meta flag set, and the one-line "Name" and "Condition" blocks read.
    bool LoadMetaEffect(const char* text, std::size_t length);
    // Reads the first block "<name>...</name>" that lies on one line of the
    // source: "Name" sets the effect name, "Condition" adds its "Texture"
    // elements as conditions (a second one-line Condition block logs
    // "Error: second %s block in meta effect \n"); any other name logs
    // "Error: unknown block name '%s' in meta effect \n".
    void ParseMetaBlock(const std::string& blockName);
    // Empties conditions and techniques and compiles the expanded text. Any
    // compiler message is logged after "Messages on load meta effect %s:\n";
    // the compiled flag is set only when there was none.
    void CompileMetaText();

private:
    friend void MakeMetaEffectWithoutStaticVariables(Effect* effect, const StaticVariableMap* variables);
    friend class CEffectControl;

    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<Condition> m_Conditions;
    CLuaMetaText m_MetaText;
    bool m_bMeta = false;
    bool m_bCompiled = false;
    std::string m_FileName;
    bool m_bCompileFailed = false;
};

// Expands (with the map, or an empty one) and compiles a meta effect that
// should need no static variables: expands only when the meta text is not
// expanded yet (logging "Error in MakeMetaEffectWithoutStaticVariables -
// pNewAccessedVariables exist \n" when the blocks read names the map lacks;
// they read 0), then compiles when not compiled and not already failed for
// this expansion. No effect, or not a meta effect: nothing.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const Effect::StaticVariableMap* variables);
