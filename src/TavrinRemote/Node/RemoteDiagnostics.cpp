#include "TavrinRemote/Node/RemoteDiagnostics.h"

namespace tavrin {

RemoteDiagnostics::Route RemoteDiagnostics::Route::fromPeer(const TailnetStatus::Peer &peer)
{
    const auto present = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    Route route{peer.hostName, QStringLiteral("unknown"), std::nullopt};
    if (!peer.online) {
        route.kind = QStringLiteral("offline");
    } else if (present(peer.currentAddress)) {
        route.kind = QStringLiteral("direct");
    } else if (present(peer.peerRelay)) {
        route.kind = QStringLiteral("peer-relay");
    } else if (present(peer.relay)) {
        route.kind = QString::fromLatin1(relayKind);
        route.region = peer.relay;
    }
    return route;
}

} // namespace tavrin
