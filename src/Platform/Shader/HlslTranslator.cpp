// HLSL -> SPIR-V (glslang, DX9-compatible HLSL front end) -> GLSL (SPIRV-Cross).
//
// Flow: parse and link with glslang; read the loose-uniform block and the
// samplers from glslang's tree (only it knows which constants had an explicit
// register); emit SPIR-V with HLSL legalisation; in SPIRV-Cross, move every
// block member to its Direct3D register offset, give samplers their units and
// name the interface variables; compile to GLSL and rewrite the interface
// (ShaderInterface.cpp) so varyings meet by semantic.
//
// [SECTION] glslang set-up
// [SECTION] what glslang's tree knows
// [SECTION] constants and samplers
// [SECTION] interface variables
// [SECTION] GLSL text fix-ups
// [SECTION] TranslateHlsl
#include "Platform/Shader/HlslTranslator.h"

#include "Platform/RegularExpression.h"
#include "Platform/Shader/HlslLocal.h"
#include "Platform/Shader/ShaderBinding.h"
#include "Platform/Shader/ShaderLocal.h"
#include "Platform/Shader/TranslationChild.h"

// The installed glslang headers hide the HLSL-only environment switches unless
// this is defined; it changes no type layout.
#define ENABLE_HLSL 1
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>
#include <sstream>

namespace Platform::Shader {

namespace Detail {

// Returns the one mutex, built on first use, that serialises translations in this process.
// TranslateHlsl holds it for the whole call, including the wait on a child.
std::mutex& CompilerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Runs glslang::InitializeProcess at most once per process, whatever thread gets here first. It
// must come before any TShader is parsed or preprocessed, so TranslateHlsl calls it under the lock
// before anything else.
void EnsureCompilerProcess()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

} // namespace Detail

using namespace Detail;

namespace {

// ---------------------------------------------------------------------------
// [SECTION] glslang set-up

constexpr EShMessages kHlslMessages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
// Load refuses an include nested deeper than this. It returns nullptr, which glslang treats as an
// include that could not be found.
constexpr std::size_t kMaxIncludeDepth = 32;

// Adapts the caller's ShaderIncludeFn to glslang's Includer interface. It holds the function by
// reference, so that function must outlive the bridge. Run, CheckGlobals and ReadDefaults each
// build their own bridge, so the callback can be asked for the same file on each of those passes.
class IncludeBridge final : public glslang::TShader::Includer
{
public:
    explicit IncludeBridge(const ShaderIncludeFn& fn) : m_Fn(fn) {}

    // Local and system includes differ only in the flag passed on. The including file's name is
    // ignored, so any resolution relative to it is left to the callback.
    IncludeResult* includeLocal(const char* name, const char*, std::size_t depth) override { return Load(name, false, depth); }
    IncludeResult* includeSystem(const char* name, const char*, std::size_t depth) override { return Load(name, true, depth); }
    // glslang hands back each result that Load produced. userData owns the std::string whose
    // buffer the result points into, so deleting it frees the text. A null result is accepted and
    // ignored.
    void releaseInclude(IncludeResult* result) override
    {
        if (result) {
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

private:
    // Fails with nullptr when there is no callback, no name, the nesting is too deep, or the
    // callback returns false. On success, ownership of the text string moves into the result's
    // userData, so the data pointer stays valid until releaseInclude.
    IncludeResult* Load(const char* name, bool system, std::size_t depth)
    {
        if (!m_Fn || !name || depth > kMaxIncludeDepth)
            return nullptr;
        // The unique_ptr frees the string if the callback fails or throws.
        auto text = std::make_unique<std::string>();
        if (!m_Fn(name, system, *text))
            return nullptr;
        // Data and size are read before release() gives up ownership, because afterwards only
        // userData refers to the string.
        const char* data = text->data();
        const std::size_t size = text->size();
        return new IncludeResult(name, data, size, text.release());
    }

    const ShaderIncludeFn& m_Fn;
};

// Accepts letters, digits and underscores not starting with a digit: "_a1" passes, while "1a",
// "a-b" and the empty string fail. The cast to unsigned char keeps bytes above 127 valid inputs
// for the ctype functions.
bool IsIdentifier(std::string_view text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Macros become #define lines ahead of the source; a name or value that could
// smuggle in further lines is refused.
std::string BuildPreamble(const std::vector<ShaderMacro>& defines, std::string& error)
{
    // Any bad macro fails the whole preamble, and the error string says which one.
    std::string preamble;
    for (const ShaderMacro& macro : defines) {
        // A name such as "A B" or "A(x)" would change what the #define line means, so only a bare
        // identifier is allowed.
        if (!IsIdentifier(macro.name)) {
            error = "macro name '" + macro.name + "' is not an identifier";
            return {};
        }
        // A line break would end the #define and let the rest of the definition run as source, so
        // a definition must stay on one line.
        if (macro.definition.find_first_of("\r\n") != std::string::npos) {
            error = "definition of macro '" + macro.name + "' spans lines";
            return {};
        }
        // {"FOO", "1"} becomes "#define FOO 1\n". An empty definition gives "#define FOO \n",
        // which defines FOO as empty.
        preamble += "#define " + macro.name + " " + macro.definition + "\n";
    }
    return preamble;
}

// One configured front-end shader; the same set-up serves parse and preprocess.
// The shader keeps pointers to the string tables, so they live here too.
struct FrontEnd
{
    // strings and names point into text and name, and the preamble and entry are handed over as C
    // strings. The caller's strings must therefore outlive this object; Run, CheckGlobals and
    // ReadDefaults keep them in the Translator.
    FrontEnd(EShLanguage language, const std::string& text, const std::string& name, const std::string& preamble,
             const std::string& entry)
        : strings{text.c_str()}, lengths{static_cast<int>(text.size())}, names{name.c_str()}, shader(language)
    {
        shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
        shader.setPreamble(preamble.c_str());
        shader.setEntryPoint(entry.c_str());
        shader.setSourceEntryPoint(entry.c_str());
        // Sets HLSL input, an OpenGL 4.5 client and SPIR-V 1.0 output. The same default version,
        // 100, is passed again to parse and preprocess.
        shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
        shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Makes glslang emit the HLSL semantic decorations that CollectInterface reads through
        // DecorationHlslSemanticGOOGLE; without them every input and output would report "no
        // semantic".
        shader.setEnvTargetHlslFunctionality1();
    }

    // These arrays are declared before shader, so they are initialised first and still exist when
    // the constructor body hands them over.
    const char* strings[1];
    int lengths[1];
    const char* names[1];
    glslang::TShader shader;
};

// ---------------------------------------------------------------------------
// [SECTION] what glslang's tree knows

struct TreeMember
{
    // Taken from the member's field name, which ReflectConstants compares with the SPIR-V member
    // name at the same index.
    std::string name;
    // The glslang basic type picks the register set in ReflectConstants; it defaults to float.
    glslang::TBasicType basic = glslang::EbtFloat;
    // ReflectConstants divides this by kRegisterBytes and refuses a value that does not divide
    // evenly.
    std::optional<std::uint32_t> offset;   // register(cN) as a byte offset
    // Only bool constants use this, as an explicit bool register.
    std::optional<std::uint32_t> binding;  // register(bN)
};

// A sampler global as glslang's tree declares it, before legalisation drops any unused ones.
struct TreeSampler
{
    std::string name;
    // Passed to AllocateRegisters as the explicit register; when it is absent the register is
    // allocated.
    std::optional<std::uint32_t> binding;  // register(sN)
    // Any array sampler is refused in ReflectSamplers.
    bool isArray = false;
};

// Both vectors are filled in the order of glslang's linker-object list. ReflectConstants pairs
// globals with SPIR-V block members by index.
struct TreeInfo
{
    std::vector<TreeMember> globals;  // members of the loose-uniform block, in order
    std::vector<TreeSampler> samplers;  // in declaration order
    // Run fails with "entry point not found" when this stays false.
    bool entryFound = false;
};

// Walks the top level of glslang's tree. A function node whose name starts with "@" + entry + "("
// marks the entry as found; for entry "main" the prefix is "@main(". The linker-objects node lists
// the globals. Of its uniforms, the "$Global" block supplies the loose constants with any
// register(cN) offsets and register(bN) bindings, and each sampler symbol is recorded with its
// binding.
TreeInfo InspectTree(const glslang::TIntermediate& tree, const std::string& entry)
{
    TreeInfo info;
    const std::string entryPrefix = "@" + entry + "(";
    // A tree with no root yields empty info with entryFound false, so Run reports the entry as
    // missing.
    glslang::TIntermAggregate* root = tree.getTreeRoot() ? tree.getTreeRoot()->getAsAggregate() : nullptr;
    if (!root)
        return info;
    for (TIntermNode* node : root->getSequence()) {
        glslang::TIntermAggregate* aggregate = node->getAsAggregate();
        if (!aggregate)
            continue;
        // Only the prefix is compared, so the parameter part of the name can be anything.
        if (aggregate->getOp() == glslang::EOpFunction && aggregate->getName().compare(0, entryPrefix.size(), entryPrefix.c_str()) == 0)
            info.entryFound = true;
        // Only the linker-objects aggregate lists global symbols; function bodies are skipped.
        if (aggregate->getOp() != glslang::EOpLinkerObjects)
            continue;
        for (TIntermNode* object : aggregate->getSequence()) {
            glslang::TIntermSymbol* symbol = object->getAsSymbolNode();
            if (!symbol)
                continue;
            const glslang::TType& type = symbol->getType();
            if (type.getQualifier().storage != glslang::EvqUniform)
                continue;
            // "$Global" is the block glslang gathers loose uniforms into. Any other uniform block
            // is ignored here, and CrossCompile refuses more than one uniform buffer.
            if (type.getBasicType() == glslang::EbtBlock && type.getTypeName() == "$Global" && type.getStruct()) {
                for (const glslang::TTypeLoc& member : *type.getStruct()) {
                    const glslang::TQualifier& q = member.type->getQualifier();
                    TreeMember m;
                    m.name = member.type->getFieldName().c_str();
                    m.basic = member.type->getBasicType();
                    if (q.hasOffset())
                        m.offset = static_cast<std::uint32_t>(q.layoutOffset);
                    if (q.hasBinding())
                        m.binding = static_cast<std::uint32_t>(q.layoutBinding);
                    info.globals.push_back(std::move(m));
                }
            } else if (type.getBasicType() == glslang::EbtSampler) {
                TreeSampler s;
                s.name = symbol->getName().c_str();
                s.isArray = type.isArray();
                if (type.getQualifier().hasBinding())
                    s.binding = static_cast<std::uint32_t>(type.getQualifier().layoutBinding);
                info.samplers.push_back(std::move(s));
            }
        }
    }
    return info;
}

// ---------------------------------------------------------------------------
// [SECTION] constants and samplers

using spirv_cross::CompilerGLSL;
using spirv_cross::SPIRType;

// Multiplies all array dimensions, so float4 a[3][2] gives 6 and a non-array gives 1. A dimension
// that is not a literal contributes 0, which makes the whole count 0; ReflectConstants refuses
// that.
std::uint32_t ArrayElements(const SPIRType& type)
{
    std::uint32_t n = 1;
    for (std::size_t i = 0; i < type.array.size(); ++i)
        n *= type.array_size_literal[i] ? type.array[i] : 0;
    return n;
}

// Registers one element of the type takes in Direct3D's layout, after checking
// that GL's std140 layout of it is the same; 0 when it is not.
std::uint32_t ElementRegisters(const CompilerGLSL& compiler, const SPIRType& type, bool rowMajor)
{
    // A structure is laid out member by member. Each member must start exactly at running *
    // kRegisterBytes, so struct { float4 a; float4x4 m; } needs m at one register. Any mismatch in
    // a nested member returns 0 all the way up.
    if (type.basetype == SPIRType::Struct) {
        std::uint32_t running = 0;
        for (std::uint32_t k = 0; k < type.member_types.size(); ++k) {
            const SPIRType& member = compiler.get_type(type.member_types[k]);
            if (compiler.type_struct_member_offset(type, k) != running * kRegisterBytes)
                return 0;
            // Each member's own RowMajor decoration decides how many registers a matrix member
            // takes.
            const bool memberRowMajor = compiler.has_member_decoration(type.self, k, spv::DecorationRowMajor);
            const std::uint32_t each = ElementRegisters(compiler, member, memberRowMajor);
            if (each == 0)
                return 0;
            // Array elements must sit a whole element apart, so that element n starts n * each
            // registers later.
            if (!member.array.empty() && compiler.type_struct_member_array_stride(type, k) != each * kRegisterBytes)
                return 0;
            // Each matrix column or row must fill one register.
            if (member.columns > 1 && compiler.type_struct_member_matrix_stride(type, k) != kRegisterBytes)
                return 0;
            // For an array member, running advances by the registers of all its elements.
            running += each * ArrayElements(member);
        }
        return running;
    }
    // Only 32-bit-style numeric scalars, vectors and matrices are accepted; any other base type
    // returns 0.
    if (type.basetype != SPIRType::Float && type.basetype != SPIRType::Int && type.basetype != SPIRType::UInt
        && type.basetype != SPIRType::Boolean)
        return 0;
    // A SPIR-V matrix with 4 columns of vec3 takes 4 registers when column-major and 3 when
    // row-major.
    if (type.columns > 1)
        return rowMajor ? type.vecsize : type.columns;
    // A scalar or vector fills exactly one register.
    return 1;
}

// The error is empty on success. On failure the constants may be partly filled and are not used.
struct ConstantsResult
{
    std::vector<ShaderConstant> constants;
    std::string error;
};

// Pairs SPIR-V block member i with tree.globals[i], computes each constant's class, shape and
// register count, and builds one RegisterRequest per constant in the same order. AllocateRegisters
// then gives each constant its register. The member Offset decorations are rewritten so the GLSL
// block places every constant at its register position; SortBlockMembers later puts those members
// in ascending order.
ConstantsResult ReflectConstants(CompilerGLSL& compiler, const spirv_cross::Resource& block, const TreeInfo& tree)
{
    ConstantsResult result;
    const SPIRType& blockType = compiler.get_type(block.base_type_id);
    // Members are matched by position, so a count mismatch makes any pairing meaningless.
    if (blockType.member_types.size() != tree.globals.size()) {
        result.error = "internal: the constant block does not match the parsed declarations";
        return result;
    }
    std::vector<RegisterRequest> requests;
    for (std::uint32_t i = 0; i < blockType.member_types.size(); ++i) {
        const TreeMember& tm = tree.globals[i];
        const SPIRType& type = compiler.get_type(blockType.member_types[i]);
        // The name check guards the same positional pairing.
        if (compiler.get_member_name(block.base_type_id, i) != tm.name) {
            result.error = "internal: constant '" + tm.name + "' is out of order";
            return result;
        }
        const bool rowMajorSpv = compiler.has_member_decoration(block.base_type_id, i, spv::DecorationRowMajor);
        ShaderConstant c;
        c.name = tm.name;
        c.elements = ArrayElements(type);
        const std::uint32_t each = ElementRegisters(compiler, type, rowMajorSpv);
        // each is 0 when the layout does not match whole registers; elements is 0 when a dimension
        // is not a literal.
        if (each == 0 || c.elements == 0) {
            result.error = "constant '" + tm.name + "' has a layout registers cannot hold"
                           + std::string(type.basetype == SPIRType::Struct ? " (structure members must each fill whole registers)" : "");
            return result;
        }
        if (!type.array.empty() && compiler.type_struct_member_array_stride(blockType, i) != each * kRegisterBytes) {
            result.error = "constant '" + tm.name + "' has an array layout registers cannot hold";
            return result;
        }
        // A matrix taking 4 registers, in an array of 2, needs 8 registers.
        c.registerCount = each * c.elements;

        // A structure constant has no element type; only its member count is reported.
        if (type.basetype == SPIRType::Struct) {
            c.constantClass = ConstantClass::Struct;
            c.type = ConstantType::Void;
            c.structMembers = static_cast<std::uint32_t>(type.member_types.size());
        } else if (type.columns > 1) {
            // glslang keeps HLSL matrices transposed: a SPIR-V row-major matrix
            // is HLSL's column_major, and SPIR-V columns are HLSL rows.
            c.constantClass = rowMajorSpv ? ConstantClass::MatrixColumns : ConstantClass::MatrixRows;
            // With the transposition above, SPIR-V columns give the HLSL row count and the vector
            // size gives the HLSL column count.
            c.rows = type.columns;
            c.columns = type.vecsize;
        } else {
            c.constantClass = type.vecsize > 1 ? ConstantClass::Vector : ConstantClass::Scalar;
            c.columns = type.vecsize;
        }

        // The default is the float set with an allocated register; the switch below may change
        // both.
        RegisterRequest request{tm.name, RegisterSet::Float, std::nullopt, c.registerCount};
        switch (tm.basic) {
        case glslang::EbtBool:
            c.type = ConstantType::Bool;
            // A bool given register(cN) keeps the float set, and its offset sets the register
            // below. Otherwise it goes to the bool set, and register(bN), if given, is its
            // explicit register.
            request.set = tm.offset ? RegisterSet::Float : RegisterSet::Bool;
            if (!tm.offset && tm.binding)
                request.explicitRegister = *tm.binding;
            break;
        case glslang::EbtInt:
        case glslang::EbtUint:
            c.type = ConstantType::Int;
            // An int has no float form here, so register(cN) on an int is an error rather than a
            // silent move.
            request.set = RegisterSet::Int;
            if (tm.offset) {
                result.error = "int constant '" + tm.name + "' cannot live in a float register; declare it float";
                return result;
            }
            break;
        case glslang::EbtFloat:
        case glslang::EbtFloat16:
        case glslang::EbtStruct:
            break;
        default:
            result.error = "constant '" + tm.name + "' has a type registers cannot hold";
            return result;
        }
        // An offset of 5 * kRegisterBytes gives float register 5.
        if (request.set == RegisterSet::Float && tm.offset) {
            if (*tm.offset % kRegisterBytes != 0) {
                result.error = "constant '" + tm.name + "' must start at a whole register";
                return result;
            }
            request.explicitRegister = *tm.offset / kRegisterBytes;
        }
        c.registerSet = request.set;
        c.explicitRegister = request.explicitRegister.has_value();
        requests.push_back(std::move(request));
        result.constants.push_back(std::move(c));
    }

    std::vector<std::uint32_t> registers;
    // AllocateRegisters returns an error string and fills registers with one index per request, in
    // request order.
    result.error = AllocateRegisters(requests, registers);
    if (!result.error.empty())
        return result;
    for (std::uint32_t i = 0; i < result.constants.size(); ++i) {
        ShaderConstant& c = result.constants[i];
        c.registerIndex = registers[i];
        // Each set has its own base in the block, so int and bool registers lie apart from the
        // float ones. Int register 2 lands at kIntRegisterOffset + 2 * kRegisterBytes.
        std::size_t base = c.registerSet == RegisterSet::Int    ? kIntRegisterOffset
                           : c.registerSet == RegisterSet::Bool ? kBoolRegisterOffset
                                                                : 0;
        compiler.set_member_decoration(block.base_type_id, i, spv::DecorationOffset,
                                       static_cast<std::uint32_t>(base + c.registerIndex * kRegisterBytes));
    }
    return result;
}

// Any dimension outside 1D, 2D, 3D and cube maps to Void, which ReflectSamplers refuses.
ConstantType SamplerTypeOf(const SPIRType& type)
{
    switch (type.image.dim) {
    case spv::Dim1D: return ConstantType::Sampler1D;
    case spv::Dim2D: return ConstantType::Sampler2D;
    case spv::Dim3D: return ConstantType::Sampler3D;
    case spv::DimCube: return ConstantType::SamplerCube;
    default: return ConstantType::Void;
    }
}

// Matches every sampler left in SPIR-V to its declaration by name and refuses arrays, shadow and
// arrayed images. Registers are allocated in declaration order, explicit register(sN) first
// honoured by AllocateRegisters. Each sampler is then renamed and bound to its texture unit in
// SPIR-V, and appended to the reflection both as a sampler and as a constant, after the loose
// constants.
std::string ReflectSamplers(CompilerGLSL& compiler, const spirv_cross::ShaderResources& resources, const TreeInfo& tree,
                            ShaderStage stage, ShaderReflection& reflection)
{
    struct Used
    {
        const spirv_cross::Resource* resource;
        const TreeSampler* declared;
    };
    // Declaration order decides implicit registers; samplers the shader never
    // reads were removed by legalisation and take none.
    std::vector<Used> used;
    // A declared sampler with no matching image adds nothing, so samplers removed by legalisation
    // take no register.
    for (const TreeSampler& declared : tree.samplers)
        for (const spirv_cross::Resource& r : resources.sampled_images)
            if (compiler.get_name(r.id) == declared.name)
                used.push_back({&r, &declared});
    // The counts differ when an image matches no declaration or one image matches two
    // declarations.
    if (used.size() != resources.sampled_images.size())
        return "internal: a sampler was not found among the declarations";

    std::vector<RegisterRequest> requests;
    for (const Used& u : used) {
        const SPIRType& type = compiler.get_type(u.resource->type_id);
        if (u.declared->isArray || !type.array.empty())
            return "sampler arrays are not supported ('" + u.declared->name + "')";
        // A depth (shadow) image, an arrayed image or an unsupported dimension is refused.
        if (type.image.depth || type.image.arrayed || SamplerTypeOf(type) == ConstantType::Void)
            return "sampler '" + u.declared->name + "' has an unsupported texture type";
        requests.push_back({u.declared->name, RegisterSet::Sampler, u.declared->binding, 1});
    }
    std::vector<std::uint32_t> registers;
    std::string error = AllocateRegisters(requests, registers);
    if (!error.empty())
        return error;

    for (std::size_t i = 0; i < used.size(); ++i) {
        // MakeSampler derives the GLSL name and texture unit from the stage and the allocated
        // register.
        ShaderSampler s = MakeSampler(stage, used[i].declared->name, registers[i], SamplerTypeOf(compiler.get_type(used[i].resource->type_id)),
                                      used[i].declared->binding.has_value());
        // The new name and binding reach the emitted GLSL as the sampler's name and
        // layout(binding) unit.
        compiler.set_name(used[i].resource->id, s.glslName);
        compiler.set_decoration(used[i].resource->id, spv::DecorationBinding, static_cast<std::uint32_t>(s.textureUnit));
        reflection.constants.push_back(SamplerConstant(s));
        reflection.samplers.push_back(std::move(s));
    }
    return {};
}

// ---------------------------------------------------------------------------
// [SECTION] interface variables

std::string CollectInterface(CompilerGLSL& compiler, const spirv_cross::SmallVector<spirv_cross::Resource>& resources,
                             const char* what, std::vector<IoVariable>& out, std::vector<std::string>& names)
{
    // Each input or output must carry a known semantic and be a scalar or vector of float, int,
    // uint or bool. It gets a name bc_io_N, where N counts every name collected so far across
    // calls. The first error ends the walk.
    for (const spirv_cross::Resource& r : resources) {
        // An absent decoration gives an empty string, reported as "no semantic".
        const std::string& semanticText = compiler.get_decoration_string(r.id, spv::DecorationHlslSemanticGOOGLE);
        std::optional<ShaderSemantic> semantic = ParseSemantic(semanticText);
        if (!semantic)
            return std::string(what) + " '" + compiler.get_name(r.id) + "' has "
                   + (semanticText.empty() ? std::string("no semantic") : "the unknown semantic '" + semanticText + "'");
        const SPIRType& type = compiler.get_type(r.type_id);
        // Arrays, matrices and structures are refused, since each variable must map to one
        // semantic slot.
        if (!type.array.empty() || type.columns > 1 || type.basetype == SPIRType::Struct)
            return std::string(what) + " " + semanticText + " must be a scalar or vector";
        IoVariable var;
        var.semantic = *semantic;
        // The clamp keeps the component count within 1 to 4.
        var.components = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(type.vecsize, 1, 4));
        switch (type.basetype) {
        case SPIRType::Float: var.scalar = IoScalar::Float; break;
        case SPIRType::Int: var.scalar = IoScalar::Int; break;
        case SPIRType::UInt: var.scalar = IoScalar::Uint; break;
        case SPIRType::Boolean: var.scalar = IoScalar::Bool; break;
        default: return std::string(what) + " " + semanticText + " has an unsupported type";
        }
        // Inputs are collected before outputs into the same names list, so with two inputs the
        // first output is bc_io_2.
        var.privateName = "bc_io_" + std::to_string(names.size());
        // PrivatiseInterface finds the declarations again by this prefix after GLSL is generated.
        compiler.set_name(r.id, var.privateName);
        names.push_back(var.privateName);
        out.push_back(std::move(var));
    }
    return {};
}

// Only these five built-ins are passed on; CrossCompile drops any other.
std::optional<ShaderBuiltin> BuiltinOf(spv::BuiltIn builtin)
{
    switch (builtin) {
    case spv::BuiltInPosition: return ShaderBuiltin::Position;
    case spv::BuiltInPointSize: return ShaderBuiltin::PointSize;
    case spv::BuiltInFragCoord: return ShaderBuiltin::FragCoord;
    case spv::BuiltInFrontFacing: return ShaderBuiltin::FrontFacing;
    case spv::BuiltInFragDepth: return ShaderBuiltin::FragDepth;
    default: return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] GLSL text fix-ups

std::vector<std::string> SplitLines(const std::string& text)
{
    // getline drops each '\n', and a trailing newline adds no empty line. JoinLines puts a '\n'
    // back after every line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Turns the named stage inputs/outputs into private globals; main() fills and drains them.
bool PrivatiseInterface(std::vector<std::string>& lines, const std::vector<std::string>& names)
{
    // Matches a whole declaration such as "layout(location = 0) in vec4 bc_io_0;", with optional
    // interpolation qualifiers. Group 1 is the type and group 2 the name.
    static const CRegularExpression kDeclaration(
        R"(^(?:layout\([^)]*\)\s+)?(?:(?:flat|noperspective|smooth|centroid|sample|invariant|precise)\s+)*(?:in|out)\s+(\w+)\s+(bc_io_\d+);$)");
    std::size_t found = 0;
    std::vector<std::string> m;
    for (std::string& line : lines) {
        // The substring test skips most lines before the regular expression runs.
        if (line.find("bc_io_") == std::string::npos || !kDeclaration.Matches(line, &m))
            continue;
        // The qualifiers and in/out are dropped, so the line becomes a plain global such as "vec4
        // bc_io_0;".
        line = m[1] + " " + m[2] + ";";
        ++found;
    }
    // Succeeds only when as many declarations were rewritten as names were collected.
    return found == names.size();
}

// Renames the one line that is exactly "void main()" to kEntryName. This leaves main free for the
// wrapper that CrossCompile appends. Zero or several such lines fail.
bool RenameMain(std::vector<std::string>& lines)
{
    std::size_t found = 0;
    for (std::string& line : lines)
        if (line == "void main()") {
            line = "void " + std::string(kEntryName) + "()";
            ++found;
        }
    return found == 1;
}

// SPIRV-Cross keeps member order and writes explicit offsets, but GLSL wants
// offsets ascending; registers were allocated out of declaration order.
bool SortBlockMembers(std::vector<std::string>& lines, std::string_view blockName)
{
    // Finds the first line ending in "uniform " + blockName, expects "{" on the next line, and
    // takes every line up to one starting with "}" as a member. It then stable-sorts those members
    // by their "offset = N". Offsets 32, 0, 16 become 0, 16, 32 in place.
    static const CRegularExpression kOffset(R"(offset = (\d+))");
    const std::string opener = "uniform " + std::string(blockName);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() < opener.size() || lines[i].compare(lines[i].size() - opener.size(), opener.size(), opener) != 0)
            continue;
        // A block header without "{" on the next line, or without a closing line, is unexpected
        // output and fails.
        if (i + 1 >= lines.size() || lines[i + 1] != "{")
            return false;
        std::size_t end = i + 2;
        while (end < lines.size() && lines[end].rfind("}", 0) != 0)
            ++end;
        if (end == lines.size())
            return false;
        std::vector<std::pair<long, std::string>> members;
        std::vector<std::string> m;
        for (std::size_t k = i + 2; k < end; ++k) {
            if (!kOffset.Finds(lines[k], &m))
                return true;  // written without offsets: already in std140 order
            members.emplace_back(std::stol(m[1]), lines[k]);
        }
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < members.size(); ++k)
            lines[i + 2 + k] = members[k].second;
        // Only the first matching block is handled.
        return true;
    }
    return true;  // no constants
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] TranslateHlsl

struct Translator
{
    // Held by reference; its include callback is used on each compiler pass.
    const HlslSource& source;
    // The profile actually compiled, which may be raised from the requested one by TranslateHere.
    ShaderProfile profile;
    // Used to label every message.
    std::string name;
    std::string text;
    std::string entry;
    // The #define lines from BuildPreamble, set before Run.
    std::string preamble;
    ShaderTranslation result;

    void Fail(const std::string& message) { result.messages += FormatMessage(name, 1, 1, true, message); }

    // Steps run in order, and each returns on failure: the preprocess check, parse, tree
    // inspection, link, SPIR-V generation, cross-compilation, and finally defaults. Any stage
    // other than vertex is compiled as fragment.
    void Run()
    {
        const EShLanguage language = profile.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
        IncludeBridge includer(source.include);
        if (!CheckGlobals(language))
            return;
        FrontEnd front(language, text, name, preamble, entry);
        bool hasError = false;
        const bool parsed = front.shader.parse(GetDefaultResources(), 100, false, kHlslMessages, includer);
        // hasError is set when the rewritten log already holds an error. Fail adds a generic
        // message only when it does not, so a failed parse always leaves a message.
        result.messages += RewriteCompilerLog(front.shader.getInfoLog(), name, text, hasError);
        if (!parsed) {
            if (!hasError)
                Fail("the shader did not compile");
            return;
        }
        // The tree is read from the unlinked shader. Register offsets and sampler declarations are
        // only available from glslang's tree.
        const TreeInfo tree = InspectTree(*front.shader.getIntermediate(), entry);
        if (!tree.entryFound) {
            Fail("entry point '" + entry + "' not found");
            return;
        }
        glslang::TProgram program;
        program.addShader(&front.shader);
        if (!program.link(kHlslMessages)) {
            // hasError is reset so the link log is judged on its own.
            hasError = false;
            result.messages += RewriteCompilerLog(program.getInfoLog(), name, text, hasError);
            if (!hasError)
                Fail("the shader did not link");
            return;
        }
        std::vector<std::uint32_t> spirv;
        glslang::SpvOptions options;
        // Keeping the optimizer on runs glslang's HLSL legalisation, which also removes samplers
        // the shader never reads.
        options.disableOptimizer = false;  // HLSL needs legalisation (samplers passed to functions, ...)
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
        // Empty output means generation failed; the logger's messages explain why.
        if (spirv.empty()) {
            Fail("no code was generated: " + logger.getAllMessages());
            return;
        }
        // SPIRV-Cross reports failures by throwing, and the exception becomes an error message.
        try {
            CrossCompile(std::move(spirv), tree);
        } catch (const std::exception& e) {
            Fail(std::string("internal: GLSL generation failed: ") + e.what());
        }
        // Defaults are read only once everything else succeeded and the constants are final.
        if (result.ok)
            ReadDefaults(language);
    }

    // Refuses resources this path cannot map. It lays out and renames the constant block, then
    // places the samplers. The inputs and outputs are named and passed to EmitInterface. Finally
    // it compiles to GLSL 450, and fixes up the text before appending the emitted declarations and
    // wrapper.
    void CrossCompile(std::vector<std::uint32_t> spirv, const TreeInfo& tree)
    {
        CompilerGLSL compiler(std::move(spirv));
        const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
        if (!resources.separate_images.empty() || !resources.separate_samplers.empty())
            return Fail("separate texture and sampler objects are not supported; use sampler/sampler2D");
        // Only the loose-uniform block may exist, so at most one uniform buffer.
        if (resources.uniform_buffers.size() > 1 || !resources.storage_buffers.empty() || !resources.storage_images.empty()
            || !resources.push_constant_buffers.empty() || !resources.atomic_counters.empty())
            return Fail("only loose constants and samplers are supported");

        ShaderReflection& reflection = result.reflection;
        if (!resources.uniform_buffers.empty()) {
            const spirv_cross::Resource& block = resources.uniform_buffers.front();
            ConstantsResult constants = ReflectConstants(compiler, block, tree);
            if (!constants.error.empty())
                return Fail(constants.error);
            reflection.constants = std::move(constants.constants);
            const bool vertex = profile.stage == ShaderStage::Vertex;
            // Fixed names for the block type and instance, and a fixed binding per stage, let
            // other code find the constants. The descriptor set is removed because desktop GL has
            // no sets.
            compiler.set_name(block.base_type_id, std::string(vertex ? kVertexConstantBlock : kPixelConstantBlock));
            compiler.set_name(block.id, std::string(ConstantInstanceName(profile.stage)));
            compiler.set_decoration(block.id, spv::DecorationBinding, vertex ? kVertexConstantBinding : kPixelConstantBinding);
            compiler.unset_decoration(block.id, spv::DecorationDescriptorSet);
        }
        // Samplers are placed even when there is no constant block.
        std::string error = ReflectSamplers(compiler, resources, tree, profile.stage, reflection);
        if (!error.empty())
            return Fail(error);

        StageInterface stage;
        stage.profile = profile;
        std::vector<std::string> ioNames;
        // Outputs are collected only when inputs succeeded, sharing ioNames so the bc_io numbering
        // continues.
        error = CollectInterface(compiler, resources.stage_inputs, "input", stage.inputs, ioNames);
        if (error.empty())
            error = CollectInterface(compiler, resources.stage_outputs, "output", stage.outputs, ioNames);
        if (!error.empty())
            return Fail(error);
        for (const spirv_cross::BuiltInResource& b : resources.builtin_inputs)
            if (std::optional<ShaderBuiltin> builtin = BuiltinOf(b.builtin))
                stage.bodyBuiltinInputs.push_back(*builtin);
        for (const spirv_cross::BuiltInResource& b : resources.builtin_outputs)
            if (std::optional<ShaderBuiltin> builtin = BuiltinOf(b.builtin))
                stage.bodyBuiltinOutputs.push_back(*builtin);
        // EmitInterface turns the stage description into GLSL declarations and a wrapper, plus the
        // reflected inputs and outputs.
        EmittedInterface io = EmitInterface(stage);
        if (!io.error.empty())
            return Fail(io.error);
        reflection.inputs = std::move(io.inputs);
        reflection.outputs = std::move(io.outputs);

        // Desktop GLSL 450 with plain GL semantics and no separate-shader-object or 420pack
        // output.
        CompilerGLSL::Options glslOptions;
        glslOptions.version = 450;
        glslOptions.es = false;
        glslOptions.vulkan_semantics = false;
        glslOptions.separate_shader_objects = false;
        glslOptions.enable_420pack_extension = false;
        compiler.set_common_options(glslOptions);
        std::vector<std::string> lines = SplitLines(compiler.compile());

        // The cross-compiler's first line must be the 450 version line before it is replaced.
        if (lines.empty() || lines.front().rfind("#version 450", 0) != 0)
            return Fail("internal: unexpected GLSL header");
        // The version line becomes kGlslVersionLine without its last character.
        lines.front() = std::string(kGlslVersionLine.substr(0, kGlslVersionLine.size() - 1));
        // The three text passes run in order and stop at the first failure; any failure means the
        // GLSL did not have the expected form.
        if (!PrivatiseInterface(lines, ioNames) || !RenameMain(lines)
            || !SortBlockMembers(lines, profile.stage == ShaderStage::Vertex ? kVertexConstantBlock : kPixelConstantBlock))
            return Fail("internal: unexpected GLSL from the cross-compiler");
        // The final text is the fixed cross-compiler output, then the interface declarations, then
        // the wrapper.
        result.glsl = JoinLines(lines) + "\n" + io.declarations + "\n" + io.wrapper;
        result.ok = true;
    }

    // Refuses, before the compiler sees it, a text the compiler would crash on.
    // A text that does not preprocess is left to the compile to report.
    bool CheckGlobals(EShLanguage language)
    {
        // Uses its own bridge and front end, because preprocessing here must not disturb the
        // shader Run parses. The include callback is therefore called for this pass too.
        IncludeBridge includer(source.include);
        FrontEnd front(language, text, name, preamble, entry);
        std::string preprocessed;
        // A text that fails to preprocess passes this check; the parse then reports the real
        // error.
        if (!front.shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kHlslMessages, &preprocessed, includer))
            return true;
        // The three checks run in order, and the first finding stops the translation with its
        // message.
        const std::string redeclared = FindConflictingGlobal(preprocessed);
        if (!redeclared.empty()) {
            Fail("'" + redeclared + "' is declared again with another type");
            return false;
        }
        const std::string unbalanced = FindUnbalancedBracket(preprocessed);
        if (!unbalanced.empty()) {
            Fail(unbalanced);
            return false;
        }
        const std::string oneComponent = FindOneComponentVector(preprocessed);
        if (oneComponent.empty())
            return true;
        Fail("'" + oneComponent + "': one-component vector types are not supported; use the scalar type");
        return false;
    }

    // Initialisers are gone from the compiled tree; read them from the preprocessed text.
    void ReadDefaults(EShLanguage language)
    {
        // With no constants there are no defaults to fill.
        if (result.reflection.constants.empty())
            return;
        IncludeBridge includer(source.include);
        FrontEnd front(language, text, name, preamble, entry);
        std::string preprocessed;
        // If preprocessing fails, every constant keeps no default.
        if (!front.shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kHlslMessages, &preprocessed, includer))
            return;
        // ReadInitializers maps each initialised global's name to its values.
        const std::map<std::string, std::vector<float>> initializers = ReadInitializers(preprocessed);
        for (ShaderConstant& c : result.reflection.constants) {
            auto it = initializers.find(c.name);
            // Samplers sit in the same list but never take a default. LayoutDefaultValue arranges
            // the values to match the constant's layout.
            if (it != initializers.end() && c.registerSet != RegisterSet::Sampler)
                c.defaultValue = LayoutDefaultValue(c, it->second);
        }
    }
};

} // namespace

namespace {

// The translation itself, in whichever process runs it. The caller holds
// the compiler lock.
ShaderTranslation TranslateHere(const HlslSource& source)
{
    // Aggregate initialisation follows the field order: source, profile, name, text, entry,
    // preamble, result. An empty source name is shown as "shader".
    Translator t{source, {}, std::string(source.sourceName.empty() ? "shader" : source.sourceName), std::string(source.text),
                 std::string(source.entryPoint), {}, {}};
    // An unknown profile fails before any compiler work.
    std::optional<ShaderProfile> profile = ParseProfile(source.profile);
    if (!profile) {
        t.Fail("unknown shader profile '" + std::string(source.profile) + "'");
        return t.result;
    }
    // Reflection reports the requested version even when the compiled profile is raised below.
    t.result.reflection.stage = profile->stage;
    t.result.reflection.majorVersion = profile->major;
    t.result.reflection.minorVersion = profile->minor;
    // Model 1 has no HLSL target of its own here; it compiles as model 2.
    t.profile = *profile;
    // A profile parsed with major 1 compiles as 2.0, while reflection still reports major 1 and
    // its minor.
    if (t.profile.major < 2) {
        t.profile.major = 2;
        t.profile.minor = 0;
    }
    // The entry name is passed to glslang and built into the "@entry(" prefix, so only an
    // identifier is allowed.
    if (!IsIdentifier(t.entry)) {
        t.Fail("entry point name '" + t.entry + "' is not an identifier");
        return t.result;
    }
    // A source holding a zero byte is refused before any compiler pass.
    if (t.text.find('\0') != std::string::npos) {
        t.Fail("the source holds a zero byte");
        return t.result;
    }
    std::string error;
    // BuildPreamble reports a bad macro through error and returns an empty preamble.
    t.preamble = BuildPreamble(source.defines, error);
    if (!error.empty()) {
        t.Fail(error);
        return t.result;
    }
    t.Run();
    return t.result;
}

#ifndef BRINDLECOURT_TRANSLATE_IN_PROCESS
// The compiler builds its tables of built-in functions on first use in a
// process. Doing that once here, on fixed text, lets every child start from
// them instead of building them again for each shader.
void WarmCompiler()
{
    // Only TranslateHlsl calls this, under the compiler lock, so the plain static flag is set once
    // per process.
    static bool warmed = false;
    if (warmed)
        return;
    warmed = true;
    HlslSource vertex;
    // The outputs of both translations are discarded; only the first-use work of the compiler
    // matters here.
    vertex.text = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    vertex.profile = "vs_3_0";
    TranslateHere(vertex);
    HlslSource pixel;
    pixel.text = "float4 main() : COLOR0 { return 0; }";
    pixel.profile = "ps_3_0";
    TranslateHere(pixel);
}
#endif

} // namespace

ShaderTranslation TranslateHlsl(const HlslSource& source)
{
    // The lock covers warming and the whole translation, including waiting on the child.
    std::lock_guard<std::mutex> lock(CompilerMutex());
    EnsureCompilerProcess();
#ifdef BRINDLECOURT_TRANSLATE_IN_PROCESS
    // Fuzz builds only: there the fuzzer itself catches a crashing compiler,
    // and a child per input would cut its speed a hundredfold.
    return TranslateHere(source);
#else
    // Warming happens in this process, before TranslateInChild starts the child.
    WarmCompiler();
    // Content and users supply this text, and the system's compiler crashes
    // on some malformed texts instead of reporting them: it runs apart.
    std::vector<IncludeCall> includes;
    // TranslateInChild runs the lambda apart from this process and returns its result. It also
    // fills includes with the include requests the lambda recorded, in the order they were made.
    ShaderTranslation result = TranslateInChild(
        [&source](std::vector<IncludeCall>& calls) {
            // The copy wraps the caller's include callback so that every request is recorded
            // before it is answered.
            HlslSource recorded = source;
            if (source.include)
                recorded.include = [&source, &calls](std::string_view name, bool system, std::string& contents) {
                    calls.emplace_back(std::string(name), system);
                    return source.include(name, system, contents);
                };
            return TranslateHere(recorded);
        },
        &includes, std::string(source.sourceName.empty() ? "shader" : source.sourceName));
    // The caller's include handler sees the same requests as if the text had
    // been compiled here; what it answers was already used by the child.
    if (source.include) {
        // The requests are replayed to the caller's callback in order; its answers are discarded.
        std::string ignored;
        for (const IncludeCall& call : includes)
            source.include(call.first, call.second, ignored);
    }
    return result;
#endif
}

} // namespace Platform::Shader
