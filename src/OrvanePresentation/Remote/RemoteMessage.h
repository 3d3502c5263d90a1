#pragma once
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvanePresentation/Remote/RemoteActionBody.h"
#include "OrvanePresentation/Remote/RemoteArtifactResult.h"
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"
#include "OrvanePresentation/Remote/RemoteGitResult.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace orvane {

// One control message between a controlling machine and its host. Every field but the kind is optional;
// a sender sets only those of its kind.
struct RemoteMessage {
    enum class Kind {
        hello,
        approveWait,
        denied,
        welcome,
        attach,
        snapshot,
        patch,
        resync,
        action,
        result,
        error,
        subscribeTerminal,
        unsubscribeTerminal,
        detach,
        ping,
        pong,
    };
    static QString kindName(Kind kind);
    // Exact, case-sensitive.
    static std::optional<Kind> kindFromName(const QString &name);

    RemoteMessage() = default;
    explicit RemoteMessage(Kind kind) : kind(kind) {}

    Kind kind = Kind::ping;
    std::optional<QString> id;
    std::optional<QString> computerName;
    std::optional<QString> model;
    std::optional<QString> osVersion;
    std::optional<QString> reason;
    std::optional<QString> message;
    std::optional<std::uint64_t> revision;
    std::optional<QStringList> domains;
    std::optional<QString> name;
    std::optional<QUuid> tab;
    std::optional<RemoteWorkspaceSnapshot> snapshot;
    std::optional<QMap<QString, QString>> arguments;
    std::optional<RemoteActionBody> body;
    std::optional<RemoteGitResult> gitResult;
    std::optional<RemoteDirectoryListing> listing;
    std::optional<QList<AgentInstallation>> installations;
    std::optional<RemoteArtifactResult> artifact;

    // The compact JSON text with sorted keys, "v" 1 first among equals.
    QByteArray encoded() const;
    // A json frame's payload. Throws RemoteProtocolError (unsupportedVersion before anything about the
    // kind, malformed for an unknown kind, a missing field its kind requires, or nesting deeper than 64
    // levels) or RemoteDecodingError for text that is not the message's JSON form. Received names come
    // back cleaned.
    static RemoteMessage decode(QByteArrayView payload);

    bool operator==(const RemoteMessage &) const = default;
};

// Text that is not JSON, lacks "v" or "kind", or holds a value of the wrong type under a known key.
class RemoteDecodingError : public platform::UserError {
public:
    explicit RemoteDecodingError(QString detail);
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

} // namespace orvane
