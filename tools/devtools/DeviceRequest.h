#pragma once
// One devicectl command line, parsed: which command, its options and its positional arguments, and
// how its JSON answer is delivered.
#include "StandIn.h"

#include <QtCore/QMap>
#include <QtCore/QSet>

namespace standin {

class DeviceFolder;

struct DeviceRequest {
    // "devices", "install", "apps", "processes", "terminate" or "launch"; also the scenario key of
    // the command's own failure knobs.
    QString command;
    QMap<QString, QString> options; // "--device" → value, …
    QSet<QString> flags;            // "--start-stopped", …
    // Install: the bundle path. Launch: the bundle identifier, then the application's own arguments.
    QStringList positionals;
    nlohmann::json scenario;

    QString option(const char *name) const { return options.value(QString::fromLatin1(name)); }
    // A knob of the scenario: the command's own object first ({"launch": {"locked": true}}), then the
    // devicectl scenario itself.
    nlohmann::json knob(const char *key) const;
};

nlohmann::json successAnswer(const nlohmann::json &result);
// The failure shape: {"info":{"outcome":"failure"},"error":{"code","domain","userInfo":{…}}}.
nlohmann::json failureAnswer(const QString &description, const nlohmann::json &extraUserInfo = nlohmann::json::object());

// Delivers the answer to "--json-output" ("-" is stdout; a file gets it whole, and stdout the short
// summary), then returns `exitStatus`. A failure answer also goes to stderr as one error line.
int deliver(const DeviceRequest &request, const nlohmann::json &answer, const QByteArray &summary, int exitStatus);

// The console launcher: starts the installed application and stays with it until it exits.
int launchOnDevice(const DeviceRequest &request, const DeviceFolder &device);

} // namespace standin
