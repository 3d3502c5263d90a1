// The icon cache against a loopback server: shared downloads, failures forgotten, refused addresses and
// bodies, and the two renderings.
#include "Orvane/Account/AppIconCache.h"

#include "TestSupport.h"
#include "helpers/DownloadCap.h"
#include "helpers/LoopbackHttpServer.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::LoopbackHttpServer;

namespace {

// A single-coloured picture encoded by Qt's own image writer. The format name picks the encoder,
// so the same helper gives bodies the cache must take (PNG, JPEG) and ones it must refuse (BMP).
QByteArray iconBytes(QSize size, const char *format = "PNG", QColor colour = QColor(40, 120, 220))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes through to `bytes`. It has to be open for writing before save is called.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The checksum that ends a PNG chunk, worked out bit by bit without a table. It is taken over the
// chunk's type and data, so the caller passes both but not the length.
quint32 pngCrc(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // Without the cast a byte such as 0x89 would be sign-extended where char is signed, and
        // would flip the upper 24 bits of the sum as well.
        crc ^= quint8(byte);
        // The mask replaces a branch: a low bit of 1 gives 0u - 1, all ones, and the polynomial is
        // applied; a low bit of 0 gives 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Only a signature and a header chunk announcing the size: nothing to decode behind it.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The type stands at the head of the chunk because the checksum covers it. The length in front
    // of it is not covered and is appended to `png` on its own.
    QByteArray chunk("IHDR");
    char field[4];
    qToBigEndian(width, field);
    chunk.append(field, 4);
    qToBigEndian(height, field);
    chunk.append(field, 4);
    // The explicit length is needed: the bytes contain zeros, and without it the append would end
    // at the first of them.
    chunk.append("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 13 is the data alone: 4 bytes of width, 4 of height and the 5 after them. The four letters
    // of the type are not counted.
    qToBigEndian(quint32(13), field);
    png.append(field, 4);
    png.append(chunk);
    qToBigEndian(pngCrc(chunk), field);
    png.append(field, 4);
    return png;
}

} // namespace

// Both futures are taken before either is waited for, so the second request arrives while the
// first is still under way. The single request counted at the end covers these two and the later
// one.
TEST(AppIconCacheTest, TwoRequestsForOneAddressShareOneDownloadAndALaterOneIsServedFromTheCache)
{
    LoopbackHttpServer server;
    server.answer("/icon.png", {.body = iconBytes(QSize(512, 512))});
    AppIconCache cache;
    const QUrl url = server.url(QStringLiteral("/icon.png"));
    QFuture<std::optional<AppIcon>> first = cache.icon(url);
    QFuture<std::optional<AppIcon>> second = cache.icon(url);
    const std::optional<AppIcon> one = testing_support::waitFor(first);
    const std::optional<AppIcon> two = testing_support::waitFor(second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->image, two->image);
    EXPECT_EQ(one->image.size(), QSize(256, 256));
    ASSERT_TRUE(one->glow);
    EXPECT_EQ(one->glow->size(), QSize(48, 48));
    ASSERT_TRUE(cache.cachedIcon(url));
    EXPECT_TRUE(testing_support::waitFor(cache.icon(url)));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(AppIconCacheTest, AFailedLoadIsForgottenSoTheNextRequestDownloadsAgain)
{
    LoopbackHttpServer server;
    // Answers are given in order: the first request gets the 404, the second the icon. Had the
    // failure been kept, the second answer would never be asked for.
    server.answers("GET", "/icon.png", {{.status = 404}, {.body = iconBytes(QSize(64, 64))}});
    AppIconCache cache;
    const QUrl url = server.url(QStringLiteral("/icon.png"));
    EXPECT_FALSE(testing_support::waitFor(cache.icon(url)));
    EXPECT_FALSE(cache.cachedIcon(url));
    EXPECT_FALSE(cache.isLoading(url));
    const std::optional<AppIcon> icon = testing_support::waitFor(cache.icon(url));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image.size(), QSize(64, 64)) << "never enlarged";
    EXPECT_EQ(server.requests().size(), 2);
}

// An icon that does not end is stopped on the network side a little past 1 MiB and gives no icon;
// measured in a process of its own.
TEST(AppIconCacheTest, AnIconPastTheCapIsStoppedOnTheNetworkSide)
{
    const auto [passed, output] = testing_support::runTestAlone(QStringLiteral("AppIconCacheAlone.AnIconStopsAtItsCap"));
    EXPECT_TRUE(passed) << output.toStdString();
}

// Skipped in an ordinary run. The test above starts it by its full name, so renaming either part
// here means changing that string too.
TEST(AppIconCacheAlone, AnIconStopsAtItsCap)
{
    if (!testing_support::runsAlone()) GTEST_SKIP() << "runs in a process of its own";
    testing_support::expectCapEndsTheDownload(AppIconCache::bodyLimit, "no icon", [](const QUrl &base) {
        AppIconCache cache;
        const std::optional<AppIcon> icon = testing_support::waitFor(cache.icon(base.resolved(QUrl(QStringLiteral("/icon.png")))));
        return icon ? std::string("an icon") : std::string("no icon");
    });
}

// A server that sends a byte now and then never falls silent: the whole deadline ends the download.
TEST(AppIconCacheTest, ADownloadThatDripsGivesNoIconAtItsDeadline)
{
    using namespace std::chrono_literals;
    // A byte every 10 ms stays far below the idle limit of 10 s, so only the whole limit of 200 ms
    // can end this download.
    testing_support::FloodingHttpServer dripping({.mode = testing_support::FloodingHttpServer::Mode::drip, .dripEvery = 10ms});
    platform::HttpOptions options;
    options.idleLimit = 10s;
    options.wholeLimit = 200ms;
    AppIconCache cache(options);
    EXPECT_FALSE(testing_support::waitFor(cache.icon(dripping.url(QStringLiteral("/icon.png")))));
    EXPECT_TRUE(dripping.writtenOnClosedConnections(1, 30s).has_value()) << "the connection was closed";
    // The cache above had its limits replaced, so the default is checked on one made without
    // options.
    EXPECT_EQ(AppIconCache().options().wholeLimit, AppIconCache::wholeLimit);
}

TEST(AppIconCacheTest, RefusedAddressesAndBodiesGiveNoIcon)
{
    LoopbackHttpServer server;
    struct Case {
        const char *name;
        QUrl url;
        int requests; // what the server saw
    };
    // A good icon with trailing bytes, so only the cap can refuse it.
    server.answer("/huge.png", {.body = iconBytes(QSize(32, 32)) + QByteArray(2 * 1024 * 1024, '\0')});
    server.answer("/giant.png", {.body = pngHeaderOnly(30'000, 30'000)});
    server.answer("/text.png", {.body = "not an image"});
    server.answer("/icon.bmp", {.body = iconBytes(QSize(32, 32), "BMP")});
    const QList<Case> cases = {
        {"a file address", QUrl(QStringLiteral("file:///etc/passwd")), 0},
        {"plain http away from loopback", QUrl(QStringLiteral("http://192.0.2.1/icon.png")), 0},
        {"a body over 1 MiB", server.url(QStringLiteral("/huge.png")), 1},
        {"a header announcing 30,000 px", server.url(QStringLiteral("/giant.png")), 1},
        {"a body that is no image", server.url(QStringLiteral("/text.png")), 1},
        {"a BMP", server.url(QStringLiteral("/icon.bmp")), 1},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        AppIconCache cache;
        // One server serves the whole table and its request list keeps growing, so each case is
        // measured by the difference.
        const int before = int(server.requests().size());
        QFuture<std::optional<AppIcon>> icon = cache.icon(each.url);
        // Looked at before the event loop turns: a refused address must answer with a future that
        // is already finished.
        if (each.requests == 0) EXPECT_TRUE(icon.isFinished()) << "refused before any request";
        EXPECT_FALSE(testing_support::waitFor(icon));
        EXPECT_FALSE(cache.cachedIcon(each.url));
        EXPECT_EQ(int(server.requests().size()) - before, each.requests);
    }
}

TEST(AppIconCacheTest, OnlyPngAndJpegWithinTheSideLimitAreDecoded)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool decoded;
    };
    // The limit itself is still allowed and one pixel more is not. The pictures are one pixel
    // high, which keeps them small in memory.
    const QList<Case> cases = {
        {"png at the limit", iconBytes(QSize(AppIconCache::sideLimit, 1)), true},
        {"png over the limit", iconBytes(QSize(AppIconCache::sideLimit + 1, 1)), false},
        {"jpeg", iconBytes(QSize(300, 150), "JPEG"), true},
        {"bmp", iconBytes(QSize(16, 16), "BMP"), false},
        {"header only", pngHeaderOnly(30'000, 30'000), false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(AppIconCache::thumbnail(each.body, 256).has_value(), each.decoded);
    }
    // The scale is 48 / 300 = 0.16, so the height becomes 150 * 0.16 = 24.
    const std::optional<QImage> wide = AppIconCache::thumbnail(iconBytes(QSize(300, 150), "JPEG"), 48);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), QSize(48, 24)) << "the longer side is fitted";
}

TEST(AppIconCacheTest, TheGlowKeepsTheThumbnailsSizeHasNoDarkEdgeAndIsMoreSaturated)
{
    // Left half red, right half blue: the blur mixes them across the middle only.
    QImage thumbnail(48, 48, QImage::Format_RGB32);
    thumbnail.fill(QColor(200, 60, 60));
    for (int y = 0; y < 48; ++y)
        for (int x = 24; x < 48; ++x) thumbnail.setPixelColor(x, y, QColor(60, 60, 200));
    const std::optional<QImage> glow = AppIconCache::glowImage(thumbnail);
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->size(), thumbnail.size());
    const QColor corner = glow->pixelColor(0, 0);
    const QColor inner = glow->pixelColor(0, 24);
    EXPECT_EQ(corner.alpha(), 255);
    EXPECT_NEAR(corner.red(), inner.red(), 2) << "edges are clamped, not faded";
    // Saturation 1.35 around the luma pulls red up and green down from the source.
    EXPECT_GT(corner.red(), 200);
    // With a luma L between 60 and 200, red becomes L + 1.35 * (200 - L) = 270 - 0.35 L, above
    // 200, and green 81 - 0.35 L, below 60. The two bounds therefore hold whatever the weights of
    // the luma are.
    EXPECT_LT(corner.green(), 60);
    // Column 23 is the last red one, directly at the border, so the blur must bring in blue from
    // column 24 on.
    const QColor middle = glow->pixelColor(23, 24);
    EXPECT_LT(middle.red(), 200) << "blurred across the border";
    EXPECT_GT(middle.blue(), 60);
}
