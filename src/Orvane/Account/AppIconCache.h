#pragma once
#include "Platform/AsyncModel.h"
#include "Platform/HttpExchange.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QPromise>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <memory>
#include <optional>

namespace orvane {

// An app's icon at 256 px and the soft glow drawn behind its card, made from the 48 px rendering.
struct AppIcon {
    QImage image;
    std::optional<QImage> glow;
};

// The icons of the other apps list, kept for the life of the process. Concurrent requests for one address
// share one download; a failed load is forgotten, so the next request downloads again. GUI thread only.
class AppIconCache final : public platform::AsyncModel {
    Q_OBJECT
public:
    // Service-given addresses: only https reaches the network (http only to loopback, for tests), the
    // body is capped and only modest PNG and JPEG images are decoded. A refused icon is "no icon".
    static constexpr qint64 bodyLimit = 1024 * 1024;
    static constexpr int sideLimit = 4096;
    // A download that takes longer in all gives no icon (unless the options name a limit of their own).
    static constexpr std::chrono::milliseconds wholeLimit{30'000};

    explicit AppIconCache(platform::HttpOptions options = {}, QObject *parent = nullptr);
    ~AppIconCache() override;

    static AppIconCache &shared();
    const platform::HttpOptions &options() const { return m_options; }

    std::optional<AppIcon> cachedIcon(const QUrl &url) const;
    // The icon, or none on any failure; joins a load under way for the same address.
    QFuture<std::optional<AppIcon>> icon(const QUrl &url);
    bool isLoading(const QUrl &url) const { return m_reads.contains(url); }

    static bool isAcceptedAddress(const QUrl &url);
    // Decodes a downloaded body: none unless it is a PNG or JPEG within the side limit.
    static std::optional<AppIcon> decode(const QByteArray &body);
    static std::optional<QImage> thumbnail(const QByteArray &body, int maxPixelSize);
    // Blurred with edges clamped (Gaussian, sigma 6) and 35 % more saturated, at the thumbnail's size.
    static std::optional<QImage> glowImage(const QImage &thumbnail);

Q_SIGNALS:
    // A load ended; `cachedIcon` has the icon when it succeeded.
    void iconLoaded(const QUrl &url);

private:
    platform::ModelTask<> load(QUrl url, std::shared_ptr<QPromise<std::optional<AppIcon>>> promise, platform::Cancellation cancellation);

    platform::HttpOptions m_options;
    QHash<QUrl, AppIcon> m_icons;
    QHash<QUrl, QFuture<std::optional<AppIcon>>> m_reads;
};

} // namespace orvane
