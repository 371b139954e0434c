// GL contexts without a display: SDL's offscreen driver, EGL directly, and
// the renderer report.
#include "Platform/GLContext.h"
#include "Platform/GLInfo.h"
#include "Platform/Window.h"
#include "Utils/Log.h"
#include "support/ScopedEnv.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

namespace gl_context_test {

using namespace Platform;
using TestSupport::VideoSession;

namespace {

// Clears to a colour and reads one pixel of the default framebuffer back.
void ExpectClearReadsBack(GLContext& context, int x, int y)
{
    // Every clear goes to whichever context is current, so the context is made current first.
    ASSERT_TRUE(context.MakeCurrent());
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // Green 0.5 becomes 127.5 in eight bits and may round to either 127 or 128, hence the
    // tolerance of one.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(context.SwapBuffers());
}

} // namespace

// (63, 47) is the last pixel in each direction of the 64 by 48 framebuffer.
TEST(GLContextTest, HeadlessThroughTheOffscreenDriver)
{
    VideoSession video(VideoSession::Want::Offscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();
    std::unique_ptr<GLContext> context = GLContext::CreateHeadless(64, 48);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetSurfaceKind(), GLSurfaceKind::SdlOffscreen);
    ExpectClearReadsBack(*context, 63, 47);
    // epoxy reports the version times ten, so 45 means OpenGL 4.5.
    EXPECT_GE(epoxy_gl_version(), 45);
    EXPECT_NE(g_Log.GetText().find("GL: OpenGL 4.5 compatibility context through SDL's offscreen driver"),
              std::string::npos);

    GLInfo info = QueryGLInfo();
    EXPECT_FALSE(info.renderer.empty());
    // rfind with position 0 acts as a starts-with test.
    EXPECT_EQ(info.version.rfind("4.5", 0), 0u) << info.version;

    // A window of the offscreen driver takes a context as a real one does.
    WindowDesc desc;
    desc.width = 32;
    desc.height = 16;
    HWND hwnd = CreateWindow(desc);
    ASSERT_NE(hwnd, nullptr);
    std::unique_ptr<GLContext> windowContext = GLContext::CreateForWindow(hwnd);
    ASSERT_NE(windowContext, nullptr);
    EXPECT_EQ(windowContext->GetSurfaceKind(), GLSurfaceKind::SdlOffscreen);
    ExpectClearReadsBack(*windowContext, 31, 15);
}

TEST(GLContextTest, HeadlessThroughEglWithoutAnyVideoSystem)
{
    // With DISPLAY unset and no video session started, the headless context must come from an EGL
    // pbuffer and has no window.
    TestSupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    std::unique_ptr<GLContext> context = GLContext::CreateHeadless(40, 30);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetSurfaceKind(), GLSurfaceKind::EglPbuffer);
    EXPECT_EQ(context->GetWindow(), nullptr);
    int width = 0, height = 0;
    context->GetDrawableSize(width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    ExpectClearReadsBack(*context, 39, 29);
    EXPECT_NE(g_Log.GetText().find("GL: OpenGL 4.5 compatibility context through EGL directly"), std::string::npos);
    EXPECT_FALSE(QueryGLInfo().renderer.empty());

    // After the context is destroyed none is current, so the query returns an empty renderer.
    context.reset();
    EXPECT_TRUE(QueryGLInfo().renderer.empty());  // nothing current: nothing asked
}

TEST(GLContextTest, BadRequestsAreRefusedWithALogLine)
{
    // These are a zero width, an oversized height and a null window, all tried before any video
    // session starts.
    EXPECT_EQ(GLContext::CreateHeadless(0, 10), nullptr);
    EXPECT_EQ(GLContext::CreateHeadless(10, 100000), nullptr);
    EXPECT_EQ(GLContext::CreateForWindow(nullptr), nullptr);
    EXPECT_NE(g_Log.GetText().find("GL: bad headless framebuffer size 0 x 10"), std::string::npos);

    VideoSession video(VideoSession::Want::Offscreen);
    ASSERT_TRUE(video.Started()) << video.SkipReason();
    WindowDesc desc;
    // A window created without OpenGL is refused a context, and a log line explains why.
    desc.opengl = false;
    HWND plain = CreateWindow(desc);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GLContext::CreateForWindow(plain), nullptr);
    EXPECT_NE(g_Log.GetText().find("was made without OpenGL"), std::string::npos);
}

TEST(GLContextTest, GlxContextReportsVideoMemory)
{
    VideoSession video(VideoSession::Want::X11);
    if (!video.Started())
        GTEST_SKIP() << video.SkipReason();
    HWND hwnd = CreateWindow(WindowDesc());
    ASSERT_NE(hwnd, nullptr);
    std::unique_ptr<GLContext> context = GLContext::CreateForWindow(hwnd);
    ASSERT_NE(context, nullptr);
    GLInfo info = QueryGLInfo();
    EXPECT_FALSE(info.vendor.empty());
    // Mesa answers the GLX query for every driver, llvmpipe included.
    EXPECT_EQ(info.videoMemorySource, "GLX_MESA_query_renderer");
    EXPECT_GT(info.videoMemoryBytes, 0u);

    // Headless rendering while X runs goes to EGL, beside the window's context.
    std::unique_ptr<GLContext> headless = GLContext::CreateHeadless(8, 8);
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(headless->GetSurfaceKind(), GLSurfaceKind::EglPbuffer);
    ExpectClearReadsBack(*headless, 7, 7);
    ExpectClearReadsBack(*context, 10, 10);
}

} // namespace gl_context_test
