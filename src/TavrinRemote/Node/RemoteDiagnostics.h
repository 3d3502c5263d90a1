#pragma once
// A snapshot of one node's health for display and support: nothing of it is stored or sent.
#include "TavrinRemote/RemoteProtocol.h"
#include "TavrinRemote/TailnetEngine.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavrin {

struct RemoteDiagnostics {
    struct Transition {
        RemoteInstant at;
        QString state;
        bool operator==(const Transition &) const = default;
    };
    struct Route {
        // The engine's word for its relay servers.
        static constexpr const char *relayKind = "relay";
        QString peer;
        QString kind; // "offline", "direct", "peer-relay", relayKind or "unknown"
        std::optional<QString> region;
        static Route fromPeer(const TailnetStatus::Peer &peer);
        bool operator==(const Route &) const = default;
    };

    std::optional<QString> realm;
    QString state;
    std::optional<QString> lastError;
    QList<Transition> transitions;
    QList<Route> routes;
    int repairsToday = 0;
    bool operator==(const RemoteDiagnostics &) const = default;
};

} // namespace tavrin
