// The fixed-function program generator without a GL context: what its cache
// key holds, and that the GLSL it writes for a wide table of states compiles
// and links (checked with glslang's GLSL front end).
#include "Platform/GL/FixedFunction.h"
#include "support/FixedFunctionStateBlock.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fixed_function_test {

using namespace Platform::GL;
using TestSupport::FixedFunctionStateBlock;

namespace {

using Change = std::function<void(FixedFunctionStateBlock&)>;

// A lit, textured draw with one directional light and fog-free defaults.
void LitTextured(FixedFunctionStateBlock& b)
{
    // Every key case and several GLSL cases start from this block. It gives the vertex a normal, a
    // diffuse colour and one two-component coordinate set, turns on one directional light, and
    // binds a 2D texture to stage 0. Each change in the tables is then judged against one lit,
    // textured stage.
    b.inputs.normal = true;
    b.inputs.diffuse = true;
    b.inputs.texCoordCount = 1;
    b.inputs.texCoordSize[0] = 2;
    b.lights[0].Type = D3DLIGHT_DIRECTIONAL;
    b.lights[0].Direction = {0.0f, 0.0f, 1.0f};
    b.lightEnabled[0] = true;
    b.state.textureKind[0] = TextureKind::Tex2D;
}

// Each case applies one change to a fresh lit, textured block and compares the resulting key with
// the unchanged block's key. The false cases are either values the program reads as data (colours,
// matrices, factors, references) or state whose value the generated text ignores given the rest of
// the block.
TEST(FixedFunctionKey, HoldsExactlyWhatChangesTheProgramText)
{
    // name labels the failure message, change edits the block, and changesKey is the expected
    // outcome of comparing the two keys.
    struct Case
    {
        const char* name;
        Change change;
        bool changesKey;
    };
    // Read the pairs together. Enabling the alpha test alone is expected to keep the key, so the
    // block's starting alpha function must give a test that always passes. Adding D3DCMP_GREATER
    // is expected to change it. Likewise the stage 2 edit is expected to be ignored, which needs
    // stage 1 to start out disabled.
    const Case cases[] = {
        {"light colours", [](auto& b) { b.lights[0].Diffuse = {1.0f, 0.0f, 0.0f, 1.0f}; }, false},
        {"light direction", [](auto& b) { b.lights[0].Direction = {1.0f, 0.0f, 0.0f}; }, false},
        {"material", [](auto& b) { b.material.Power = 20.0f; b.material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f}; }, false},
        {"matrices", [](auto& b) { b.world[0]._41 = 3.0f; b.view._43 = 2.0f; b.projection._34 = 1.0f; }, false},
        {"fog values while fog is off",
         [](auto& b) {
             // FOGENABLE keeps the block's starting value here, so the expected false means fog
             // colour and vertex mode are only read into the key once fog is on.
             b.renderStates[D3DRS_FOGCOLOR] = 0xFF00FF00;
             b.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
         },
         false},
        {"texture factor and alpha reference",
         [](auto& b) {
             // Both are plain numbers the shader can take at draw time, so neither is expected to
             // alter the program text.
             b.renderStates[D3DRS_TEXTUREFACTOR] = 0x12345678;
             b.renderStates[D3DRS_ALPHAREF] = 99;
         },
         false},
        {"argument the operation does not read", [](auto& b) { b.Stage(0)[D3DTSS_COLORARG0] = D3DTA_TFACTOR; },
         false},
        {"type of a disabled light", [](auto& b) { b.lights[3].Type = D3DLIGHT_SPOT; }, false},
        {"stage after the first disabled one", [](auto& b) { b.Stage(2)[D3DTSS_COLOROP] = D3DTOP_ADD; }, false},
        {"alpha function while the test is off", [](auto& b) { b.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_LESS; },
         false},
        {"point states without points", [](auto& b) { b.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE; }, false},
        {"coordinate transform of an unsampled stage",
         [](auto& b) { b.Stage(3)[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2; }, false},
        {"light type", [](auto& b) { b.lights[0].Type = D3DLIGHT_POINT; }, true},
        {"second light", [](auto& b) { b.lights[1].Type = D3DLIGHT_SPOT; b.lightEnabled[1] = true; }, true},
        {"colour operation", [](auto& b) { b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_ADD; }, true},
        {"argument modifier", [](auto& b) { b.Stage(0)[D3DTSS_COLORARG1] |= D3DTA_COMPLEMENT; }, true},
        {"second stage", [](auto& b) { b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_SELECTARG2; }, true},
        {"fog on", [](auto& b) { b.renderStates[D3DRS_FOGENABLE] = TRUE; }, true},
        {"alpha test that always passes", [](auto& b) { b.renderStates[D3DRS_ALPHATESTENABLE] = TRUE; }, false},
        {"alpha test",
         [](auto& b) {
             // Unlike the case above, this function can reject fragments, so the comparison has to
             // appear in the text and the key must differ.
             b.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
             b.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
         },
         true},
        {"texture kind", [](auto& b) { b.state.textureKind[0] = TextureKind::Cube; }, true},
        {"texture unbound", [](auto& b) { b.state.textureKind[0] = TextureKind::None; }, true},
        {"coordinate generation",
         [](auto& b) { b.Stage(0)[D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION; }, true},
        {"projected lookup",
         [](auto& b) { b.Stage(0)[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED; }, true},
        {"lighting off", [](auto& b) { b.renderStates[D3DRS_LIGHTING] = FALSE; }, true},
        {"specular", [](auto& b) { b.renderStates[D3DRS_SPECULARENABLE] = TRUE; }, true},
        {"clip plane", [](auto& b) { b.renderStates[D3DRS_CLIPPLANEENABLE] = D3DCLIPPLANE0; }, true},
        {"vertex has no normal", [](auto& b) { b.inputs.normal = false; }, true},
        {"pre-transformed vertex", [](auto& b) { b.inputs.positionT = true; }, true},
    };

    FixedFunctionStateBlock base;
    LitTextured(base);
    // The baseline key is built once and every case is compared against it.
    const FixedFunctionKey baseKey = MakeFixedFunctionKey(base.state, base.inputs);
    // Building the key twice from the same state must give equal keys; otherwise every case would
    // report a change.
    EXPECT_EQ(MakeFixedFunctionKey(base.state, base.inputs), baseKey);
    for (const Case& c : cases) {
        // A fresh block per case keeps changes from piling up, so each expectation concerns
        // exactly one edit.
        FixedFunctionStateBlock b;
        LitTextured(b);
        c.change(b);
        const FixedFunctionKey key = MakeFixedFunctionKey(b.state, b.inputs);
        // A true result from the != comparison must match changesKey. For example, the "light
        // type" case turns light 0 into a point light and must produce a different key.
        EXPECT_EQ(key != baseKey, c.changesKey) << c.name;
        // When two keys compare equal, their hashes must also agree; a hash-based cache would
        // otherwise miss a program it already holds.
        if (key == baseKey) {
            EXPECT_EQ(FixedFunctionKeyHash()(key), FixedFunctionKeyHash()(baseKey)) << c.name;
        }
    }
}

// glslang's front end for "#version 450 compatibility", the profile the device runs.
class GlslCheck
{
public:
    // glslang's process-wide setup and teardown are tied to this object's lifetime. The object
    // must exist before any parse and outlive every TShader and TProgram built in Check.
    GlslCheck() { glslang::InitializeProcess(); }
    ~GlslCheck() { glslang::FinalizeProcess(); }

    // Empty when both halves compile and link, else the log and sources.
    std::string Check(const std::string& vertex, const std::string& fragment) const
    {
        glslang::TShader vs(EShLangVertex);
        glslang::TShader fs(EShLangFragment);
        // The c_str pointers stay valid because vertex and fragment outlive vs and fs, which are
        // all locals of this call.
        const char* vsText = vertex.c_str();
        const char* fsText = fragment.c_str();
        vs.setStrings(&vsText, 1);
        fs.setStrings(&fsText, 1);
        const auto messages = EShMessages(EShMsgDefault);
        // The arguments are glslang's default resource limits, default version 450, the
        // compatibility profile, no forcing of that version and profile, and no forward-compatible
        // mode. A #version line in the source therefore takes precedence over these defaults.
        if (!vs.parse(GetDefaultResources(), 450, ECompatibilityProfile, false, false, messages))
            return std::string("vertex: ") + vs.getInfoLog() + "\n" + vertex;
        // The fragment half is parsed only after the vertex half succeeds, so the first failure is
        // the one reported.
        if (!fs.parse(GetDefaultResources(), 450, ECompatibilityProfile, false, false, messages))
            return std::string("fragment: ") + fs.getInfoLog() + "\n" + fragment;
        // Linking catches what neither half shows alone, such as an output written in one stage
        // that the other declares differently.
        glslang::TProgram program;
        program.addShader(&vs);
        program.addShader(&fs);
        if (!program.link(messages))
            return std::string("link: ") + program.getInfoLog() + "\n" + vertex + "\n" + fragment;
        // An empty string is the success value that the test compares against.
        return {};
    }
};

struct GlslCase
{
    // The name is a std::string because the generated cases build theirs at run time.
    std::string name;
    Change change;
};

// This sets up coordinate sets and 2D textures for stages 0 through stages-1. With stages = 0 it
// only sets the coordinate count to zero, leaving every texture kind as the block had it.
void Textured(FixedFunctionStateBlock& b, int stages)
{
    b.inputs.texCoordCount = stages;
    for (int s = 0; s < stages; ++s) {
        b.inputs.texCoordSize[s] = 2;
        b.state.textureKind[s] = TextureKind::Tex2D;
    }
}

// The hand-written cases come first, followed by generated sweeps. Each change is applied to a
// default block, not to LitTextured, unless the case calls LitTextured itself.
std::vector<GlslCase> GlslCases()
{
    std::vector<GlslCase> cases = {
        {"starting state", [](auto&) {}},
        {"unlit colours", [](auto& b) {
             b.renderStates[D3DRS_LIGHTING] = FALSE;
             b.inputs.diffuse = b.inputs.specular = true;
             b.renderStates[D3DRS_SPECULARENABLE] = TRUE;
         }},
        {"pre-transformed, textured, fogged from specular", [](auto& b) {
             b.inputs.positionT = b.inputs.diffuse = b.inputs.specular = true;
             Textured(b, 1);
             b.renderStates[D3DRS_FOGENABLE] = TRUE;
         }},
        {"every light kind with specular and vertex colour sources", [](auto& b) {
             // Lights 1, 2 and 7 are enabled alongside light 0, so the highest light slot is
             // included. Ambient and emissive material are taken from the two vertex colours.
             LitTextured(b);
             b.inputs.specular = true;
             b.lights[1].Type = D3DLIGHT_POINT;
             b.lights[2].Type = D3DLIGHT_SPOT;
             b.lights[7].Type = D3DLIGHT_SPOT;
             b.lightEnabled[1] = b.lightEnabled[2] = b.lightEnabled[7] = true;
             b.renderStates[D3DRS_SPECULARENABLE] = TRUE;
             b.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
             b.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR1;
             b.renderStates[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_COLOR2;
         }},
        {"non-local viewer, lit without normals", [](auto& b) {
             // LitTextured is not called, so the normal input keeps the fresh block's value while
             // a point light and specular are requested.
             b.lights[0].Type = D3DLIGHT_POINT;
             b.lightEnabled[0] = true;
             b.renderStates[D3DRS_SPECULARENABLE] = TRUE;
             b.renderStates[D3DRS_LOCALVIEWER] = FALSE;
         }},
        {"indexed blending over three weights", [](auto& b) {
             LitTextured(b);
             // Three weights with indices combine several matrices per vertex. The one-weight case
             // below combines them without indices and without lighting.
             b.inputs.blendWeights = 3;
             b.inputs.blendIndices = true;
             b.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_3WEIGHTS;
             b.renderStates[D3DRS_INDEXEDVERTEXBLENDENABLE] = TRUE;
         }},
        {"blending over one weight, unlit", [](auto& b) {
             b.inputs.blendWeights = 1;
             b.renderStates[D3DRS_VERTEXBLEND] = D3DVBF_1WEIGHTS;
             b.renderStates[D3DRS_LIGHTING] = FALSE;
         }},
        {"every coordinate generation with transforms", [](auto& b) {
             LitTextured(b);
             // Textured(b, 8) runs after LitTextured and sets all eight stages to two components.
             // The next three lines then give stages 1 to 3 sizes 1, 3 and 4. The gens and flags
             // arrays are paired by stage index; D3DTSS_TCI_PASSTHRU | n selects coordinate set n.
             Textured(b, 8);
             b.inputs.texCoordSize[1] = 1;
             b.inputs.texCoordSize[2] = 3;
             b.inputs.texCoordSize[3] = 4;
             const DWORD gens[] = {D3DTSS_TCI_PASSTHRU | 1, D3DTSS_TCI_PASSTHRU | 2, D3DTSS_TCI_CAMERASPACENORMAL,
                                   D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR,
                                   D3DTSS_TCI_SPHEREMAP, D3DTSS_TCI_PASSTHRU | 3, D3DTSS_TCI_PASSTHRU | 6};
             const DWORD flags[] = {D3DTTFF_COUNT1, D3DTTFF_COUNT2, D3DTTFF_COUNT3,
                                    D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, D3DTTFF_COUNT3,
                                    D3DTTFF_COUNT2, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, D3DTTFF_DISABLE};
             for (int s = 0; s < 8; ++s) {
                 b.Stage(s)[D3DTSS_TEXCOORDINDEX] = gens[s];
                 b.Stage(s)[D3DTSS_TEXTURETRANSFORMFLAGS] = flags[s];
                 b.Stage(s)[D3DTSS_COLOROP] = D3DTOP_MODULATE;
                 b.Stage(s)[D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
             }
             // Stage 4 generates the reflection vector with three components, and a cube texture
             // is what a three-component lookup reads.
             b.state.textureKind[4] = TextureKind::Cube;
         }},
        {"vertex fog with range, alpha test, flat shading", [](auto& b) {
             b.renderStates[D3DRS_FOGENABLE] = TRUE;
             b.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP2;
             // This combines EXP2 vertex fog, range-based distance, an alpha test with
             // D3DCMP_GREATEREQUAL and flat shading in one program.
             b.renderStates[D3DRS_RANGEFOGENABLE] = TRUE;
             b.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
             b.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATEREQUAL;
             b.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
         }},
        {"table fog, clip planes, point sprites with scale", [](auto& b) {
             Textured(b, 1);
             b.renderStates[D3DRS_FOGENABLE] = TRUE;
             b.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_EXP;
             // The enabled clip planes 0, 3 and 5 are not contiguous, which tests that plane
             // selection follows the bits rather than a count.
             b.renderStates[D3DRS_CLIPPLANEENABLE] = D3DCLIPPLANE0 | D3DCLIPPLANE3 | D3DCLIPPLANE5;
             b.state.drawingPoints = true;
             b.inputs.pointSize = true;
             b.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE;
             b.renderStates[D3DRS_POINTSCALEENABLE] = TRUE;
         }},
        {"bump mapping with luminance into a projected stage", [](auto& b) {
             Textured(b, 3);
             // Two bump stages in a row, the second with projected three-component coordinates,
             // feed a third stage that modulates.
             b.Stage(0)[D3DTSS_COLOROP] = D3DTOP_BUMPENVMAPLUMINANCE;
             b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_BUMPENVMAP;
             b.Stage(1)[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
             b.Stage(2)[D3DTSS_COLOROP] = D3DTOP_MODULATE;
         }},
        {"temp register, constants and modifiers across stages", [](auto& b) {
             Textured(b, 2);
             // Stage 0 writes its result into the temp register, and stage 1 reads it back through
             // LERP and MULTIPLYADD, with complement and alpha-replicate modifiers on the
             // arguments.
             b.Stage(0)[D3DTSS_RESULTARG] = D3DTA_TEMP;
             b.Stage(0)[D3DTSS_COLORARG2] = D3DTA_CONSTANT | D3DTA_ALPHAREPLICATE;
             b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_LERP;
             b.Stage(1)[D3DTSS_COLORARG0] = D3DTA_TEMP | D3DTA_COMPLEMENT;
             b.Stage(1)[D3DTSS_COLORARG2] = D3DTA_SPECULAR;
             b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_MULTIPLYADD;
             b.Stage(1)[D3DTSS_ALPHAARG0] = D3DTA_TEMP;
             b.Stage(1)[D3DTSS_ALPHAARG2] = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
         }},
    };
    // Every operation as colour and alpha operation, on a textured and an
    // untextured stage, followed by a second stage that reads the first.
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        for (bool textured : {true, false}) {
            cases.push_back({"operation " + std::to_string(op) + (textured ? " textured" : " untextured"),
                             [op, textured](auto& b) {
                                 Textured(b, textured ? 2 : 0);
                                 b.Stage(0)[D3DTSS_COLOROP] = op;
                                 b.Stage(0)[D3DTSS_ALPHAOP] = op;
                                 // COLORARG0 is only read by the three-argument operations such as
                                 // MULTIPLYADD and LERP; the texture factor gives them a defined
                                 // third input.
                                 b.Stage(0)[D3DTSS_COLORARG0] = D3DTA_TFACTOR;
                                 b.Stage(1)[D3DTSS_COLOROP] = D3DTOP_MODULATE2X;
                                 b.Stage(1)[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
                             }});
        }
    }
    // Every alpha function and fog table mode.
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        cases.push_back({"alpha function " + std::to_string(func), [func](auto& b) {
                             b.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
                             b.renderStates[D3DRS_ALPHAFUNC] = func;
                         }});
    // The loop starts at D3DFOG_EXP, so D3DFOG_NONE is excluded. Table and vertex mode are set to
    // the same mode in each case.
    for (DWORD mode = D3DFOG_EXP; mode <= D3DFOG_LINEAR; ++mode)
        cases.push_back({"fog mode " + std::to_string(mode), [mode](auto& b) {
                             b.renderStates[D3DRS_FOGENABLE] = TRUE;
                             b.renderStates[D3DRS_FOGTABLEMODE] = mode;
                             b.renderStates[D3DRS_FOGVERTEXMODE] = mode;
                         }});
    return cases;
}

TEST(FixedFunctionGlsl, RepresentativeStatesCompileAndLink)
{
    // One checker serves every case, so glslang is set up and torn down once.
    const GlslCheck glsl;
    for (const GlslCase& c : GlslCases()) {
        FixedFunctionStateBlock b;
        c.change(b);
        // The vertex source depends on both state and inputs, while the fragment source depends on
        // state only.
        const std::string vertex = GenerateFixedFunctionVertexSource(b.state, b.inputs);
        const std::string fragment = GenerateFixedFunctionFragmentSource(b.state);
        // On failure, the message shows the glslang log and source next to the case name.
        EXPECT_EQ(glsl.Check(vertex, fragment), "") << c.name;
    }
}

} // namespace

} // namespace fixed_function_test
