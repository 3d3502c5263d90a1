// The QR code sheet offscreen: its picture is read back by a real decoder (zbarimg).
#include "Orvane/Account/QRCodeSheet.h"
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// What zbarimg reads in the picture, or nothing.
QString decoded(const QImage &picture)
{
    // zbarimg runs as a process of its own, so the picture has to go through a file. The folder is
    // declared first and is therefore removed last, after the output has been read.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sheet.png"));
    EXPECT_TRUE(picture.save(path, "PNG"));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    EXPECT_TRUE(zbar.waitForStarted()) << "zbarimg (scripts/setup installs zbar-tools)";
    zbar.waitForFinished();
    // The raw output ends in a line break, which trimming takes off. A picture without a code
    // leaves the output empty, and an empty string equals `QString()`, which the last check of
    // this file relies on.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(QRCodeSheetTest, TheRenderedSheetDecodesToTheCodeAddressAndNamesTheOtherOne)
{
    orvane::testing::ScopedAppearance appearance(Appearance::Values{true, false, false});
    // The two addresses differ by `?from=orvane`, so a sheet that swapped them would fail: the
    // first goes into the code, the second is the one people read and hear.
    const ShownCode code{QStringLiteral("Other App"), tavrin::OurAppDestination::testFlight,
                         QUrl(QStringLiteral("https://testflight.apple.com/join/abc?from=orvane")), QUrl(QStringLiteral("https://testflight.apple.com/join/abc"))};
    auto *sheet = new QRCodeSheet(code);
    const auto page = orvane::testing::showOnPage(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Other App \u00B7 TestFlight"));
    ASSERT_NE(sheet->card(), nullptr);
    // 240 / 14 is 17.14, taken as 17 whole pixels on each side, which makes the card 274 pixels
    // square.
    EXPECT_EQ(sheet->card()->size(), QSize(240 + 2 * 17, 240 + 2 * 17)) << "240 and 240 / 14 of white around it";
    EXPECT_EQ(sheet->card()->accessibleName(), QStringLiteral("QR code for https://testflight.apple.com/join/abc"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("qr-code-address"))->text(), QStringLiteral("https://testflight.apple.com/join/abc"));
    EXPECT_EQ(decoded(sheet->grab().toImage()), QStringLiteral("https://testflight.apple.com/join/abc?from=orvane")) << "dark appearance, white card";
    int done = 0;
    QObject::connect(sheet, &QRCodeSheet::done, [&] { ++done; });
    sheet->doneButton()->click();
    EXPECT_EQ(done, 1);
}

TEST(QRCodeSheetTest, NoCodeForATextTooLongOrAScaleOfZeroAndTheSheetStillOpens)
{
    const QString address = QStringLiteral("https://example.com/");
    const std::optional<QImage> image = QRCode::image(address, 16);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width() % 16, 0);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::black)) << "no quiet zone of its own: the finder pattern starts at the edge";
    // The long text has 20 + 3000 = 3020 characters, while the largest QR code at level M holds
    // 2331 bytes. The other two rows use an address that fits, so their scale alone refuses them.
    const struct {
        const char *name;
        QString text;
        int scale;
    } none[] = {
        {"too long for level M", address + QString(3000, QLatin1Char('a')), 16},
        {"scale 0", address, 0},
        {"negative scale", address, -1},
    };
    for (const auto &c : none) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QRCode::image(c.text, c.scale).has_value());
    }
    orvane::testing::ScopedAppearance appearance;
    // Just the coded address is too long here. The sheet then has no card at all, rather than a
    // blank one, and keeps its title and its button.
    auto *sheet = new QRCodeSheet(ShownCode{QStringLiteral("Long"), tavrin::OurAppDestination::website,
                                            QUrl(address + QString(3000, QLatin1Char('a'))), QUrl(address)});
    const auto page = orvane::testing::showOnPage(sheet);
    EXPECT_EQ(sheet->card(), nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Long \u00B7 Website"));
    EXPECT_TRUE(sheet->doneButton()->isVisible());
    EXPECT_EQ(decoded(sheet->grab().toImage()), QString());
}
