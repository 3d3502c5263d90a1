#pragma once
// The records the account services exchange with the maker's service and keep on the device.
#include "TavrinCore/ServiceStatus.h"

#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// This Mac as the account services describe it at check-in.
struct DeviceDescription {
    QString id;
    QString model;
    QString osVersion;
    QString locale;

    // The first 8 user-perceived characters of `id`, or all of it when shorter.
    QString shortID() const;

    bool operator==(const DeviceDescription &) const = default;
};

struct AccountSummary {
    QString accountID;
    QString email;
    QString name;

    bool operator==(const AccountSummary &) const = default;
};

struct CheckInResponse {
    enum class Session { none, valid, expired, revoked };

    // Read from the status keys at the top level of the check-in object.
    ServiceStatus status;
    Session session = Session::none;
    std::optional<AccountSummary> account;

    bool operator==(const CheckInResponse &) const = default;
};

QString toString(CheckInResponse::Session session);
// Only the four exact texts make a session state.
std::optional<CheckInResponse::Session> checkInSessionFromString(const QString &text);

struct DiagnosticReceipt {
    QString id;
    QString reference;
    // As the service wrote it; not parsed.
    QString receivedAt;

    bool operator==(const DiagnosticReceipt &) const = default;
};

struct AppleWebSignInResult {
    AccountSummary account;
    QString appleUserID;

    bool operator==(const AppleWebSignInResult &) const = default;
};

// The signed-in account as the device keeps it between launches.
struct StoredAccount {
    QString accountID;
    QString token;
    QString appleUserID;
    QString email;
    QString name;

    bool hasSessionToken() const { return !token.isEmpty(); }

    bool operator==(const StoredAccount &) const = default;
};

void to_json(nlohmann::json &j, const DeviceDescription &value);
void from_json(const nlohmann::json &j, DeviceDescription &value);
void to_json(nlohmann::json &j, const AccountSummary &value);
void from_json(const nlohmann::json &j, AccountSummary &value);
// A bare session text; reading accepts only the four texts.
void to_json(nlohmann::json &j, CheckInResponse::Session value);
void from_json(const nlohmann::json &j, CheckInResponse::Session &value);
// Read only. An unknown session text reads as none, with a warning on the "transport" logger.
void from_json(const nlohmann::json &j, CheckInResponse &value);
void to_json(nlohmann::json &j, const DiagnosticReceipt &value);
void from_json(const nlohmann::json &j, DiagnosticReceipt &value);
// Read only.
void from_json(const nlohmann::json &j, AppleWebSignInResult &value);
void to_json(nlohmann::json &j, const StoredAccount &value);
void from_json(const nlohmann::json &j, StoredAccount &value);

} // namespace tavrin
