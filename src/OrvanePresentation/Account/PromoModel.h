#pragma once
#include "TavrinTransport/TavrinClient.h"
#include "Platform/AsyncModel.h"
#include "Platform/UserDefaults.h"
#include "TavrinCore/PromotedApp.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPromise>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tavrin {
class TavrinLogger;
}

namespace orvane {

using tavrin::TavrinClient;

// The list of the maker's other applications: the last list the service sent, kept in the user defaults
// so it shows at once on the next launch and stays while the service cannot be reached; asked for again
// with its entity tag, so an unchanged list comes back as 304. GUI thread only.
class PromoModel final : public platform::AsyncModel {
    Q_OBJECT
public:
    PromoModel(TavrinClient client, platform::UserDefaults defaults, QString cacheKey, bool hidesThisProject, QObject *parent = nullptr);
    ~PromoModel() override;

    // The process-wide "promo" logger.
    static const tavrin::TavrinLogger &log();

    const TavrinClient &client() const { return m_client; }
    const QString &cacheKey() const { return m_cacheKey; }
    bool hidesThisProject() const { return m_hidesThisProject; }
    const QList<tavrin::PromotedApp> &apps() const { return m_apps; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QDateTime> &loadedAt() const { return m_loadedAt; }
    bool loadFailed() const { return m_loadFailed; }
    const std::optional<QString> &etag() const { return m_etag; }
    bool refreshing() const { return m_refresh != nullptr; }
    // `apps`, without this project's own entry when `hidesThisProject`.
    QList<tavrin::PromotedApp> visibleApps() const;

    // One request at a time: callers arriving while one runs share it.
    platform::ModelTask<> load();
    // Reports the tap in the background; returns at once.
    void reportTap(const tavrin::PromotedApp &app, tavrin::OurAppDestination destination);

Q_SIGNALS:
    void appsChanged();
    void isLoadingChanged();
    void loadedAtChanged();
    void loadFailedChanged();
    void etagChanged();
    void refreshChanged();

private:
    platform::ModelTask<> loadBody(std::shared_ptr<QPromise<void>> run, platform::Cancellation cancellation);
    platform::ModelTask<> recordTap(QString appID, tavrin::OurAppDestination destination, platform::Cancellation cancellation);
    void restore();
    void endRefresh(const std::shared_ptr<QPromise<void>> &run);

    TavrinClient m_client;
    platform::UserDefaults m_defaults;
    const QString m_cacheKey;
    const bool m_hidesThisProject;
    QList<tavrin::PromotedApp> m_apps;
    bool m_isLoading = false;
    std::optional<QDateTime> m_loadedAt;
    bool m_loadFailed = false;
    std::optional<QString> m_etag;
    std::shared_ptr<QPromise<void>> m_refresh;
};

} // namespace orvane
