/*
 * Decides whether a device may take control, turns refusals and failed connections into sentences,
 * and loads and saves the host's record of approved devices. The decisions are pure functions of
 * their arguments: the caller supplies the open device, the pending device and the elapsed time,
 * and acts on the value returned. Identity checks compare texts regardless of how characters are
 * composed, while deny reasons and device identifiers in a decision compare exactly. The record is
 * read strictly, so one malformed entry rejects the whole file instead of yielding a partial list.
 */
#include "OrvanePresentation/Remote/RemoteAdmission.h"

#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>

namespace orvane {

namespace {

// Texts compare as the same characters, however composed.
bool sameText(const QString &a, const QString &b)
{
    // The plain comparison settles the usual case without normalizing. Otherwise "é" as one
    // character and "e" with a combining accent both decompose to the same two characters and
    // match.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// Indexed by the enum's value, so the order must follow RemoteDenyReason: alreadyControlled is 1
// and gives the second name. Both conversions below rely on it.
constexpr std::array<const char *, 3> denyReasonNames = {"hostingOff", "alreadyControlled", "approvalRefused"};

[[noreturn]] void recordUnreadable() { throw platform::dataFormatError(); }

} // namespace

// A peer without an account never matches; `account` is tested before it is dereferenced.
bool RemoteControlCheck::matches(const QString &owner) const
{
    return sameText(app, QLatin1String(RemoteControl::macAppID)) && sameText(role, QStringLiteral("owner")) && account &&
           sameText(*account, owner);
}

bool RemoteControlCheck::matches(const QString &owner, const QString &expectedDevice) const
{
    return matches(owner) && sameText(device, expectedDevice);
}

// Differs from matches only in the app test, which accepts the iPad app as well.
bool RemoteControlCheck::allowsController(const QString &owner) const
{
    return RemoteControl::isControlApp(app) && sameText(role, QStringLiteral("owner")) && account && sameText(*account, owner);
}

bool RemoteControl::isControlApp(const QString &app)
{
    return sameText(app, QLatin1String(macAppID)) || sameText(app, QLatin1String(iPadAppID));
}

QString toString(RemoteDenyReason reason) { return QLatin1String(denyReasonNames[size_t(reason)]); }

// Exact and case-sensitive; an unknown text gives no value, so the caller has to handle a reason
// this enum lacks.
std::optional<RemoteDenyReason> remoteDenyReasonFromString(const QString &text)
{
    for (size_t i = 0; i < denyReasonNames.size(); ++i)
        if (text == QLatin1String(denyReasonNames[i])) return RemoteDenyReason(i);
    return std::nullopt;
}

RemoteAdmission RemoteAdmissionDecision::decide(const QString &device, const QSet<QString> &approved, bool hostingEnabled,
                                                const std::optional<QString> &openDevice, const std::optional<QString> &pendingDevice)
{
    // The order of the tests matters: hosting switched off refuses even the device that holds the
    // open session.
    if (!hostingEnabled) return RemoteAdmission::deny(RemoteDenyReason::hostingOff);
    // An open session settles the answer before the pending device and the approved set are looked
    // at.
    if (openDevice) return *openDevice == device ? RemoteAdmission::replace() : RemoteAdmission::deny(RemoteDenyReason::alreadyControlled);
    // While one device waits, another is refused even if it is approved: with B pending, an
    // approved A gets alreadyControlled.
    if (pendingDevice && *pendingDevice != device) return RemoteAdmission::deny(RemoteDenyReason::alreadyControlled);
    // The same device asking again while its request is pending: replace once it is approved,
    // otherwise it goes on waiting.
    if (pendingDevice) return approved.contains(device) ? RemoteAdmission::replace() : RemoteAdmission::waitForApproval();
    return approved.contains(device) ? RemoteAdmission::accept() : RemoteAdmission::waitForApproval();
}

RemoteApprovalOutcome RemoteApprovalWait::outcome(std::optional<RemoteApprovalAnswer> answer, std::chrono::nanoseconds elapsed,
                                                  std::chrono::nanoseconds limit)
{
    // An answer counts whatever the elapsed time, so an approval given at 61 seconds still
    // approves; the limit matters only without one.
    if (answer) return *answer == RemoteApprovalAnswer::approve ? RemoteApprovalOutcome::approve : RemoteApprovalOutcome::deny;
    return elapsed < limit ? RemoteApprovalOutcome::waiting : RemoteApprovalOutcome::timedOut;
}

QString RemoteSessionNotice::denied(const std::optional<QString> &reason, const QString &computerName)
{
    // The reason is compared as text, not as the enum, because "unsupportedVersion" below has no
    // enum value. A missing reason equals none of these texts and reaches the last sentence, as
    // "approvalRefused" does.
    if (reason == QStringLiteral("hostingOff")) return computerName + QStringLiteral(" is on the network and is not accepting remote control.");
    if (reason == QStringLiteral("alreadyControlled")) return computerName + QStringLiteral(" is already controlled.");
    if (reason == QStringLiteral("unsupportedVersion")) return QStringLiteral("Update Orvane on both computers to continue this session.");
    return computerName + QStringLiteral(" refused this connection.");
}

QString RemoteSessionNotice::connectionFailed(const QString &computerName, bool onNetwork, const QString &detail)
{
    if (onNetwork) {
        const QString sentence = computerName + QStringLiteral(" is on the network and is not accepting remote control.");
        return detail.isEmpty() ? sentence : sentence + QLatin1Char(' ') + detail;
    }
    // The full stop is always added, so "Studio" with the detail "Timed out." reads "Could not
    // connect to Studio. Timed out."
    return QStringLiteral("Could not connect to ") + computerName + (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(". ") + detail);
}

RemoteAccessRecord RemoteAccessRecord::load(const QString &path)
{
    QByteArray bytes;
    try {
        // A file no save of ours could make is not read into memory at all.
        const QFileInfo info(path);
        if (info.exists() && info.size() > maximumFileSize) recordUnreadable();
        bytes = platform::readFile(path);
        // Checked again on the bytes read, since the file can grow between the size query and the
        // read.
        if (bytes.size() > maximumFileSize) recordUnreadable();
    } catch (const platform::FileError &error) {
        // Only a missing file means default settings; other read errors reach the caller, so they
        // are not mistaken for an empty record.
        if (error.errorNumber() == ENOENT) return {};
        throw;
    }
    // With exceptions switched off, a syntax error yields a discarded value, which is not an
    // object and fails the next test.
    const nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!json.is_object()) recordUnreadable();
    const auto hosting = json.find("hostingEnabled");
    const auto approved = json.find("approvedDeviceIDs");
    const auto names = json.find("names");
    // All three keys must be present with the right type before any value is taken; further keys
    // are ignored.
    if (hosting == json.end() || !hosting->is_boolean() || approved == json.end() || !approved->is_array() || names == json.end() ||
        !names->is_object())
        recordUnreadable();
    if (approved->size() > std::size_t(maximumDevices) || names->size() > std::size_t(maximumDevices)) recordUnreadable();
    RemoteAccessRecord record;
    record.hostingEnabled = hosting->get<bool>();
    for (const nlohmann::json &id : *approved) {
        if (!id.is_string()) recordUnreadable();
        record.approvedDeviceIDs.append(QString::fromStdString(id.get<std::string>()));
    }
    for (const auto &[id, name] : names->items()) {
        if (!name.is_string()) recordUnreadable();
        // A hand-edited name is shown like a received one: control and format characters go, 64 units at most.
        const QString cleaned = RemoteComputerName::clean(QString::fromStdString(name.get<std::string>()));
        // A name with nothing left after cleaning is dropped, but its device stays approved.
        if (!cleaned.isEmpty()) record.names.insert(QString::fromStdString(id), cleaned);
    }
    return record;
}

void RemoteAccessRecord::save(const QString &path) const
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists. It gives no cause on failure, so the
    // error carries a fixed number.
    if (!QDir().mkpath(folder)) throw platform::FileError(QStringLiteral("The folder “%1” couldn’t be created.").arg(folder), EACCES);
    nlohmann::json json = nlohmann::json::object();
    json["hostingEnabled"] = hostingEnabled;
    // Starts as an array, not a default value, so that an empty list is written as [] and not
    // null, which load would reject. The names object below needs the same.
    nlohmann::json ids = nlohmann::json::array();
    for (const QString &id : approvedDeviceIDs) ids.push_back(id.toStdString());
    json["approvedDeviceIDs"] = std::move(ids);
    nlohmann::json named = nlohmann::json::object();
    for (auto it = names.cbegin(); it != names.cend(); ++it) named[it.key().toStdString()] = it.value().toStdString();
    json["names"] = std::move(named);
    // The text is complete before atomicReplace is called, so a failure while building it leaves
    // the previous file untouched.
    platform::atomicReplace(path, platform::writeJson(json, platform::JsonLayout::pretty));
}

void RemoteAccessRecord::approve(const QString &deviceID, const QString &name)
{
    // Approving again keeps the device's place in the order. A new name replaces the old one, but
    // one that cleans to nothing leaves it.
    if (!approvedDeviceIDs.contains(deviceID)) approvedDeviceIDs.append(deviceID);
    const QString cleaned = RemoteComputerName::clean(name);
    if (!cleaned.isEmpty()) names.insert(deviceID, cleaned);
}

void RemoteAccessRecord::revoke(const QString &deviceID)
{
    // load keeps repeated identifiers, so every occurrence has to go for the device to stop being
    // approved.
    approvedDeviceIDs.removeAll(deviceID);
    names.remove(deviceID);
}

} // namespace orvane
