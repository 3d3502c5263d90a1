#pragma once
// The account's devices as the remote-control settings list them, and the state line above the list.
#include <QtCore/QList>
#include <QtCore/QString>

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

    bool operator==(const RemoteMacListState &) const = default;

private:
    RemoteMacListState(Case value, QString text) : m_case(value), m_text(std::move(text)) {}

    Case m_case = Case::signInToSeeMacs;
    QString m_text;
};

} // namespace orvane
