/*
 * Keeps the list of promoted apps, restored from user defaults at construction and refreshed
 * through the client. Callers of load() during a refresh share it: they wait on one promise, which
 * loadBody() ends through endRefresh(). A full answer replaces both the list in memory and the
 * cache, while a failure leaves the list standing. Taps are reported by separate tasks that do not
 * touch this state.
 */
#include "OrvanePresentation/Account/PromoModel.h"

#include "Platform/FutureAwait.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

// The cache's dates: seconds since 2001-01-01 00:00:00 UTC.
const QDateTime &cacheEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

} // namespace

const tavrin::TavrinLogger &PromoModel::log()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("promo"));
    return logger;
}

PromoModel::PromoModel(TavrinClient client, platform::UserDefaults defaults, QString cacheKey, bool hidesThisProject, QObject *parent)
    : platform::AsyncModel(parent), m_client(std::move(client)), m_defaults(std::move(defaults)), m_cacheKey(std::move(cacheKey)),
      m_hidesThisProject(hidesThisProject)
{
    // Runs inside the constructor, before anything can connect to the model, so restore() sets the
    // members without signals.
    restore();
}

PromoModel::~PromoModel() = default;

void PromoModel::restore()
{
    const std::optional<platform::DefaultsValue> stored = m_defaults.value(m_cacheKey);
    const std::optional<QByteArray> data = stored ? stored->asData() : std::nullopt;
    if (!data) return;
    // Exceptions are turned off for the parse: malformed text gives a discarded value, which the
    // is_object() test below turns away.
    const nlohmann::json cache = nlohmann::json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
    // An unreadable cache leaves the model empty, silently.
    try {
        if (!cache.is_object() || !cache.contains("apps") || !cache.contains("loadedAt")) return;
        if (!cache.at("apps").is_array()) return;
        // Everything is converted into locals first, as any get() may throw; the members are set
        // only once all of it has succeeded, so the cache is taken whole or not at all.
        QList<tavrin::PromotedApp> apps;
        for (const nlohmann::json &element : cache.at("apps")) apps.append(element.get<tavrin::PromotedApp>());
        const double seconds = cache.at("loadedAt").get<double>();
        std::optional<QString> etag;
        if (cache.contains("etag")) etag = QString::fromStdString(cache.at("etag").get<std::string>());
        m_etag = etag;
        m_apps = apps;
        // The fraction is kept to the millisecond: 1.5 becomes 1500 ms, that is 00:00:01.500 on
        // 2001-01-01.
        m_loadedAt = cacheEpoch().addMSecs(qint64(seconds * 1000.0));
    } catch (const std::exception &) {
    }
}

QList<tavrin::PromotedApp> PromoModel::visibleApps() const
{
    // The filter works on a copy, so the stored list and the cache keep this project's own app.
    if (!m_hidesThisProject) return m_apps;
    QList<tavrin::PromotedApp> shown;
    for (const tavrin::PromotedApp &app : m_apps)
        if (app.project != m_client.configuration().projectID) shown.append(app);
    return shown;
}

platform::ModelTask<> PromoModel::load()
{
    // A refresh under way is joined, not repeated; only the first caller creates the promise and
    // launches the task.
    if (!m_refresh) {
        const auto run = std::make_shared<QPromise<void>>();
        run->start();
        m_refresh = run;
        Q_EMIT refreshChanged();
        // If the task could not be launched, loadBody() will not end the run, so it is ended here;
        // otherwise callers would wait for good.
        if (!launchOwnedTask(&PromoModel::loadBody, run)) endRefresh(run);
    }
    // Held locally because endRefresh() resets the member while callers still wait. It is null
    // when the refresh has already ended, and then there is nothing to wait for.
    const std::shared_ptr<QPromise<void>> joined = m_refresh;
    if (joined) co_await platform::awaitFuture(joined->future());
}

void PromoModel::endRefresh(const std::shared_ptr<QPromise<void>> &run)
{
    // Finishing the promise is what wakes the callers waiting in load().
    if (!run->future().isFinished()) run->finish();
    // Only the current run may clear the member, so a late end of an older run cannot drop a newer
    // one.
    if (m_refresh != run) return;
    m_refresh.reset();
    Q_EMIT refreshChanged();
}

platform::ModelTask<> PromoModel::loadBody(std::shared_ptr<QPromise<void>> run, platform::Cancellation cancellation)
{
    assignIfChanged(m_isLoading, true, &PromoModel::isLoadingChanged);
    const TavrinClient client = m_client;
    try {
        // Sends the etag of the list already held; an answer without a value means that list is
        // still current.
        const std::optional<TavrinClient::AppList> answer = co_await client.apps(m_etag, cancellation);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (answer) {
            assignIfChanged(m_apps, answer->apps, &PromoModel::appsChanged);
            assignIfChanged(m_etag, answer->etag, &PromoModel::etagChanged);
            assignIfChanged(m_loadedAt, std::optional(now), &PromoModel::loadedAtChanged);
            assignIfChanged(m_loadFailed, false, &PromoModel::loadFailedChanged);
            nlohmann::json cache = nlohmann::json::object();
            // Left out when the answer has none, which restore() reads back as no etag.
            if (answer->etag) cache["etag"] = answer->etag->toStdString();
            nlohmann::json list = nlohmann::json::array();
            for (const tavrin::PromotedApp &app : answer->apps) list.push_back(app);
            cache["apps"] = std::move(list);
            // The inverse of the conversion in restore(): milliseconds since the epoch, divided
            // into seconds.
            cache["loadedAt"] = double(cacheEpoch().msecsTo(now)) / 1000.0;
            m_defaults.set(m_cacheKey, platform::DefaultsValue(QByteArray::fromStdString(cache.dump())));
            log().info(QStringLiteral("Our Apps loaded: %1").arg(answer->apps.size()));
        } else {
            // Only the time in memory moves on; the stored cache keeps the time of the last full
            // answer.
            assignIfChanged(m_loadedAt, std::optional(now), &PromoModel::loadedAtChanged);
            assignIfChanged(m_loadFailed, false, &PromoModel::loadFailedChanged);
            log().debug(QStringLiteral("Our Apps unchanged"));
        }
    } catch (...) {
        // The apps, etag and load time are left alone here, so the next load can still ask with
        // the etag held.
        assignIfChanged(m_loadFailed, true, &PromoModel::loadFailedChanged);
        log().debug(QStringLiteral("Our Apps unavailable; the cached list stands"));
    }
    assignIfChanged(m_isLoading, false, &PromoModel::isLoadingChanged);
    // Placed after the try block so that success and failure both reach it; the loading flag is
    // already down when the waiting callers resume.
    endRefresh(run);
}

void PromoModel::reportTap(const tavrin::PromotedApp &app, tavrin::OurAppDestination destination)
{
    // Lets a tap under way finish at quit rather than cancelling it.
    const QString id = app.id;
    // The task captures its own copy of the id, since the caller's app may be gone before the task
    // has finished.
    launchOwnedTask(false, [this, id, destination](platform::Cancellation cancellation) { return recordTap(id, destination, cancellation); });
}

platform::ModelTask<> PromoModel::recordTap(QString appID, tavrin::OurAppDestination destination, platform::Cancellation cancellation)
{
    const TavrinClient client = m_client;
    try {
        // A failed report is only logged: the tap is not retried and no published state changes.
        co_await client.recordTap(appID, destination, cancellation);
    } catch (const std::exception &error) {
        log().debug(QStringLiteral("Our Apps tap not recorded: ") + tavrin::safeLogDescription(error));
    }
}

} // namespace orvane
