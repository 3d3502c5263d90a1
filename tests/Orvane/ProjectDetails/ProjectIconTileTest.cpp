// The rail's project tile, from the pictures it draws.
#include "Orvane/ProjectDetails/ProjectIconTile.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// An icon image filled with one opaque colour.
ProjectIconImage solidIcon(double bodyWidth, bool shaped, QColor color = QColor(200, 40, 40))
{
    ProjectIconImage icon;
    icon.image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.image.fill(color);
    icon.icon = ProjectIcon(QUrl::fromLocalFile(QStringLiteral("/icon.png")), shaped, bodyWidth);
    return icon;
}

// The columns holding any pixel that is not fully clear.
int inkWidth(const QImage &image)
{
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// Pixels of the colour (within a small distance) anywhere in the image.
int pixelsNear(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) + std::abs(pixel.blue() - color.blue()) < 30) ++count;
        }
    return count;
}

TEST(ProjectIconTile, PlaceholderLetterAndPlate)
{
    struct Case {
        QString name;
        QString letter;
    };
    const Case cases[] = {{QStringLiteral("sample"), QStringLiteral("S")},
                          {QStringLiteral("e\u0301clair"), QStringLiteral("E\u0301")},
                          {QString(), QString()}};
    for (const Case &c : cases) {
        ProjectIconTile tile(std::nullopt, c.name, false, OvTheme{});
        EXPECT_EQ(tile.letter(), c.letter) << c.name.toStdString();
        EXPECT_EQ(tile.size(), QSize(30, 32));
    }
    // The combined cluster draws as the precomposed capital.
    const QImage combined = ProjectIconTile(std::nullopt, QStringLiteral("e\u0301clair"), false, OvTheme{}).picture();
    const QImage precomposed = ProjectIconTile(std::nullopt, QStringLiteral("\u00c9"), false, OvTheme{}).picture();
    EXPECT_EQ(combined, precomposed);
    EXPECT_NE(combined, ProjectIconTile(std::nullopt, QStringLiteral("e"), false, OvTheme{}).picture());

    // An empty name: a 30 × 32 plate of the raised colour and nothing else.
    for (const bool dark : {false, true}) {
        const OvTheme theme{dark, false};
        ProjectIconTile empty(std::nullopt, QString(), false, theme);
        const QImage plate = empty.grab().toImage();
        ASSERT_EQ(plate.size(), QSize(30, 32));
        EXPECT_EQ(QColor::fromRgba(plate.pixel(15, 16)), theme.raised());
        EXPECT_EQ(QColor::fromRgba(plate.pixel(15, 2)), theme.raised());
        for (int x = 2; x < 28; ++x) EXPECT_EQ(QColor::fromRgba(plate.pixel(x, 16)), theme.raised()) << "no letter at " << x;
        const QImage picture = empty.picture();
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "rounded corners";
        EXPECT_EQ(inkWidth(picture), 30);
    }
}

TEST(ProjectIconTile, TheLetterIsAccentOnlyWhenSelected)
{
    for (const bool dark : {false, true}) {
        const OvTheme theme{dark, false};
        const QImage selected = ProjectIconTile(std::nullopt, QStringLiteral("Kit"), true, theme).picture();
        const QImage plain = ProjectIconTile(std::nullopt, QStringLiteral("Kit"), false, theme).picture();
        EXPECT_GT(pixelsNear(selected, theme.accent()), 3) << dark;
        EXPECT_EQ(pixelsNear(plain, theme.accent()), 0) << dark;
        EXPECT_GT(pixelsNear(plain, theme.secondary()), 3) << dark;
        EXPECT_EQ(QColor::fromRgba(selected.pixel(3, 16)), theme.raised()) << "the plate stays raised when selected";
    }
}

TEST(ProjectIconTile, IconsAreDrawnAtTheirBodyWidth)
{
    struct Case {
        double bodyWidth;
        int width;
    };
    const Case cases[] = {{1.0, 30}, {0.75, 36}, {0.5, 54}, {0.2, 54}};
    for (const Case &c : cases) {
        const ProjectIconTile tile(solidIcon(c.bodyWidth, true), QStringLiteral("App"), false, OvTheme{});
        // A side of at most 30 sits within the frame, which the picture keeps at 30.
        // Drawn from a half point at 27, the image edge takes one more antialiased column.
        EXPECT_NEAR(inkWidth(tile.picture()), ProjectIconTile::iconSide(c.bodyWidth), 1.0) << c.bodyWidth;
        if (c.width >= 36) EXPECT_EQ(inkWidth(tile.picture()), c.width) << c.bodyWidth;
        EXPECT_EQ(c.width, std::max(30, int(tile.picture().width()))) << c.bodyWidth;
    }
    // Corners: clear when unshaped, opaque when shaped; selection changes nothing.
    const QImage unshaped = ProjectIconTile(solidIcon(1.0, false), QStringLiteral("App"), false, OvTheme{}).picture();
    const QImage shaped = ProjectIconTile(solidIcon(1.0, true), QStringLiteral("App"), false, OvTheme{}).picture();
    const QPoint corner(2, 3); // the 27-point square starts at (1.5, 2.5)
    EXPECT_LT(qAlpha(unshaped.pixel(corner)), 40);
    EXPECT_EQ(qAlpha(shaped.pixel(corner)), 255);
    EXPECT_EQ(ProjectIconTile(solidIcon(1.0, false), QStringLiteral("App"), true, OvTheme{}).picture(), unshaped);
}

} // namespace
} // namespace orvane
