// Draws translated shaders through Mesa with a headless EGL context and reads
// the pixels back: proves that register-file packing, matrix orientation,
// VPOS and sampler units behave as Direct3D 9 content expects. Skips when no
// GL 4.5 context can be made.
#include "Platform/Shader/AsmTranslator.h"
#include "Platform/Shader/HlslTranslator.h"
#include "Platform/Shader/ShaderBinding.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace shader_pixel_test {

using namespace Platform::Shader;

namespace {

// Fixture that gives each test a current GL 4.5 compatibility context with no window, set to
// Direct3D clip conventions, plus helpers that link translated shaders and draw into a float
// target.
class ShaderPixel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The surfaceless Mesa platform gives a display without any window system.
        m_Display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
            GTEST_SKIP() << "no headless EGL display";
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        // EGL_NO_CONFIG_KHR makes a context with no default surface, so every draw goes to the
        // framebuffer object made in Draw.
        m_Context = eglCreateContext(m_Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_Context == EGL_NO_CONTEXT || !eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context))
            GTEST_SKIP() << "no GL 4.5 compatibility context";
        // Direct3D conventions: [0,1] depth and the first row at the top.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    }

    void TearDown() override
    {
        // Only a context that was made is released; a skipped SetUp can leave m_Context at
        // EGL_NO_CONTEXT.
        if (m_Context != EGL_NO_CONTEXT) {
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(m_Display, m_Context);
        }
    }

    // A compile failure is reported with the info log and the source, but the shader is still
    // returned, so the test goes on and the link then fails as well.
    static GLuint Compile(GLenum type, const std::string& text)
    {
        GLuint shader = glCreateShader(type);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        EXPECT_TRUE(ok) << log << text;
        return shader;
    }

    static GLuint Link(const ShaderTranslation& vs, const ShaderTranslation& ps)
    {
        EXPECT_TRUE(vs.ok) << vs.messages;
        EXPECT_TRUE(ps.ok) << ps.messages;
        GLuint program = glCreateProgram();
        glAttachShader(program, Compile(GL_VERTEX_SHADER, vs.glsl));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER, ps.glsl));
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        EXPECT_TRUE(ok) << log;
        return program;
    }

    // Uploads size bytes into a new uniform buffer and attaches it to the given binding index, the
    // slot the binding constants name for the register files and device state.
    static void BindBlock(GLuint binding, const void* data, std::size_t size)
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    }

    // Draws triangles (x, y, z, w per vertex; one full-viewport triangle by
    // default) into a width x height float target and returns its pixels,
    // first row first.
    static std::vector<std::array<float, 4>> Draw(GLuint program, int width, const std::vector<float>& vertexRegisters,
                                                  int height = 1, std::vector<float> triangles = {},
                                                  const DeviceStateBlock& state = {})
    {
        // Both constant files are zero-filled at full size and the caller's registers fill the
        // start, so vertexRegisters must not hold more than kConstantFileBytes worth of floats.
        std::vector<float> vsFile(kConstantFileBytes / sizeof(float), 0.0f);
        std::copy(vertexRegisters.begin(), vertexRegisters.end(), vsFile.begin());
        const std::vector<float> psFile(kConstantFileBytes / sizeof(float), 0.0f);
        if (triangles.empty())
            triangles = {-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1};
        BindBlock(kVertexConstantBinding, vsFile.data(), kConstantFileBytes);
        BindBlock(kPixelConstantBinding, psFile.data(), kConstantFileBytes);
        BindBlock(kDeviceStateBinding, &state, sizeof state);

        GLuint target = 0, framebuffer = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // A 32-bit float target keeps negative and fractional shader outputs, such as -2 or 24.5,
        // without clamping them to [0,1].
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        GLuint vertices = 0, layout = 0;
        glGenVertexArrays(1, &layout);
        glBindVertexArray(layout);
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(float)), triangles.data(), GL_STATIC_DRAW);
        // The position data goes to the attribute slot the translator assigns to POSITION0, so the
        // vertex shader's position input is fed.
        const GLuint position = static_cast<GLuint>(AttributeLocation({SemanticUsage::Position, 0}));
        glVertexAttribPointer(position, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(position);

        glUseProgram(program);
        // Each vertex is four floats, so the vertex count is the float count divided by four.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 4));
        std::vector<std::array<float, 4>> pixels(static_cast<std::size_t>(width * height));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }

    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
};

// HLSL matrices as written: M[row][column].
float MatM(int r, int c) { return 1.0f + static_cast<float>(r * 4 + c); }
float MatR(int r, int c) { return 0.5f * static_cast<float>(r - c) + static_cast<float>(r); }
float MatB(int r, int c) { return 2.0f + static_cast<float>(r) - 3.0f * static_cast<float>(c); }
constexpr float kV[4] = {1.0f, -2.0f, 3.0f, 0.5f};

// The register file as the effect system fills it: column_major matrices one
// column per register, row_major ones one row per register.
std::vector<float> Registers()
{
    // Thirteen registers of four floats each: M in c0 to c3, R in c4 to c7, B in c8 to c10 and V
    // in c12, with c11 left zero.
    std::vector<float> regs(13 * 4, 0.0f);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) {
            // Register c(k) holds column k of M: component i is M[i][k], so c1.y is MatM(1,1) = 6.
            regs[static_cast<std::size_t>((0 + k) * 4 + i)] = MatM(i, k);
            // Register c(4+k) holds row k of R, with component i being R[k][i].
            regs[static_cast<std::size_t>((4 + k) * 4 + i)] = MatR(k, i);
        }
    // A float4x3 has three columns, so B fills only c8, c9 and c10.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            regs[static_cast<std::size_t>((8 + k) * 4 + i)] = MatB(i, k);
    for (int i = 0; i < 4; ++i)
        regs[static_cast<std::size_t>(12 * 4 + i)] = kV[i];
    return regs;
}

// mul(V, X) with X of `columns` columns.
template <class F>
std::array<float, 4> RowTimes(F matrix, int columns)
{
    std::array<float, 4> out{};
    // out[c] is the sum over r of V[r] * X[r][c]; for column 0 of MatM that is 1*1 - 2*5 + 3*9 +
    // 0.5*13 = 24.5.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r)
            out[static_cast<std::size_t>(c)] += kV[r] * matrix(r, c);
    return out;
}

void ExpectNear(const std::array<float, 4>& got, const std::array<float, 4>& want, int components, const char* what)
{
    // Only the first components are compared, so a three-column product leaves w unchecked.
    for (int i = 0; i < components; ++i)
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-4f) << what << " component " << i;
}

// VPOS must give whole pixel numbers for these comparisons to match: on a 3 x 1 target, pixel 0
// shows a, pixel 1 shows b and pixel 2 shows c.
const char* const kSelectByPixel =
    "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2, float2 pos : VPOS) : COLOR0\n"
    "{\n"
    "    return pos.x == 0 ? a : (pos.x == 1 ? b : c);\n"
    "}\n";

} // namespace

TEST_F(ShaderPixel, HlslMatricesReadRegistersAsDirect3DDoes)
{
    const char* vertex =
        "float4x4 M : register(c0);\n"
        "row_major float4x4 R : register(c4);\n"
        "float4x3 B : register(c8);\n"
        "float4 V : register(c12);\n"
        "struct Out { float4 pos : POSITION; float4 a : TEXCOORD0; float4 b : TEXCOORD1; float4 c : TEXCOORD2; };\n"
        "Out main(float4 p : POSITION)\n"
        "{\n"
        "    Out o;\n"
        "    o.pos = p;\n"
        "    o.a = mul(V, M);\n"
        "    o.b = mul(V, R);\n"
        "    o.c = float4(mul(V, B), 1);\n"
        "    return o;\n"
        "}\n";
    GLuint program = Link(TranslateHlsl({vertex, "main", "vs_3_0", {}, {}, "vs"}),
                          TranslateHlsl({kSelectByPixel, "main", "ps_3_0", {}, {}, "ps"}));
    // The target is three pixels wide, one pixel per product the vertex shader computes.
    std::vector<std::array<float, 4>> pixels = Draw(program, 3, Registers());
    ExpectNear(pixels[0], RowTimes(MatM, 4), 4, "column_major float4x4");
    ExpectNear(pixels[1], RowTimes(MatR, 4), 4, "row_major float4x4");
    ExpectNear(pixels[2], RowTimes(MatB, 3), 3, "column_major float4x3");
    // mul(V, B) yields three values; w comes from the 1 appended in the vertex shader.
    EXPECT_FLOAT_EQ(pixels[2][3], 1.0f);
}

TEST_F(ShaderPixel, AssemblyMatrixMacrosAgreeWithHlsl)
{
    // m4x4 takes four dot products of c12 with c0 to c3, which equals mul(V, M) when M is stored
    // one column per register; m4x3 does the same with c8 to c10 into xyz.
    const char* vertex =
        "vs.1.1\n"
        "dcl_position v0\n"
        "mov oPos, v0\n"
        "m4x4 oT0, c12, c0\n"
        "mov oT1, c12\n"
        "m4x3 oT2.xyz, c12, c8\n";
    GLuint program = Link(TranslateAsm(vertex), TranslateHlsl({kSelectByPixel, "main", "ps_3_0", {}, {}, "ps"}));
    std::vector<std::array<float, 4>> pixels = Draw(program, 3, Registers());
    ExpectNear(pixels[0], RowTimes(MatM, 4), 4, "m4x4");
    // mov copies c12 unchanged, which checks the component order the assembly path reads.
    ExpectNear(pixels[1], {kV[0], kV[1], kV[2], kV[3]}, 4, "mov");
    ExpectNear(pixels[2], RowTimes(MatB, 3), 3, "m4x3");
}

TEST_F(ShaderPixel, SamplerRegisterIsTheTextureUnitAndRowZeroIsTop)
{
    ShaderTranslation ps = TranslateHlsl({"sampler S : register(s3);\n"
                                          "float4 main() : COLOR0 { return tex2D(S, float2(0.75, 0.25)); }\n",
                                          "main", "ps_2_0", {}, {}, "ps"});
    ASSERT_TRUE(ps.ok) << ps.messages;
    ASSERT_EQ(ps.reflection.samplers.size(), 1u);
    const int unit = ps.reflection.samplers[0].textureUnit;
    // The register number s3 becomes texture unit 3 directly.
    EXPECT_EQ(unit, 3);

    // 2x2 texels uploaded first row first, as image files store them.
    const float texels[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    GLuint texture = 0;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unit 0 is made active again so that Draw binds its render target there, instead of replacing
    // the sampled texture on unit 3.
    glActiveTexture(GL_TEXTURE0);

    GLuint program = Link(TranslateHlsl({"float4 main(float4 p : POSITION) : POSITION { return p; }\n", "main", "vs_2_0", {}, {}, "vs"}), ps);
    // A 1 x 1 draw samples at its one pixel, and no vertex registers are needed.
    std::vector<std::array<float, 4>> pixels = Draw(program, 1, {});
    // (0.75, 0.25): right column of the first row.
    ExpectNear(pixels[0], {0, 1, 0, 1}, 4, "texel");
}

TEST_F(ShaderPixel, PositionFixupMovesPixelCentresToDirect3DPlaces)
{
    // A rectangle over window x, y in [-1, 0.25] (y down) on a 4 x 4 target.
    // Direct3D samples pixel (0,0) at (0,0), inside it; GL samples at
    // (0.5,0.5), outside it, until the fixup moves the geometry half a pixel.
    const float l = -1.5f, r = -0.875f, t = 1.5f, b = 0.875f;
    const std::vector<float> rectangle = {l, t, 0.5f, 1, r, t, 0.5f, 1, l, b, 0.5f, 1,
                                          r, t, 0.5f, 1, r, b, 0.5f, 1, l, b, 0.5f, 1};
    GLuint program = Link(TranslateHlsl({"float4 main(float4 p : POSITION) : POSITION { return p; }\n", "main", "vs_2_0", {}, {}, "vs"}),
                          TranslateHlsl({"float4 main() : COLOR0 { return 1; }\n", "main", "ps_2_0", {}, {}, "ps"}));
    DeviceStateBlock fixup{};
    // On a four-pixel-wide target a pixel spans 0.5 clip units, so 1/4 is half a pixel; y is
    // negative because window y runs down while clip y runs up.
    fixup.positionFixup[0] = 1.0f / 4;
    fixup.positionFixup[1] = -1.0f / 4;
    std::vector<std::array<float, 4>> without = Draw(program, 4, {}, 4, rectangle);
    // Shifted half a pixel right and down, the rectangle spans window [-0.5, 0.75], which covers
    // GL's sample at (0.5, 0.5) in pixel 0 and in no other pixel.
    std::vector<std::array<float, 4>> with = Draw(program, 4, {}, 4, rectangle, fixup);
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(without[i][0], 0.0f) << "pixel " << i;
        // Pixel 0 is the top-left one, because rows come back first row first.
        EXPECT_EQ(with[i][0], i == 0 ? 1.0f : 0.0f) << "pixel " << i;
    }
}

} // namespace shader_pixel_test
