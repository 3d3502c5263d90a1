/*
 * Shows notices, tool tips, empty states, field frames and surfaces on a test page and checks them
 * through their properties, their drawn pixels and clicks on their buttons. ScopedAppearance comes
 * first in the widget tests, so that the theme they read and the widget they build see the same
 * appearance. Expected colours come from OvTheme rather than from literals, while sizes are
 * written out as numbers. The corner test at the end needs no widget and probes a path with single
 * points.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtGui/QAccessible>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolTip>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QtCore/QtMath>
#include <cmath>

using namespace orvane;
using namespace orvane::testing;

TEST(OvNotice, OutsideTextIsShownLiterally)
{
    ScopedAppearance appearance;
    const QString markup = QStringLiteral("<b>x</b><img src=\"/etc/hostname\">");
    auto *notice = new OvNotice(markup, false, false);
    auto page = showOnPage(notice, QSize(480, 120));
    EXPECT_EQ(notice->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->textLabel()->text(), markup);
    // Drawn as characters: the ink spans the width of every character, tags included (as markup it
    // would be one bold "x" and a picture).
    const QImage image = drawn(notice->textLabel());
    // The top right pixel serves as the background sample, so the text must not reach that corner.
    const QColor background = image.pixelColor(image.width() - 1, 0);
    // Stays -1 if nothing is drawn, which fails the width check below.
    int rightmostInk = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixelColor(x, y), background, 24)) rightmostInk = std::max(rightmostInk, x);
    const QFontMetrics metrics(notice->textLabel()->font());
    // The measured prefix stops seven characters before the end of the markup, which leaves room
    // for differences between measured and drawn widths.
    EXPECT_GE(rightmostInk, metrics.horizontalAdvance(QStringLiteral("<b>x</b><img src=\"/etc/hos")));
}

TEST(OvNotice, TintSymbolAndButtons)
{
    ScopedAppearance appearance;
    const OvTheme theme = OvTheme::current();
    // The first flag wins: with both set the result is the fault colour, and the second flag
    // decides between success and warning just when the first is false.
    EXPECT_EQ(OvNotice::tint(theme, true, true), theme.fault());
    EXPECT_EQ(OvNotice::symbolName(true, true), QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(OvNotice::tint(theme, false, true), theme.success());
    EXPECT_EQ(OvNotice::symbolName(false, true), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(OvNotice::tint(theme, false, false), theme.warning());
    EXPECT_EQ(OvNotice::symbolName(false, false), QStringLiteral("info.circle"));

    OvNotice bare(QStringLiteral("Saved"), false, true);
    // Without an action or a dismiss callback the accessors return null, so callers have to test
    // for that before using a button.
    EXPECT_EQ(bare.actionButton(), nullptr);
    EXPECT_EQ(bare.dismissButton(), nullptr);

    // The notice's callbacks hold references to these counters, so they are declared before the
    // page that shows it.
    int dismissed = 0, acted = 0;
    auto *notice = new OvNotice(QStringLiteral("Failed"), true, false, OvNotice::Action{QStringLiteral("Show in File Manager"), [&] { ++acted; }},
                                [&] { ++dismissed; });
    auto page = showOnPage(notice, QSize(520, 100));
    OvButton *dismiss = notice->dismissButton();
    // Stops the test here on null, since the lines below dereference the pointer.
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss notice"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dismiss)->text(QAccessible::Name), QStringLiteral("Dismiss notice"));
    EXPECT_EQ(dismiss->symbol(), QStringLiteral("xmark"));
    EXPECT_EQ(dismiss->role(), OvActionRole::quiet);
    EXPECT_TRUE(dismiss->compact());
    EXPECT_EQ(notice->actionButton()->role(), OvActionRole::quiet);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(acted, 1);
    // The dismiss button sits at the trailing end, level with the first line.
    EXPECT_GT(dismiss->x(), notice->actionButton()->x());
    EXPECT_EQ(dismiss->y(), 12);
}

TEST(OvNotice, AsTallAsItsLines)
{
    ScopedAppearance appearance;
    const QString text = QStringLiteral("Another copy of Orvane may still use the earlier data.");
    auto *notice = new OvNotice(text, false, false);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notice);
    // The stretch takes the spare height of the 300 high page. Without it the layout could pull
    // the notice taller than its text and the upper bound below would say nothing.
    layout->addStretch(1);
    auto page = showOnPage(column, QSize(580, 300));
    const int line = QFontMetrics(OvTheme::captionFont()).height();
    ASSERT_TRUE(notice->hasHeightForWidth());
    // One line of text may cost 24 on top of the taller of line and symbol: with a line of 15 and
    // a symbol of 16 the limit is 40.
    EXPECT_LE(notice->height(), 24 + std::max(line, notice->findChild<OvSymbolView *>()->sizeHint().height()));
    // Narrow, the text wraps and the banner grows with it.
    EXPECT_GE(notice->heightForWidth(200), 24 + 3 * line);
}

TEST(PlainToolTip, ShowsMarkupAsCharacters)
{
    ScopedAppearance appearance;
    auto *button = new OvButton(QStringLiteral("Open"));
    auto page = showOnPage(button);
    const QString outside = QStringLiteral("<img src=\"/etc/hostname\"> & <b>bold</b>");
    // The property keeps the raw text, while the tip on screen gets the escaped form; the checks
    // below cover both.
    setPlainToolTip(button, outside);
    EXPECT_EQ(button->toolTip(), outside);
    // Sending the help event directly brings the tip up at once, without waiting for the hover
    // delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &help);
    EXPECT_EQ(QToolTip::text(), plainToolTipMarkup(outside));
    EXPECT_TRUE(plainToolTipMarkup(outside).contains(QStringLiteral("&lt;img")));
    EXPECT_FALSE(plainToolTipMarkup(outside).contains(QStringLiteral("<img")));
    // The tool tip is shared by the whole application, so it is hidden before another test can
    // meet it.
    QToolTip::hideText();
}

TEST(OvEmptyState, TheButtonNeedsBothTitleAndAction)
{
    ScopedAppearance appearance;
    // A title with an empty action, then an action without a title: neither may leave a button
    // that does nothing or has no words.
    EXPECT_EQ(OvEmptyState(QStringLiteral("clock"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("Run"), {}).actionButton(), nullptr);
    EXPECT_EQ(OvEmptyState(QStringLiteral("clock"), QStringLiteral("T"), QStringLiteral("D"), std::nullopt, [] {}).actionButton(), nullptr);
    int runs = 0;
    auto *state = new OvEmptyState(QStringLiteral("clock"), QStringLiteral("No runs"),
                                   QStringLiteral("Build output, app output, and captured stops are saved for each run. Run once to fill it."),
                                   QStringLiteral("Run"), [&] { ++runs; });
    auto page = showOnPage(state, QSize(600, 360));
    ASSERT_NE(state->actionButton(), nullptr);
    EXPECT_EQ(state->actionButton()->role(), OvActionRole::secondary);
    EXPECT_FALSE(state->actionButton()->compact());
    QTest::mouseClick(state->actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // The detail wraps at 380 into centred lines and is shown whole.
    EXPECT_LE(state->detailLabel()->width(), 380);
    // Two line heights prove that the text wrapped and that the label was given room for the
    // second line.
    EXPECT_GE(state->detailLabel()->height(), 2 * state->detailLabel()->fontMetrics().height());
    EXPECT_EQ(state->detailLabel()->textFormat(), Qt::PlainText);
    // Also where the column is wide enough for one line but the label, at 380, needs two.
    auto *wide = new OvEmptyState(QStringLiteral("clock"), QStringLiteral("Unavailable"),
                                  QStringLiteral("The list could not be loaded. Check your connection and try again."));
    auto widePage = showOnPage(wide, QSize(520, 400));
    // A precondition of the case: if this font fitted the sentence into 380, one line would be
    // right and the height check below would be wrong.
    ASSERT_GT(wide->detailLabel()->fontMetrics().horizontalAdvance(wide->detailLabel()->text()), 380);
    EXPECT_LE(wide->detailLabel()->width(), 380);
    EXPECT_GE(wide->detailLabel()->height(), 2 * wide->detailLabel()->fontMetrics().height());
}

TEST(OvFieldChrome, TheRingNeedsFocusAndAnEnabledField)
{
    ScopedAppearance appearance;
    const OvTheme theme = OvTheme::current();
    auto *field = new QLineEdit;
    auto *chrome = new OvFieldChrome(field);
    auto page = showOnPage(chrome, QSize(300, 60));
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->font().pixelSize(), 13);
    EXPECT_GE(chrome->height(), 32);
    field->setFocus(Qt::TabFocusReason);
    // The ring depends on focus, so a page that could not take it stops the test here instead of
    // failing on the colours.
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(chrome->ringShown());
    // One pixel in from the left edge, at mid-height, lies within the focus ring. Once the field
    // is disabled, the same pixel must be canvas again and the border must fill pixel 0 alone.
    EXPECT_EQ(QColor(drawn(chrome).pixel(1, chrome->height() / 2)), theme.accent());
    field->setEnabled(false);
    EXPECT_FALSE(chrome->ringShown());
    EXPECT_EQ(OvFieldChrome::strokeWidth(true, false), 1);
    EXPECT_EQ(QColor(drawn(chrome).pixel(0, chrome->height() / 2)), theme.border());
    EXPECT_EQ(QColor(drawn(chrome).pixel(1, chrome->height() / 2)), theme.canvas());
}

TEST(OvSurface, BorderIsOpaqueUnderIncreasedContrast)
{
    for (bool contrast : {false, true}) {
        // Built inside the loop, so one appearance ends before the next begins. The theme has to
        // be read after it, or it would describe the wrong contrast.
        ScopedAppearance appearance({false, contrast, false});
        const OvTheme theme = OvTheme::current();
        auto *card = new OvSurface(16);
        card->addContent(new QLabel(QStringLiteral("Card")));
        auto page = showOnPage(card, QSize(200, 100));
        const QImage image = drawn(card);
        // The normal border is drawn at 0.65 opacity and so mixes with the surface; at 1.0 the
        // surface no longer shows through. The comparison uses near() because mixing involves
        // rounding.
        const QColor expected = over(withOpacity(theme.border(), contrast ? 1.0 : 0.65), theme.surface());
        EXPECT_TRUE(near(QColor(image.pixel(0, image.height() / 2)), expected)) << contrast;
        // Three pixels in, the border must be over and the plain surface colour must show exactly.
        EXPECT_EQ(QColor(image.pixel(3, image.height() / 2)), theme.surface());
    }
}

TEST(OvDrawing, CornersAreQuarterCirclesCutToHalfTheShorterSide)
{
    // Every point of the top-left corner lies on the circle about (20, 20): a little nearer is inside,
    // a little farther outside.
    const qreal radius = 20;
    const QPainterPath path = roundedPath(QRectF(0, 0, 120, 80), radius);
    const QPointF centre(radius, radius);
    for (int degrees = 0; degrees <= 90; degrees += 15) {
        const qreal angle = qDegreesToRadians(qreal(degrees));
        // At 0 degrees this points left, to (0, 20) on the circle, and at 90 degrees up, to (20,
        // 0). At 45 degrees the inner probe is about (6.2, 6.2) and the outer one about (5.5,
        // 5.5).
        const QPointF outward(-std::cos(angle), -std::sin(angle));
        EXPECT_TRUE(path.contains(centre + outward * (radius - 0.5))) << degrees;
        EXPECT_FALSE(path.contains(centre + outward * (radius + 0.5))) << degrees;
    }
    // A radius larger than half the height gives round ends of that half.
    const QPainterPath capsule = roundedPath(QRectF(0, 0, 100, 20), 50);
    // Half the height is 10, so the left end is a circle about (10, 10). (10, 1) is 9 away and
    // inside; (2, 2) is about 11.3 away and outside. (50, 0.5) lies under the straight top edge.
    EXPECT_TRUE(capsule.contains(QPointF(10, 1)));
    EXPECT_FALSE(capsule.contains(QPointF(2, 2)));
    EXPECT_TRUE(capsule.contains(QPointF(50, 0.5)));
}
