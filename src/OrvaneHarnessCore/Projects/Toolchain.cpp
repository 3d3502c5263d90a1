/*
 * Ties tool processes to one developer folder by building their environment from it, and gives
 * that folder its hash and JSON forms. The overload without arguments copies the system
 * environment and hands it to the other one, which sets the two variables.
 */
#include "OrvaneHarnessCore/Projects/Toolchain.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QProcessEnvironment>

namespace orvane {

using namespace modeljson;

Toolchain::Toolchain(const QUrl &developerDirectory) : developerDirectory(standardizedLocation(developerDirectory)) {}

QMap<QString, QString> Toolchain::environment() const
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> processEnvironment;
    for (const QString &key : system.keys()) processEnvironment.insert(key, system.value(key));
    return environment(std::move(processEnvironment));
}

QMap<QString, QString> Toolchain::environment(QMap<QString, QString> processEnvironment) const
{
    // Insert replaces inherited values, so a DEVELOPER_DIR already set for this process gives way
    // to this folder. LC_ALL outranks LANG and the other LC_ variables, which keeps locale-aware
    // tool output the same on every machine.
    processEnvironment.insert(QStringLiteral("DEVELOPER_DIR"), filePath(developerDirectory));
    processEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return processEnvironment;
}

size_t qHash(const Toolchain &toolchain, size_t seed) noexcept
{
    // Covers the one field that equality compares, so equal toolchains hash alike.
    return qHash(toolchain.developerDirectory, seed);
}

void to_json(nlohmann::json &j, const Toolchain &toolchain)
{
    j = Json::object();
    j["developerDirectory"] = locationJson(toolchain.developerDirectory);
}

void from_json(const nlohmann::json &j, Toolchain &toolchain)
{
    Toolchain read;
    read.developerDirectory = requiredLocation(j, "developerDirectory");
    toolchain = std::move(read);
}

} // namespace orvane
