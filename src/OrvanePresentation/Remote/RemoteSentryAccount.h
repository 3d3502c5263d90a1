#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// One Sentry account of the host as a workspace snapshot lists it for a window that controls the host;
// its JSON form is the snapshot's (RemoteWireJson).
struct RemoteSentryAccount {
    QString id;    // the host's connection id
    QString label; // the host row's label
    std::optional<QString> name;
    QStringList organizations; // names, in the host's directory order

    bool operator==(const RemoteSentryAccount &) const = default;
};

} // namespace orvane
