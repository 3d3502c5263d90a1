/*
 * Checks the colours and fonts of OvTheme, first as plain values and then as they appear on a
 * page. Palette entries are numbers, and a local helper unpacks them separately from designColor,
 * so the theme's own conversion is not used to check itself. The last two tests set an appearance,
 * show a label and read back pixels and the page's palette, also after the appearance has changed
 * under an existing page.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Takes eight bits each for red, green and blue and ignores the top byte; alpha becomes 255.
// 0x6CD7EE gives (108, 215, 238).
QColor rgb(std::uint32_t hex)
{
    return QColor::fromRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}

} // namespace

TEST(OvTheme, TokensOfTheFourAppearancesComeFromTheirPalette)
{
    for (bool dark : {false, true}) {
        for (bool contrast : {false, true}) {
            // The checks below are the same in four passes, so a failure message needs the two
            // flags to tell which pass it came from.
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " contrast " << contrast);
            const OvTheme theme{dark, contrast};
            const DesignPalette &palette = dark ? DesignPalette::dark : DesignPalette::light;
            EXPECT_EQ(theme.canvas(), rgb(palette.canvas.hex));
            EXPECT_EQ(theme.navigation(), rgb(palette.navigation.hex));
            EXPECT_EQ(theme.surface(), rgb(palette.surface.hex));
            EXPECT_EQ(theme.raised(), rgb(palette.raised.hex));
            EXPECT_EQ(theme.text(), rgb(palette.text.hex));
            EXPECT_EQ(theme.secondary(), rgb(palette.secondary.hex));
            EXPECT_EQ(theme.accent(), rgb(palette.accent.hex));
            EXPECT_EQ(theme.onAccent(), rgb(palette.onAccent.hex));
            EXPECT_EQ(theme.success(), rgb(palette.success.hex));
            EXPECT_EQ(theme.warning(), rgb(palette.warning.hex));
            EXPECT_EQ(theme.fault(), rgb(palette.fault.hex));
            // Only the border looks at the contrast: the secondary colour under increased contrast.
            EXPECT_EQ(theme.border(), rgb(contrast ? palette.secondary.hex : palette.border.hex));
            // Flipping the contrast alone must leave this colour as it is.
            EXPECT_EQ(theme.secondary(), (OvTheme{dark, !contrast}).secondary());
            EXPECT_EQ(theme.border().alpha(), 255);
        }
    }
    // If the two light colours were equal, the border check in the loop could not tell which one
    // was used.
    EXPECT_NE((OvTheme{false, false}).border(), (OvTheme{false, false}).secondary());
}

TEST(OvTheme, TheTopByteOfAColourChangesNothing)
{
    EXPECT_EQ(designColor(DesignColor{0xFFFFFF}), QColor(255, 255, 255));
    EXPECT_EQ(designColor(DesignColor{0x000000}), QColor(0, 0, 0));
    // The byte 0xAB is dropped and not read as alpha, so both sides are the same opaque colour.
    EXPECT_EQ(designColor(DesignColor{0xAB6CD7EE}), designColor(DesignColor{0x6CD7EE}));
    EXPECT_EQ(designColor(DesignColor{0xFF000000}).alpha(), 255);
}

TEST(OvTheme, FontTokensHaveTheirSizesAndWeights)
{
    struct Case {
        const QFont &font;
        int pixels;
        QFont::Weight weight;
    };
    const Case cases[] = {{OvTheme::displayFont(), 24, QFont::DemiBold},   {OvTheme::largeTitleFont(), 18, QFont::DemiBold},
                          {OvTheme::titleFont(), 17, QFont::DemiBold},     {OvTheme::selectorFont(), 14, QFont::DemiBold},
                          {OvTheme::buttonFont(), 14, QFont::DemiBold},    {OvTheme::headlineFont(), 13, QFont::DemiBold},
                          {OvTheme::labelFont(), 13, QFont::Medium},       {OvTheme::bodyFont(), 13, QFont::Normal},
                          {OvTheme::captionFont(), 12, QFont::Normal},     {OvTheme::monoFont(), 12, QFont::Normal},
                          {OvTheme::monoMediumFont(), 12, QFont::Medium},  {OvTheme::monoStrongFont(), 12, QFont::DemiBold}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.font.pixelSize(), c.pixels);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
    // Compares addresses, not values: two equal copies would pass a value comparison. Callers may
    // therefore keep a reference, as Case does.
    EXPECT_EQ(&OvTheme::bodyFont(), &OvTheme::bodyFont()); // made once
    // QFontInfo describes the font the system really found, so this fails where a request for a
    // fixed-pitch font ends in a proportional one.
    EXPECT_TRUE(QFontInfo(OvTheme::monoFont()).fixedPitch());
    EXPECT_EQ(OvTheme::selectorFont(), OvTheme::buttonFont());
}

TEST(OvTheme, APlainLabelOnThePageDrawsBodyTextInTheTextColourOnCanvas)
{
    for (bool dark : {false, true}) {
        ScopedAppearance appearance({dark, false, false});
        const OvTheme theme = OvTheme::current();
        auto *label = new QLabel(QStringLiteral("WWWW MMMM"));
        auto page = showOnPage(label, QSize(240, 80));
        // The label sets no font itself, so the size has to come from the page or the application.
        EXPECT_EQ(label->font().pixelSize(), 13);
        const QImage image = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Two opposite corners, a little inside the edge, show that the canvas colour covers the
        // page and not just the area behind the label.
        EXPECT_EQ(QColor(image.pixel(2, 2)), theme.canvas());
        EXPECT_EQ(QColor(image.pixel(image.width() - 3, image.height() - 3)), theme.canvas());
        // The glyphs' solid strokes are the text colour itself.
        const QImage text = drawn(label);
        // Smoothed glyph edges are blends of text and background and match neither colour exactly,
        // so the test counts exact matches and asks for more than ten.
        int exact = 0;
        for (int y = 0; y < text.height(); ++y) {
            for (int x = 0; x < text.width(); ++x) exact += QColor(text.pixel(x, y)) == theme.text();
        }
        EXPECT_GT(exact, 10);
        EXPECT_EQ(page->palette().color(QPalette::Highlight), theme.accent());
    }
}

TEST(OvTheme, ThePageFollowsAChangeOfAppearance)
{
    ScopedAppearance appearance({false, false, false});
    auto page = showOnPage(new QLabel(QStringLiteral("x")), QSize(60, 40));
    EXPECT_EQ(page->palette().color(QPalette::Window), (OvTheme{false, false}).canvas());
    // The page already exists here, so its palette must be updated in place. The first flag is the
    // dark one, as the expected OvTheme{true, false} shows.
    appearance.appearance().set({true, false, false});
    EXPECT_EQ(page->palette().color(QPalette::Window), (OvTheme{true, false}).canvas());
    EXPECT_EQ(page->palette().color(QPalette::WindowText), (OvTheme{true, false}).text());
}
