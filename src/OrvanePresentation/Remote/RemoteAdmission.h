#pragma once
// Whether a host lets an incoming controller take control, the approval wait, the texts of refused and
// failed sessions, and the record of the host's remote-control settings.
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <optional>

namespace orvane {

// The identity facts of a peer, from its verified identity token.
struct RemoteControlCheck {
    QString app;
    QString role;
    std::optional<QString> account;
    QString device;

    // A Mac of the owner of `account`.
    bool matches(const QString &account) const;
    bool matches(const QString &account, const QString &device) const;
    // A Mac or an iPad of the owner of `account`.
    bool allowsController(const QString &account) const;
};

namespace RemoteControl {
bool isControlApp(const QString &app);
} // namespace RemoteControl

enum class RemoteDenyReason { hostingOff, alreadyControlled, approvalRefused };
QString toString(RemoteDenyReason reason);
std::optional<RemoteDenyReason> remoteDenyReasonFromString(const QString &text);

struct RemoteAdmission {
    enum class Kind { deny, accept, replace, waitForApproval };
    Kind kind = Kind::accept;
    std::optional<RemoteDenyReason> reason; // for deny

    static RemoteAdmission deny(RemoteDenyReason reason) { return {Kind::deny, reason}; }
    static RemoteAdmission accept() { return {Kind::accept, std::nullopt}; }
    static RemoteAdmission replace() { return {Kind::replace, std::nullopt}; }
    static RemoteAdmission waitForApproval() { return {Kind::waitForApproval, std::nullopt}; }

    bool operator==(const RemoteAdmission &) const = default;
};

namespace RemoteAdmissionDecision {
RemoteAdmission decide(const QString &device, const QSet<QString> &approved, bool hostingEnabled, const std::optional<QString> &openDevice,
                       const std::optional<QString> &pendingDevice);
} // namespace RemoteAdmissionDecision

enum class RemoteApprovalAnswer { approve, deny };
enum class RemoteApprovalOutcome { approve, deny, timedOut, waiting };

namespace RemoteApprovalWait {
inline constexpr std::chrono::seconds limit{60};
inline constexpr double interval = 60.0;
// An elapsed time equal to the limit has timed out.
RemoteApprovalOutcome outcome(std::optional<RemoteApprovalAnswer> answer, std::chrono::nanoseconds elapsed,
                              std::chrono::nanoseconds limit = RemoteApprovalWait::limit);
} // namespace RemoteApprovalWait

namespace RemoteSessionNotice {
inline const QString waiting = QStringLiteral("Waiting for approval.");
QString denied(const std::optional<QString> &reason, const QString &computerName);
QString connectionFailed(const QString &computerName, bool onNetwork, const QString &detail);
} // namespace RemoteSessionNotice

// The host's remote-control settings, kept in "remote-access.json".
struct RemoteAccessRecord {
    bool hostingEnabled = false;
    QStringList approvedDeviceIDs; // in approval order
    QMap<QString, QString> names;  // display name by device identifier

    // Beyond these a file reads as unreadable.
    static constexpr qint64 maximumFileSize = 1024 * 1024;
    static constexpr int maximumDevices = 1000;

    // A missing file is the empty record; anything unreadable throws, a malformed file as a whole.
    static RemoteAccessRecord load(const QString &path);
    // Pretty-printed with sorted keys, replacing the file in one step; creates the folder.
    void save(const QString &path) const;

    // A non-empty name is stored cleaned (as RemoteComputerName::clean).
    void approve(const QString &deviceID, const QString &name);
    void revoke(const QString &deviceID);
    bool isApproved(const QString &deviceID) const { return approvedDeviceIDs.contains(deviceID); }

    bool operator==(const RemoteAccessRecord &) const = default;
};

} // namespace orvane
