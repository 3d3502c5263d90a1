/*
 * Fetches app icons over HTTP, decodes them with a blurred glow and keeps them in memory by URL.
 * icon() answers from the finished icons, then from a read already under way, and only then starts
 * load(), so simultaneous requests for one URL share a single download. load() hands the bytes to
 * decode() as separate work, then updates both maps before it completes the future and emits
 * iconLoaded. Failures are not stored, so a later request tries again.
 */
#include "Orvane/Account/AppIconCache.h"

#include "Platform/CoreWork.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtNetwork/QHostAddress>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

constexpr double iconGlowSigma = 6.0;
constexpr double iconGlowSaturation = 1.35;

// One pass of a normalised Gaussian along rows (or columns), reading past an edge as the edge pixel.
void blurPass(const std::vector<float> &source, std::vector<float> &target, int width, int height, bool alongRows,
              const std::vector<float> &kernel)
{
    // The kernel has an odd length, 2 * radius + 1, with its centre at index radius. Source and
    // target must be different buffers, since later pixels still read the unblurred neighbours.
    const int radius = int(kernel.size() / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int sx = alongRows ? std::clamp(x + k, 0, width - 1) : x;
                const int sy = alongRows ? y : std::clamp(y + k, 0, height - 1);
                const float weight = kernel[std::size_t(k + radius)];
                const float *pixel = &source[std::size_t((sy * width + sx) * 4)];
                for (int c = 0; c < 4; ++c) sum[c] += weight * pixel[c];
            }
            float *out = &target[std::size_t((y * width + x) * 4)];
            for (int c = 0; c < 4; ++c) out[c] = sum[c];
        }
    }
}

} // namespace

AppIconCache::AppIconCache(platform::HttpOptions options, QObject *parent) : platform::AsyncModel(parent), m_options(std::move(options))
{
    // The body limit replaces whatever the caller passed; the time for the whole exchange is
    // filled in only when the caller left it unset.
    m_options.bodyLimit = bodyLimit;
    if (!m_options.wholeLimit) m_options.wholeLimit = wholeLimit;
}

AppIconCache::~AppIconCache() = default;

AppIconCache &AppIconCache::shared()
{
    // Kept until the process ends, like the icons it holds.
    static AppIconCache *cache = new AppIconCache();
    return *cache;
}

std::optional<AppIcon> AppIconCache::cachedIcon(const QUrl &url) const
{
    const auto found = m_icons.constFind(url);
    if (found == m_icons.constEnd()) return std::nullopt;
    return *found;
}

// HTTPS is accepted for any host, plain HTTP only for localhost or a literal loopback address.
// Names are not resolved, so another name that points to this machine is refused.
bool AppIconCache::isAcceptedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QHostAddress host(url.host());
    return url.host() == u"localhost" || (!host.isNull() && host.isLoopback());
}

QFuture<std::optional<AppIcon>> AppIconCache::icon(const QUrl &url)
{
    if (const auto found = m_icons.constFind(url); found != m_icons.constEnd()) return QtFuture::makeReadyFuture(std::optional<AppIcon>(*found));
    if (const auto reading = m_reads.constFind(url); reading != m_reads.constEnd()) return *reading;
    if (!isAcceptedAddress(url)) return QtFuture::makeReadyFuture(std::optional<AppIcon>());
    auto promise = std::make_shared<QPromise<std::optional<AppIcon>>>();
    promise->start();
    QFuture<std::optional<AppIcon>> future = promise->future();
    // Entered before the task starts, so that load() finds the entry to remove however soon it
    // ends; entered afterwards, a finished read could stay in the map.
    m_reads.insert(url, future);
    // Runs to its end whoever still waits for it: its result still reaches the maps.
    if (!launchOwnedTask(false, [this, url, promise](platform::Cancellation cancellation) { return load(url, promise, cancellation); })) {
        // No task will complete the promise in this case, so it is finished here; otherwise
        // callers would wait forever.
        m_reads.remove(url);
        promise->addResult(std::nullopt);
        promise->finish();
    }
    return future;
}

platform::ModelTask<> AppIconCache::load(QUrl url, std::shared_ptr<QPromise<std::optional<AppIcon>>> promise, platform::Cancellation cancellation)
{
    std::optional<AppIcon> result;
    try {
        platform::HttpRequest request;
        request.url = url;
        const platform::HttpResponse response = co_await platform::HttpExchange(m_options).send(request, cancellation);
        if (response.status >= 200 && response.status <= 299) {
            const QByteArray body = response.body;
            auto decoding = [body] { return decode(body); };
            result = co_await platform::coreWork(cancellation, decoding);
        }
    } catch (const std::exception &) {
        // Any failure is "no icon": the card keeps its monogram.
        result.reset();
    }
    // The maps are settled before the future finishes: a continuation that calls icon() again gets
    // the stored icon or, after a failure, a new read, never this finished one.
    m_reads.remove(url);
    if (result) m_icons.insert(url, *result);
    promise->addResult(result);
    promise->finish();
    // Emitted after failures too, so a receiver has to look the icon up and may find none.
    Q_EMIT iconLoaded(url);
}

std::optional<QImage> AppIconCache::thumbnail(const QByteArray &body, int maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    // The format comes from the bytes themselves, not from a declared type, and anything but PNG
    // or JPEG is turned away.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") return std::nullopt;
    // Refused from the header, before any pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > sideLimit || size.height() > sideLimit) return std::nullopt;
    // The limit is in megabytes at 4 bytes a pixel, and the added 1 makes up for the integer
    // division. A side limit of 1024 would give 5.
    reader.setAllocationLimit(sideLimit * sideLimit * 4 / (1024 * 1024) + 1);
    reader.setAutoTransform(true);
    const int longer = std::max(size.width(), size.height());
    if (longer > maxPixelSize) {
        const double factor = double(maxPixelSize) / longer;
        // Scales the longer side to maxPixelSize and keeps at least one pixel on the other: 1000
        // by 10 becomes 256 by 3 at a maximum of 256, and 1000 by 1 becomes 256 by 1. Smaller
        // images are not enlarged.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * factor))), std::max(1, int(std::lround(size.height() * factor)))));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> AppIconCache::glowImage(const QImage &thumbnail)
{
    if (thumbnail.isNull()) return std::nullopt;
    // Premultiplied, so transparent pixels add no colour of their own to the blur.
    const QImage source = thumbnail.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    std::vector<float> pixels(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y) {
        const uchar *line = source.constScanLine(y);
        for (int i = 0; i < width * 4; ++i) pixels[std::size_t(y * width * 4 + i)] = line[i];
    }

    // Three sigmas on either side: a radius of 18 and 37 weights at a sigma of 6.
    const int radius = int(std::ceil(3 * iconGlowSigma));
    std::vector<float> kernel(std::size_t(2 * radius + 1));
    float total = 0;
    for (int k = -radius; k <= radius; ++k) {
        const float weight = float(std::exp(-(k * k) / (2 * iconGlowSigma * iconGlowSigma)));
        kernel[std::size_t(k + radius)] = weight;
        total += weight;
    }
    // With weights that add up to 1, a flat area keeps its brightness.
    for (float &weight : kernel) weight /= total;
    std::vector<float> across(pixels.size());
    // Rows first, then columns, gives the same result as a square kernel with 37 + 37 samples a
    // pixel instead of 1369. The second pass writes back into pixels.
    blurPass(pixels, across, width, height, true, kernel);
    blurPass(across, pixels, width, height, false, kernel);

    QImage glow(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *line = glow.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const float *pixel = &pixels[std::size_t((y * width + x) * 4)];
            const float alpha = std::clamp(pixel[3], 0.0f, 255.0f);
            const float luma = 0.2125f * pixel[0] + 0.7154f * pixel[1] + 0.0721f * pixel[2];
            for (int c = 0; c < 3; ++c) {
                const float saturated = luma + float(iconGlowSaturation) * (pixel[c] - luma);
                // Moves each channel away from the luma: at luma 100, 200 becomes 235 and 20
                // becomes -8, which is cut to 0. The upper bound is alpha because a premultiplied
                // channel may not exceed it.
                line[x * 4 + c] = uchar(std::lround(std::clamp(saturated, 0.0f, alpha)));
            }
            line[x * 4 + 3] = uchar(std::lround(alpha));
        }
    }
    return glow;
}

std::optional<AppIcon> AppIconCache::decode(const QByteArray &body)
{
    std::optional<QImage> image = thumbnail(body, 256);
    if (!image) return std::nullopt;
    AppIcon icon{std::move(*image), std::nullopt};
    // The glow is blurred from its own small thumbnail, which keeps the cost low. If that one
    // fails, the icon is still returned, without a glow.
    if (const std::optional<QImage> small = thumbnail(body, 48)) icon.glow = glowImage(*small);
    return icon;
}

} // namespace orvane
