/*
 * Updates start in one step that can fail in two ways: the bundle lacks a usable feed address and
 * key, or the framework throws. Either way an issue text is published and no updater is kept, so
 * start() may be called again. Once running, the updater's two settings are copied here and
 * followed through queued signals, while changes made here to automatic checks are written back to
 * it.
 */
#include "Orvane/AppUpdates.h"

#include "Platform/UserError.h"

#include <QtCore/QUrl>

namespace orvane {

AppUpdates::AppUpdates(UpdateFrameworkFactory factory, std::function<platform::Bundle()> bundle, QObject *parent)
    : QObject(parent), m_factory(std::move(factory)), m_bundle(std::move(bundle))
{
}

AppUpdates::~AppUpdates() = default;

bool AppUpdates::isConfigured(const platform::Bundle &bundle)
{
    const auto address = bundle.infoText(QString::fromLatin1(feedAddressKey));
    if (!address) return false;
    // The scheme as written: the parser would lower its case.
    const QUrl url(*address, QUrl::StrictMode);
    if (!address->startsWith(QLatin1String("https:")) || !url.isValid() || url.host().isEmpty()) return false;

    const auto key = bundle.infoText(QString::fromLatin1(publicKeyKey));
    if (!key) return false;
    // Decoding stops at the first bad character instead of skipping it, so a damaged key is
    // refused. A 32-byte key is 44 Base64 characters, the last of them "=".
    const auto decoded = QByteArray::fromBase64Encoding(key->toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32;
}

void AppUpdates::start(bool preview)
{
    if (preview || m_updater) return;
    const platform::Bundle bundle = m_bundle();
    if (!isConfigured(bundle)) {
        setIssue(QStringLiteral("Updates are not configured for this build."));
        return;
    }
    std::unique_ptr<UpdateFramework> updater;
    try {
        updater = m_factory(bundle);
        updater->start();
    } catch (...) {
        setIssue(QStringLiteral("The update service could not start. ") + platform::errorDescription(std::current_exception()));
        return;
    }
    // Kept only after start() has returned, so isStarted() never reports an updater that threw.
    m_updater = std::move(updater);
    setCanCheck(m_updater->canCheckForUpdates());
    setAutomaticChecks(m_updater->automaticallyChecksForUpdates());
    // Changes may be reported from any thread; each is applied here, and none once this object is gone.
    connect(m_updater.get(), &UpdateFramework::canCheckForUpdatesChanged, this, &AppUpdates::setCanCheck,
            Qt::QueuedConnection);
    connect(m_updater.get(), &UpdateFramework::automaticallyChecksForUpdatesChanged, this, &AppUpdates::setAutomaticChecks,
            Qt::QueuedConnection);
}

void AppUpdates::checkNow()
{
    if (m_canCheck && m_updater) m_updater->checkForUpdates();
}

void AppUpdates::setAutomaticChecks(bool automatic)
{
    // Before start() the value is only held here, and start() then replaces it with the updater's
    // own.
    if (m_automaticChecks != automatic) {
        m_automaticChecks = automatic;
        Q_EMIT automaticChecksChanged();
    }
    // Comparing first ends the round trip: a change reported by the updater normally already
    // matches and is not written back.
    if (m_updater && m_updater->automaticallyChecksForUpdates() != m_automaticChecks)
        m_updater->setAutomaticallyChecksForUpdates(m_automaticChecks);
}

void AppUpdates::setIssue(std::optional<QString> issue)
{
    if (m_issue == issue) return;
    m_issue = std::move(issue);
    Q_EMIT issueChanged();
}

void AppUpdates::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck) return;
    m_canCheck = canCheck;
    Q_EMIT canCheckChanged();
}

} // namespace orvane
