#pragma once
// The record-store seam workspace sync talks to: record identities, records and the store's errors.
// Everything above it (the engine, the transport) is the same whichever server stands behind it.
#include "Platform/Cancellation.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinError.h"

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <variant>

namespace orvane::cloud {

struct RecordID {
    QString recordName;
    QString zoneName;
    bool operator==(const RecordID &) const = default;
};

inline size_t qHash(const RecordID &id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.recordName, id.zoneName);
}

// A field holds bytes or text; readers tell them apart.
using RecordValue = std::variant<QByteArray, QString>;

struct Record {
    QString recordType;
    RecordID recordID;
    // The server's version of the record; absent until the server has saved it.
    std::optional<QString> changeTag;
    std::map<QString, RecordValue> encryptedValues;
    // Where a folder store read the record: its file's path within the zone, for messages.
    QString origin;
    bool operator==(const Record &) const = default;
};

enum class CloudErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    operationCancelled = 20,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    userDeletedZone = 28,
    accountTemporarilyUnavailable = 36,
};

// An error of the record store, in the domain "CKErrorDomain". The code is a plain number so that codes
// this side does not name still travel.
class CloudError : public platform::UserError, public tavrin::DomainCarrying {
public:
    static QString domainName() { return QStringLiteral("CKErrorDomain"); }

    CloudError(int code, QString description) : UserError(std::move(description)), m_code(code) {}
    CloudError(CloudErrorCode code, QString description) : CloudError(static_cast<int>(code), std::move(description)) {}

    int code() const noexcept { return m_code; }
    bool is(CloudErrorCode code) const noexcept { return m_code == static_cast<int>(code); }
    const QString &description() const noexcept { return userText(); }

    QString errorDomain() const override { return domainName(); }
    long long errorCode() const override { return m_code; }

    // Seconds the server asks to wait; kept as given (it may be anything a server sends).
    std::optional<double> retryAfter;
    // The errors of single items of a partial failure.
    QList<std::pair<RecordID, std::exception_ptr>> partialErrors;
    // The domain and code of the error underneath, when there is one.
    std::optional<std::pair<QString, long long>> underlying;
    std::optional<QString> debugDescription;
    // With serverRecordChanged: the record as the server holds it.
    std::optional<Record> serverRecord;
    // The description is a whole sentence for the user (the sync folder's own states), shown as it is.
    bool userFacing = false;

private:
    int m_code;
};

// A wait given up by its caller: the platform's cancellation or the record store's own.
inline bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.is(CloudErrorCode::operationCancelled);
    } catch (...) {
        return platform::isCancellationError(std::current_exception());
    }
}

} // namespace orvane::cloud
