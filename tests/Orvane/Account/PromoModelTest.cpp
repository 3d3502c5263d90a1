// The promotion model over the account service's stand-in: the cache, the entity tag, one request for
// joined loads, failures and tap reports.
#include "OrvanePresentation/Account/PromoModel.h"

#include "AccountStandIn.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/URLSessionTransport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

using namespace orvane;
using testing_support::spinUntil;
using testing_support::waitFor;

namespace {

using StandIn = orvane::services::AccountStandIn;

// A list answer of two apps, one of them this project's ("p"), with or without an entity tag.
StandIn::Answer listAnswer(bool tagged)
{
    const auto app = [](const char *id, const char *project) {
        return nlohmann::json{{"id", id}, {"project", project}, {"name", id}, {"shortDescription", "An app."}, {"platforms", {"macos"}}};
    };
    // nlohmann reads a braced list as an object only when each element is a pair starting with a
    // string. The outer braces therefore give {"apps": ...}, while the two app objects inside give
    // an array.
    StandIn::Answer answer = StandIn::status(200, QByteArray::fromStdString(nlohmann::json{{"apps", {app("mine", "p"), app("theirs", "other")}}}.dump()));
    answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    // The inner quotes belong to the tag, since HTTP entity tags are quoted strings.
    if (tagged) answer.headers.append(std::pair<QByteArray, QByteArray>("ETag", "\"two\""));
    return answer;
}

class PromoModelTest : public ::testing::Test {
protected:
    std::unique_ptr<PromoModel> makeModel(bool hidesThisProject = false)
    {
        // The lambda holds its own copy of the shared pointer and reads the flag at each call, so
        // a test can go on or offline after the model is built.
        TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                            tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                   tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                            std::make_shared<const tavrin::URLSessionTransport>(), [online = online] { return online->load(); });
        return std::make_unique<PromoModel>(std::move(client), defaults, QStringLiteral("Orvane.Tavrin.apps"), hidesThisProject);
    }
    QList<StandIn::Request> appRequests() const
    {
        QList<StandIn::Request> found;
        for (const StandIn::Request &request : standIn.requests())
            if (request.path().endsWith("/v1/apps")) found.append(request);
        return found;
    }
    static void end(PromoModel &model) { waitFor(model.shutdown()); }

    // Declared first and so destroyed last of the members. The models are locals of the test
    // bodies and are gone before it.
    StandIn standIn;
    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<std::atomic<bool>> online = std::make_shared<std::atomic<bool>>(true);
};

} // namespace

TEST_F(PromoModelTest, ACachedListShowsBeforeAnyRequestAndAnUnchangedOneKeepsIt)
{
    auto first = makeModel();
    waitFor(first->load());
    ASSERT_EQ(first->apps().size(), 1);
    EXPECT_EQ(first->etag(), std::optional(QString::fromLatin1(StandIn::appsTag)));
    EXPECT_EQ(appRequests().size(), 1);
    EXPECT_FALSE(appRequests().constLast().headers.contains("if-none-match")) << "nothing cached: no tag sent";
    // Shut down but not destroyed: its apps, tag and load time are the reference for the second
    // model.
    end(*first);

    auto next = makeModel();
    EXPECT_EQ(next->apps(), first->apps()) << "restored before any request";
    EXPECT_EQ(next->etag(), first->etag());
    ASSERT_TRUE(next->loadedAt());
    const QDateTime restored = *next->loadedAt();
    // Allows a millisecond either way between the time held in memory and the one restored from
    // the cache.
    EXPECT_LE(qAbs(restored.msecsTo(*first->loadedAt())), 1);
    EXPECT_EQ(appRequests().size(), 1);
    waitFor(next->load());
    EXPECT_EQ(appRequests().constLast().headers.value("if-none-match"), QByteArray(StandIn::appsTag));
    EXPECT_EQ(next->apps(), first->apps()) << "304 keeps the list";
    ASSERT_TRUE(next->loadedAt());
    // Equality must pass, because the second load can finish within the same clock tick as the
    // restored time.
    EXPECT_GE(*next->loadedAt(), restored);
    EXPECT_FALSE(next->loadFailed());
    end(*next);
}

TEST_F(PromoModelTest, TwoLoadsDuringOneRequestMakeOneRequest)
{
    auto model = makeModel();
    // Both loads start before either is awaited. Waiting for the first here would let it finish,
    // and the second would then send a request of its own.
    auto one = model->load();
    auto two = model->load();
    EXPECT_TRUE(model->refreshing());
    waitFor(std::move(one));
    waitFor(std::move(two));
    EXPECT_EQ(appRequests().size(), 1);
    EXPECT_FALSE(model->refreshing());
    EXPECT_FALSE(model->isLoading());
    end(*model);
}

TEST_F(PromoModelTest, AFailedFirstLoadLeavesTheListEmptyUntilALaterOneSucceeds)
{
    online->store(false);
    auto model = makeModel();
    // A failed load still completes, so the wait returns and the failure shows only in the model's
    // state.
    waitFor(model->load());
    EXPECT_TRUE(model->apps().isEmpty());
    EXPECT_TRUE(model->loadFailed());
    EXPECT_EQ(model->loadedAt(), std::nullopt);
    online->store(true);
    waitFor(model->load());
    EXPECT_FALSE(model->loadFailed());
    EXPECT_EQ(model->apps().size(), 1);
    end(*model);
}

TEST_F(PromoModelTest, AListWithoutATagClearsTheTagAndHidingLeavesThisProjectOutOfTheVisibleAppsOnly)
{
    auto model = makeModel(true);
    waitFor(model->load());
    ASSERT_TRUE(model->etag());
    // Scripts a single answer, which the next load uses up.
    standIn.script("GET", QStringLiteral("apps"), {listAnswer(false)});
    waitFor(model->load());
    EXPECT_EQ(model->etag(), std::nullopt);
    // The previous load cleared the tag, but only a further request can show that none is sent.
    waitFor(model->load());
    EXPECT_FALSE(appRequests().constLast().headers.contains("if-none-match")) << "no tag, none sent";
    // The stand-in's own list again: one app, of another project.
    standIn.script("GET", QStringLiteral("apps"), {listAnswer(true)});
    waitFor(model->load());
    // Both apps stay in the full list. "mine" has project "p", the same as the client's, so only
    // "theirs" is visible.
    ASSERT_EQ(model->apps().size(), 2);
    ASSERT_EQ(model->visibleApps().size(), 1);
    EXPECT_EQ(model->visibleApps().constFirst().id, QStringLiteral("theirs"));
    const QByteArray cache = defaults.value(QStringLiteral("Orvane.Tavrin.apps"))->asData().value_or(QByteArray());
    EXPECT_TRUE(cache.contains("\"mine\"")) << "the cache keeps every app";
    end(*model);
}

TEST_F(PromoModelTest, ATapWhileOfflineIsLoggedNotShown)
{
    // Guards the lines, which the sink may append to while the test is polling them.
    std::mutex lock;
    QStringList lines;
    tavrin::TavrinLogger::setSink([&](tavrin::LogLevel, const QString &category, const QString &line) {
        std::lock_guard guard(lock);
        if (category == QLatin1String("tavrin.promo")) lines.append(line);
    });
    online->store(false);
    auto model = makeModel();
    tavrin::PromotedApp app;
    app.id = QStringLiteral("theirs");
    model->reportTap(app, tavrin::OurAppDestination::website);
    // reportTap hands back nothing to wait on, so the log line is the only sign that the report
    // has failed.
    EXPECT_TRUE(spinUntil([&] {
        std::lock_guard guard(lock);
        return lines.join(QLatin1Char('\n')).contains(QLatin1String("Our Apps tap not recorded: "));
    }));
    // The sink is global and refers to this test's locals, so it must be removed before they go
    // out of scope.
    tavrin::TavrinLogger::setSink(std::nullopt);
    EXPECT_FALSE(model->loadFailed());
    end(*model);
}
