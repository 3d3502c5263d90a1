/*
 * Declares plain structs for both directions of the service's JSON. Request bodies write
 * themselves with toJson, while answers are filled by the free from_json functions at the end.
 */
#pragma once
// The JSON bodies of the account service's endpoints. Requests are written in field order; answers are
// read with every listed key required.
#include "TavrinCore/Models.h"
#include "TavrinCore/PromotedApp.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

struct CheckInBody {
    QString deviceID;
    QString model;
    QString osVersion;
    QString locale;
    // ordered_json keeps keys in the order they are assigned; plain nlohmann::json would sort them
    // by name.
    nlohmann::ordered_json toJson() const;
};

struct SignInBody {
    QString identityToken;
    QString nonce;
    QString sessionToken;
    QString deviceID;
    QString name;
    // nullopt leaves the key out of the JSON; an empty string still writes it.
    std::optional<QString> authorizationCode;
    nlohmann::ordered_json toJson() const;
};

struct AppleStartBody {
    QString state;
    QString nonceHash;
    QString verifierHash;
    QString deviceID;
    nlohmann::ordered_json toJson() const;
};

struct AppleStartResponse {
    QString authorizationURL;
};

struct AppleCompleteBody {
    QString state;
    QString ticket;
    QString verifier;
    QString sessionToken;
    nlohmann::ordered_json toJson() const;
};

struct AppsBody {
    QList<PromotedApp> apps;
};

struct TapBody {
    OurAppDestination destination = OurAppDestination::appStore;
    nlohmann::ordered_json toJson() const;
};

struct DiagnosticBody {
    QString deviceID;
    QString model;
    QString osVersion;
    QString description;
    QString email;
    qint64 bytes = 0;
    // Left out of the JSON when not set, like authorizationCode above.
    std::optional<QString> category;
    nlohmann::ordered_json toJson() const;
};

struct DiagnosticTicket {
    QString id;
    QString reference;
    QString uploadToken;
};

// Any JSON document; nothing is read from it.
struct Empty {};

// nlohmann's get<T>() finds these by argument-dependent lookup, so they must stay in the same
// namespace as the structs they fill.
void from_json(const nlohmann::json &j, AppleStartResponse &value);
void from_json(const nlohmann::json &j, AppsBody &value);
void from_json(const nlohmann::json &j, DiagnosticTicket &value);
void from_json(const nlohmann::json &j, Empty &value);

} // namespace tavrin
