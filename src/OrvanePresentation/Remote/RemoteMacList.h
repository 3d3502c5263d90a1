#pragma once
// The account's devices as the remote-control settings list them, and the state line above the list.
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

struct RemoteMacRow {
    QString deviceID;
    QString nodeID;
    QString title;
    QString model;
    QString osVersion;
    QString appVersion;
    bool online = false;
    bool isSelf = false;
    QString appID;

    // Another Mac running this application.
    bool canConnect() const;
    // The application of an iPad, which controls and is never controlled.
    bool isPad() const;
    // The non-empty ones of model, system version and application version, joined by " · ", each
    // saying what it is when the number alone would not: "Mac15,3 · System 15.4 · Orvane 1.0".
    QString detail() const;
    // The name a peer is listed under: this machine's own name for itself; else the name saved for the
    // device, the name the device gave itself, its model, the first that is not empty.
    static QString titleFor(const std::optional<QString> &savedName, const std::optional<QString> &appRef, const QString &model, bool isSelf,
                            const QString &computerName);
    bool operator==(const RemoteMacRow &) const = default;
};

class RemoteMacListState {
public:
    enum class Case {
        failed,
        signInToSeeMacs,
        signInAgain,
        connecting,
        onNetwork,
        reconnecting,
        disabled,
        notCheckedIn,
        deviceForbidden,
        storageUnavailable,
        quitAndReopen
    };

    RemoteMacListState() = default;
    // One of the cases without a text.
    explicit RemoteMacListState(Case value) : m_case(value) {}
    static RemoteMacListState failed(QString text) { return RemoteMacListState(Case::failed, std::move(text)); }

    Case value() const { return m_case; }
    // The text of `failed`; empty otherwise.
    const QString &failureText() const { return m_text; }
    QString displayText() const;
    // Connecting, on the network or reconnecting.
    bool isConnectionState() const;
    // The only state in which the peers are asked for.
    bool isOnNetwork() const { return m_case == Case::onNetwork; }
    // The label of the connection badge.
    QString badgeTitle() const;

    bool operator==(const RemoteMacListState &) const = default;

private:
    RemoteMacListState(Case value, QString text) : m_case(value), m_text(std::move(text)) {}

    Case m_case = Case::signInToSeeMacs;
    QString m_text;
};

// The line shown when the peers could not be loaded.
namespace RemotePeerListNotice {
// None off the network or for a failure the caller keeps quiet; else "Could not load Macs.", followed by
// the (already redacted) detail when there is one.
std::optional<QString> text(const RemoteMacListState &state, bool quiet, const QString &detail);
} // namespace RemotePeerListNotice

} // namespace orvane
