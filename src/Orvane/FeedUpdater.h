#pragma once
#include "Orvane/UpdateFramework.h"
#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orvane {

// The update framework of this platform. It reads a small signed feed, JSON {"version", "build",
// "page"}, and the Base64 Ed25519 signature beside it (the feed's address + ".sig"), from the address in
// the build information; it trusts the feed only when the signature verifies over its exact bytes with
// the build's public key. A newer version is offered in a dialog that opens its download page: the
// updater never downloads or runs code, since installing belongs to the package manager.
class FeedUpdater : public UpdateFramework {
    Q_OBJECT
public:
    static constexpr auto automaticChecksKey = "Orvane.automaticUpdateChecks";
    static constexpr qint64 maximumBytes = 65'536; // of the feed and of its signature

    struct Options {
        explicit Options(platform::UserDefaults defaults) : defaults(std::move(defaults)) {}

        platform::UserDefaults defaults;
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        std::function<void(const QUrl &)> openPage; // empty: the desktop's browser
    };

    struct Outcome {
        enum class Kind { newer, current, failed };
        Kind kind = Kind::failed;
        QString message;
        QString version;
        QUrl page;
    };

    FeedUpdater(platform::Bundle bundle, Options options, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // Over the standard user defaults.
    static UpdateFrameworkFactory factory();

    // Needs a feed address and a public key in the build information; checks at once and then every
    // interval while automatic checks are on.
    void start() override;
    bool canCheckForUpdates() const override { return m_canCheck; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool automatic) override;
    void checkForUpdates() override;

    // Whether the feed names a later version than the running one; absent when a version cannot be read.
    static std::optional<bool> isNewer(const QString &feedVersion, const QString &feedBuild, const QString &version,
                                       const QString &build);

Q_SIGNALS:
    void checkFinished(const orvane::FeedUpdater::Outcome &outcome);

private:
    void check(bool userInitiated);
    void fetch(const QUrl &url, const QString &what, std::function<void(const QByteArray &body)> next);
    void finish(const Outcome &outcome);
    Outcome evaluate(const QByteArray &feed, const QByteArray &signature) const;
    void present(const Outcome &outcome);
    void setCanCheck(bool canCheck);
    void updateSchedule();

    platform::Bundle m_bundle;
    Options m_options;
    QUrl m_feed;
    QByteArray m_publicKey;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_userInitiated = false;
    QNetworkAccessManager *m_network;
    QTimer m_schedule;
};

} // namespace orvane
