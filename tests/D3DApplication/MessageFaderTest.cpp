// The fading on-screen messages: their visibility over time, the opacity the
// oldest one reports, and the shadow drawn under each.
#include "D3DApplication/MessageFader.h"

#include "Graphics/CachedText.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace message_fader_test {

using namespace TestSupport;

TEST(MessageFader, VisibilityTimeline)
{
    CManualClock clock;
    MessageFader fader(&clock);
    fader.Add("Hello", 10.0f, 20.0f, D3DXCOLOR(1.0f, 0.5f, 0.25f, 1.0f), 1.0f, 0.5f, 3.0f);
    struct Step
    {
        double time;  // seconds since Add
        int opacity;  // as drawn
        bool queued;
    };
    const Step steps[] = {
        {0.25, 0, true},    // before its start
        {0.625, 127, true}, // half-way through the fade-in
        {2.0, 255, true},   // full
        {3.375, 127, true}, // half-way through the fade-out
        {3.6, 127, false},  // expired: removed
    };
    for (const Step& step : steps) {
        clock.m_Time = step.time;
        fader.Draw(nullptr);
        EXPECT_EQ(!fader.GetMessages().empty(), step.queued) << step.time;
        if (step.queued) {
            EXPECT_EQ(fader.GetOldestOpacity(), step.opacity) << step.time;
        }
    }
    EXPECT_EQ(fader.GetOldestOpacity(), 0);
}

TEST(MessageFader, ShortMessageFadesMultiplyAndShadowLiesUnderTheText)
{
    CManualClock clock;
    MessageFader fader(&clock);
    fader.m_fShadowShiftX = -0.1f;
    fader.m_fShadowShiftY = 1.0f;
    fader.Add("Hi", 8.0f, 8.0f, D3DXCOLOR(0.2f, 0.4f, 0.6f, 1.0f), 2.0f, 0.0f, 0.3f);
    clock.m_Time = 0.15;
    CachedText batch;
    fader.Draw(&batch);
    // 0.15 / 0.25 x (0.3 - 0.15) / 0.25 = 0.36
    EXPECT_EQ(fader.GetOldestOpacity(), static_cast<int>(0.36f * 255.0f));
    ASSERT_EQ(batch.GetItems().size(), 2u);
    const CachedText::Item& shadow = batch.GetItems()[0];
    const CachedText::Item& text = batch.GetItems()[1];
    EXPECT_EQ(shadow.m_Color.r, 0.0f);
    EXPECT_NEAR(shadow.m_Color.a, 0.36f, 1e-5f);
    EXPECT_EQ(text.m_Color.b, 0.6f);
    EXPECT_GT(shadow.m_Y, text.m_Y);  // the text sits above its shadow
}

} // namespace message_fader_test
