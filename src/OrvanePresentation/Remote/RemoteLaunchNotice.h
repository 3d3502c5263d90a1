#pragma once
#include <QtCore/QString>

#include <optional>

namespace orvane {

// The notice about an active remote-control session, shown in the header and the launch banner.
struct RemoteLaunchNotice {
    enum class Role { controller, host };

    Role role = Role::controller;
    QString computerName;
    QString identifier;
    QString text;
    QString actionTitle;

    // From the name of the machine this window controls or, failing that, the name of the machine that
    // controls this one; names are trimmed and an empty name counts as absent. None without either.
    static std::optional<RemoteLaunchNotice> current(const std::optional<QString> &controlledHost,
                                                     const std::optional<QString> &controller);

    bool operator==(const RemoteLaunchNotice &) const = default;
};

} // namespace orvane
