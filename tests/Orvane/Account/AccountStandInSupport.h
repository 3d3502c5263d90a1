#pragma once
// A real account model whose service is the account stand-in, for the account views' and settings pages' tests.
#include "AccountStandIn.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinAccount/BrowserSession.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace account_support {

using AccountService = orvane::services::AccountStandIn;

// A signed-out model without `stored`; the browser step always "opens" and never calls back.
inline std::unique_ptr<tavrin::AccountModel> standInAccount(const AccountService &service, std::optional<tavrin::StoredAccount> stored,
                                                            const QString &deviceID = QStringLiteral("DEVICE01-rest-of-it"))
{
    tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), service.baseURL(), QStringLiteral("orvane-auth")},
                                tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                       tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
    tavrin::AccountModel::Options options;
    options.device = tavrin::DeviceDescription{deviceID, QStringLiteral("Test"), QStringLiteral("Linux"), QStringLiteral("en")};
    options.appName = QStringLiteral("Orvane");
    options.openBrowser = tavrin::BrowserSession::opener([](const QUrl &) { return true; });
    return std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(std::move(stored)),
                                                  platform::UserDefaults::inMemory(), tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                  std::move(options));
}

// The check-in answer of a service with its two switches.
// An answer of status 200 with `body` as JSON.
inline AccountService::Answer jsonAnswer(const nlohmann::json &body)
{
    AccountService::Answer answer = AccountService::status(200, QByteArray::fromStdString(body.dump()));
    answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return answer;
}

inline AccountService::Answer checkInAnswer(bool accountConfigured, bool diagnosticsEnabled = true)
{
    const nlohmann::json body = {{"service", "tavrin"},          {"project", "p"},           {"productionVersion", "1.0"},
                                 {"minimumVersion", "1.0"},      {"isAppReview", false},     {"accountConfigured", accountConfigured},
                                 {"diagnosticsEnabled", diagnosticsEnabled},   {"session", "none"}};
    return jsonAnswer(body);
}

} // namespace account_support
