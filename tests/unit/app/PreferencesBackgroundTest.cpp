/*
 * Table tests for the background painting helpers. LayoutBitmap places a bitmap of a given size in
 * a client area for a mode, and PlanBackground turns the page view state and the Settings
 * background fields into a fill, a bitmap path and a mode. Each case carries a label that is
 * streamed into its failure message.
 */
#include <gtest/gtest.h>

#include "app/Background.h"
#include "settings/Settings.h"

using namespace calvora;

TEST(Background, BitmapLayout) {
    // cw and ch are the client size; bw and bh are the bitmap size.
    struct Case {
        const char* what;
        BitmapMode mode;
        int cw, ch, bw, bh;
        BitmapLayout expected;
    };
    // Tiled counts are ceil(ch/bh) then ceil(cw/bw): 100/40 rounds up to 3 and 100/30 to 4.
    // Centred offsets are (client − bitmap)/2 truncated toward zero, so (101−21)/2 = 40 and
    // (100−301)/2 = −100. Mode None or any zero size gives the default layout.
    const Case cases[] = {
        {"tiled, partial last row and column",
         BitmapMode::Tiled,
         100,
         100,
         30,
         40,
         {{0, 0, 30, 40}, 3, 4}},
        {"tiled, exact fit", BitmapMode::Tiled, 90, 80, 30, 40, {{0, 0, 30, 40}, 2, 3}},
        {"tiled, bitmap larger than client",
         BitmapMode::Tiled,
         10,
         10,
         30,
         40,
         {{0, 0, 30, 40}, 1, 1}},
        {"centred, integer halving",
         BitmapMode::Centred,
         101,
         51,
         21,
         11,
         {{40, 20, 21, 11}, 1, 1}},
        {"centred, bitmap larger than client",
         BitmapMode::Centred,
         100,
         100,
         301,
         200,
         {{-100, -50, 301, 200}, 1, 1}},
        {"stretched", BitmapMode::Stretched, 640, 480, 3, 7, {{0, 0, 640, 480}, 1, 1}},
        {"no bitmap", BitmapMode::None, 640, 480, 3, 7, {}},
        {"empty bitmap", BitmapMode::Tiled, 640, 480, 0, 7, {}},
        {"empty client", BitmapMode::Centred, 0, 480, 3, 7, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutBitmap(c.mode, c.cw, c.ch, c.bw, c.bh), c.expected) << c.what;
}

TEST(Background, PlanFollowsPagesAndSettings) {
    struct Case {
        const char* what;
        PageViewState view;
        std::uint16_t state;
        const char* bitmap;
        BackgroundFill fill;
        const char* expectedBitmap;
        BitmapMode mode;
    };
    // Stored modes 1 to 3 pick tiled, centred and stretched; 0, values above 3 or an empty path
    // give none. A page with its own bitmap uses it stretched whatever the stored mode, unless the
    // last view flag is set. Without a current page the fill is ButtonShadow, and with none open
    // it is DarkShadow.
    const Case cases[] = {
        {"no current page",
         {false, 2, "", false},
         1,
         "/b.bmp",
         BackgroundFill::ButtonShadow,
         "",
         BitmapMode::None},
        {"current page, none open",
         {true, 0, "", false},
         0,
         "",
         BackgroundFill::DarkShadow,
         "",
         BitmapMode::None},
        {"tiled",
         {true, 1, "", false},
         1,
         "/b.bmp",
         BackgroundFill::Colour,
         "/b.bmp",
         BitmapMode::Tiled},
        {"centred",
         {true, 1, "", false},
         2,
         "/b.bmp",
         BackgroundFill::Colour,
         "/b.bmp",
         BitmapMode::Centred},
        {"stretched",
         {true, 1, "", false},
         3,
         "/b.bmp",
         BackgroundFill::Colour,
         "/b.bmp",
         BitmapMode::Stretched},
        {"mode above 3",
         {true, 1, "", false},
         4,
         "/b.bmp",
         BackgroundFill::Colour,
         "",
         BitmapMode::None},
        {"mode 0", {true, 1, "", false}, 0, "/b.bmp", BackgroundFill::Colour, "", BitmapMode::None},
        {"mode without a file",
         {true, 1, "", false},
         1,
         "",
         BackgroundFill::Colour,
         "",
         BitmapMode::None},
        {"page background is stretched",
         {true, 3, "/page.bmp", false},
         1,
         "/b.bmp",
         BackgroundFill::Colour,
         "/page.bmp",
         BitmapMode::Stretched},
        {"knob LiveMap",
         {true, 3, "/page.bmp", true},
         1,
         "/b.bmp",
         BackgroundFill::Colour,
         "",
         BitmapMode::None},
    };
    for (const Case& c : cases) {
        Settings s;
        // A fixed colour so that Colour fills can be checked against it.
        s.backgroundColour = 0x00112233;
        s.backgroundState = c.state;
        s.backgroundBitmap = c.bitmap;
        const BackgroundPlan plan = PlanBackground(c.view, s);
        EXPECT_EQ(plan.fill, c.fill) << c.what;
        EXPECT_EQ(plan.bitmap, c.expectedBitmap) << c.what;
        EXPECT_EQ(plan.mode, c.mode) << c.what;
        // Only a Colour fill is expected to carry the stored colour.
        if (plan.fill == BackgroundFill::Colour) {
            EXPECT_EQ(plan.colour, 0x00112233u) << c.what;
        }
    }
}
