/*
 * Keeps the settings for a list of promoted applications and hands them out through const getters,
 * next to a list that tells its watchers of changes by signal. The references returned point into
 * the model, so they must not be used after it is destroyed.
 */
#pragma once
#include "TavrinTransport/TavrinClient.h"
#include "Platform/AsyncModel.h"
#include "Platform/UserDefaults.h"
#include "TavrinCore/PromotedApp.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace orvane {

using tavrin::TavrinClient;

// The list of the maker's other applications. This build loads no list: it stays empty.
class PromoModel final : public platform::AsyncModel {
    Q_OBJECT
public:
    PromoModel(TavrinClient client, platform::UserDefaults defaults, QString cacheKey, bool hidesThisProject, QObject *parent = nullptr);
    ~PromoModel() override;

    const TavrinClient &client() const { return m_client; }
    const QString &cacheKey() const { return m_cacheKey; }
    bool hidesThisProject() const { return m_hidesThisProject; }
    const QList<tavrin::PromotedApp> &apps() const { return m_apps; }

Q_SIGNALS:
    void appsChanged();

private:
    TavrinClient m_client;
    platform::UserDefaults m_defaults;
    // Const, like the flag below: another key or flag takes a new model.
    const QString m_cacheKey;
    const bool m_hidesThisProject;
    QList<tavrin::PromotedApp> m_apps;
};

} // namespace orvane
