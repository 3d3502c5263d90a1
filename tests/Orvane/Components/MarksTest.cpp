/*
 * Tests the small drawn parts by reading pixels, colours and accessibility state, and ends by
 * running the gallery program as a separate process. The pixel tests draw into an image or ask for
 * one, then sample points whose ink or emptiness tells the shape. The tab test needs its button
 * shown on a page before geometry and clicks mean anything. The gallery test depends on an
 * executable lying beside the test program.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvAttentionMark.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvWorkingMark.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

TEST(OrvaneMark, ChevronTipTriangleTipAndClearCorners)
{
    const QColor accent = OvTheme{false, false}.accent();
    QImage image(100, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the alpha checks below need this fill before
    // anything is painted.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read, so no drawing is still
        // pending on the image.
        QPainter painter(&image);
        paintOrvaneMark(painter, QRectF(0, 0, 100, 100), accent);
    }
    // On a 100-pixel square one pixel is one hundredth of the mark. Both samples lie on the middle
    // line just inside the outer tips, and full alpha shows they are solid and not an antialiased
    // edge.
    EXPECT_EQ(image.pixelColor(12, 50).rgb(), accent.rgb());
    EXPECT_EQ(image.pixelColor(12, 50).alpha(), 255);
    EXPECT_EQ(image.pixelColor(88, 50).rgb(), accent.rgb());
    EXPECT_EQ(image.pixelColor(88, 50).alpha(), 255);
    for (QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99)}) EXPECT_EQ(image.pixelColor(corner).alpha(), 0);
    EXPECT_EQ(image.pixelColor(92, 50).alpha(), 0); // beyond the triangle's tip at 90
    EXPECT_EQ(image.pixelColor(47, 50).alpha(), 0); // between the two shapes
}

TEST(OvStatusBadge, TonesAndOutlines)
{
    const OvTheme theme{false, false};
    EXPECT_EQ(OvStatusBadge::tone(OvStatusBadge::Kind::neutral, theme), theme.secondary());
    // Only the alpha is compared, so a neutral badge may carry any colour in its outline as long
    // as nothing of it shows.
    EXPECT_EQ(OvStatusBadge::outline(OvStatusBadge::Kind::neutral, theme).alpha(), 0);
    EXPECT_EQ(OvStatusBadge::tone(OvStatusBadge::Kind::active, theme), theme.accent());
    EXPECT_EQ(OvStatusBadge::outline(OvStatusBadge::Kind::active, theme), withOpacity(theme.accent(), 0.28));
    EXPECT_EQ(OvStatusBadge::tone(OvStatusBadge::Kind::fault, theme), theme.fault());
}

TEST(OvTabButton, ValueSelectionAndMarks)
{
    // The third flag turns on reduced motion, which the check that the spinner stands still relies
    // on.
    ScopedAppearance appearance({false, false, true});
    EXPECT_EQ(OvTabButton::accessibleValue(true, true), QStringLiteral("Working, needs attention"));
    EXPECT_EQ(OvTabButton::accessibleValue(true, false), QStringLiteral("Working"));
    EXPECT_EQ(OvTabButton::accessibleValue(false, true), QStringLiteral("Needs attention"));
    // With neither state the value is empty, so a quiet tab announces nothing beyond its name.
    EXPECT_EQ(OvTabButton::accessibleValue(false, false), QString());
    // The tint of a selected tab depends on the theme: 8 percent accent in light, 13 percent in
    // dark. An unselected tab has no plate at all.
    EXPECT_EQ(OvTabButton::plate((OvTheme{false, false}), true), withOpacity((OvTheme{false, false}).accent(), 0.08));
    EXPECT_EQ(OvTabButton::plate((OvTheme{true, false}), true), withOpacity((OvTheme{true, false}).accent(), 0.13));
    EXPECT_EQ(OvTabButton::plate((OvTheme{true, false}), false).alpha(), 0);

    int clicks = 0;
    auto *tab = new OvTabButton(QStringLiteral("claude"), QStringLiteral("terminal"), true, true, true);
    QObject::connect(tab, &QAbstractButton::clicked, [&] { ++clicks; });
    auto page = showOnPage(tab);
    EXPECT_EQ(tab->height(), 34);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tab);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Working, needs attention"));
    EXPECT_TRUE(accessible->state().selected);
    auto *working = tab->findChild<OvWorkingMark *>();
    auto *bell = tab->findChild<OvAttentionMark *>();
    // Both marks are dereferenced next, so a missing one has to stop the test here.
    ASSERT_TRUE(working && bell);
    EXPECT_LT(working->x(), bell->x()); // the spinner first, then the bell
    EXPECT_FALSE(working->spinning());  // reduce motion: the static dotted circle
    // The tab's own value already says that it is working, so the mark inside it is hidden from
    // assistive technology and not announced twice.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(working)->state().invisible);
    // Half of the 34-point height, near the left edge, so the click lands on the tab and away from
    // the marks.
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(10, 17));
    EXPECT_EQ(clicks, 1);
}

TEST(OvSymbol, EveryNameOfThePanesIsDrawnAndAnUnknownOneIsAHollowSquare)
{
    const QStringList used{QStringLiteral("xmark"), QStringLiteral("bell.fill"), QStringLiteral("circle.dotted"),
                           QStringLiteral("info.circle"), QStringLiteral("exclamationmark.circle.fill"),
                           QStringLiteral("checkmark.circle.fill"), QStringLiteral("chevron.up.chevron.down"),
                           QStringLiteral("square.stack.3d.up"), QStringLiteral("arrow.triangle.branch"),
                           QStringLiteral("rectangle.bottomthird.inset.filled"), QStringLiteral("ladybug")};
    for (const QString &name : used) {
        EXPECT_TRUE(OvSymbol::known(name)) << name.toStdString();
        const QImage image = OvSymbol::image(name, 24, Qt::red);
        int inked = 0;
        // Counts pixels that are more than half opaque and fully red, which leaves out faint
        // antialiased edges. More than 10 of the 576 must qualify, enough to tell a drawn symbol
        // from a blank image while still passing thin ones.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) == 255;
        EXPECT_GT(inked, 10) << name.toStdString();
    }
    EXPECT_GE(OvSymbol::names().size(), 50);
    EXPECT_FALSE(OvSymbol::known(QStringLiteral("no.such.symbol")));
    // A name is not a path: one that climbs out of a folder and back to an existing symbol must be
    // unknown too.
    EXPECT_FALSE(OvSymbol::known(QStringLiteral("../Symbols/xmark")));
    // An unknown name still gives an image. At 40 pixels the side of the placeholder crosses (8,
    // 20) and its centre (20, 20) stays empty, which tells a hollow square from a filled one.
    const QImage unknown = OvSymbol::image(QStringLiteral("no.such.symbol"), 40, Qt::black);
    EXPECT_GT(qAlpha(unknown.pixel(8, 20)), 0);   // the square's left side
    EXPECT_EQ(qAlpha(unknown.pixel(20, 20)), 0);  // hollow inside
}

TEST(OrvaneGallery, WritesASheetForEveryComponent)
{
    const QString gallery = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane-gallery"));
    ASSERT_TRUE(QFileInfo::exists(gallery)) << "build orvane-gallery with the tests";
    QTemporaryDir folder;
    QProcess run;
    // Starts from the inherited environment, because setProcessEnvironment replaces the whole of
    // it and the child may need variables such as its library path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child draw without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In a build with AddressSanitizer a leak report at exit would change the exit code, which is
    // checked below. Other memory errors are still reported.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    run.setProcessEnvironment(environment);
    run.start(gallery, {folder.path()});
    // Up to ten minutes, given in milliseconds. The wait also returns false when the program could
    // not be started.
    ASSERT_TRUE(run.waitForFinished(600000));
    // A crash is told apart from an ordinary failure here, since the exit code means something
    // only after a normal exit.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList components{QStringLiteral("theme"), QStringLiteral("buttons"), QStringLiteral("surfaces"),
                                 QStringLiteral("notices"), QStringLiteral("empty-states"), QStringLiteral("field-chrome"),
                                 QStringLiteral("badges"), QStringLiteral("marks"), QStringLiteral("tabs"),
                                 QStringLiteral("segmented-control"), QStringLiteral("menu-selector"),
                                 QStringLiteral("value-field"), QStringLiteral("menu"), QStringLiteral("column-divider"),
                                 QStringLiteral("resize-divider"), QStringLiteral("flow-layout"),
                                 QStringLiteral("selection-list"), QStringLiteral("symbols")};
    // 18 components in 4 variants make 72 sheets, named like theme-light.png. A new component has
    // to be added to this list to be checked.
    for (const QString &component : components) {
        for (const QString &variant : {QStringLiteral("light"), QStringLiteral("light-contrast"), QStringLiteral("dark"),
                                       QStringLiteral("dark-contrast")}) {
            const QImage sheet(QDir(folder.path()).filePath(component + QLatin1Char('-') + variant + QStringLiteral(".png")));
            // A missing or unreadable file loads as a null image, which is 0 wide and so fails the
            // width check as well.
            EXPECT_FALSE(sheet.isNull()) << component.toStdString() << ' ' << variant.toStdString();
            EXPECT_GT(sheet.width(), 100);
        }
    }
    EXPECT_FALSE(QImage(QDir(folder.path()).filePath(QStringLiteral("buttons-dark-reduce-motion.png"))).isNull());
}
