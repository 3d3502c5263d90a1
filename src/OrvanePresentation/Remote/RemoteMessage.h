#pragma once
#include "OrvanePresentation/Remote/RemoteGitResult.h"

#include <QtCore/QString>

#include <optional>

namespace orvane {

// One control message between a controlling machine and its host.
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

    Kind kind = Kind::ping;
    QString id;
    std::optional<QString> computerName;
    std::optional<QString> reason;
    std::optional<QString> message;
    std::optional<qint64> revision;
    std::optional<RemoteGitResult> gitResult;

    bool operator==(const RemoteMessage &) const = default;
};

} // namespace orvane
