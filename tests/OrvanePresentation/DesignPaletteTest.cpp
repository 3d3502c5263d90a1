/*
 * Checks that a packed colour splits into channels as fractions of 255, 0x6CD7EE giving 108, 215
 * and 238, and pins a few entries of the dark and light palettes.
 */
#include "OrvanePresentation/AppModel/DesignPalette.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(DesignPalette, ChannelsAndTheTwoPalettes)
{
    const DesignColor accent = DesignPalette::dark.accent;
    EXPECT_EQ(accent.hex, 0x6CD7EEu);
    EXPECT_DOUBLE_EQ(accent.red(), 108 / 255.0);
    EXPECT_DOUBLE_EQ(accent.green(), 215 / 255.0);
    EXPECT_DOUBLE_EQ(accent.blue(), 238 / 255.0);
    EXPECT_EQ(DesignPalette::light.surface, DesignPalette::light.onAccent);
    EXPECT_EQ(DesignPalette::light.text.hex, 0x152033u);
    EXPECT_EQ(DesignPalette::dark.border.hex, 0x344154u);
    EXPECT_NE(DesignPalette::dark, DesignPalette::light);
}
