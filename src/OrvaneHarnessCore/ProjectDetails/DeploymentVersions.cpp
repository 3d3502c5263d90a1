/*
 * Finds the deployment versions that installed SDKs accept by reading their settings files.
 * available() runs the folder overload of versions() as core work; that one picks an SDK folder
 * per platform, reads its "SDKSettings.json" and hands the bytes, with the platform's key, to the
 * other overload, which parses and sorts them. An SDK that is missing or unreadable drops only its
 * own platform, so the others are still reported.
 */
#include "OrvaneHarnessCore/ProjectDetails/DeploymentVersions.h"

#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/CoreWork.h"
#include "Platform/FileOperations.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace orvane {

namespace {

// Three spellings of one platform: the folder name on disk, the key inside the settings file and
// the name used in the resulting map.
struct PlatformSdk {
    const char *folder;
    const char *key;
    const char *name;
};

constexpr PlatformSdk platformSdks[] = {
    {"MacOSX", "macosx", "macOS"},   {"iPhoneOS", "iphoneos", "iOS"},   {"AppleTVOS", "appletvos", "tvOS"},
    {"WatchOS", "watchos", "watchOS"}, {"XROS", "xros", "visionOS"}, {"DriverKit", "driverkit", "DriverKit"},
};

// SDK names in the order people read them: numbers inside by value (MacOSX15.10 after MacOSX15.4).
// Always the same locale: numeric ordering does nothing for the C locale.
bool sdkNameLess(const QString &a, const QString &b)
{
    // Built once per thread and reused for later comparisons, so no collator is shared between
    // threads.
    static thread_local const QCollator collator = [] {
        QCollator made{QLocale(QStringLiteral("en_US"))};
        made.setNumericMode(true);
        return made;
    }();
    return collator.compare(a, b) < 0;
}

std::optional<QString> sdkFolder(const QString &sdks, const QString &platform)
{
    const QString exact = platform + QStringLiteral(".sdk");
    // The name without a version wins over versioned ones. exists() follows links and is false for
    // a dangling one, so the second test accepts that link too, and no versioned folder is tried
    // in its place.
    if (QFileInfo::exists(pathText::appending(sdks, exact)) || QFileInfo(pathText::appending(sdks, exact)).isSymLink()) {
        return pathText::appending(sdks, exact);
    }
    QStringList candidates;
    for (const QString &name : QDir(sdks).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(platform) && name.endsWith(QLatin1String(".sdk"))) candidates.push_back(name);
    }
    // On an empty list max_element returns the end iterator, which must not be dereferenced.
    if (candidates.isEmpty()) return std::nullopt;
    return pathText::appending(sdks, *std::max_element(candidates.begin(), candidates.end(), sdkNameLess));
}

} // namespace

QCoro::Task<QMap<QString, QStringList>> DeploymentVersions::available(Toolchain toolchain)
{
    // The folder path is captured by value, so the work holds its own copy and does not refer to
    // the coroutine's parameter.
    QFuture<QMap<QString, QStringList>> work =
        platform::coreWork(platform::Cancellation(), [developerDirectory = filePath(toolchain.developerDirectory)] {
            return versions(developerDirectory);
        });
    QMap<QString, QStringList> found;
    try {
        found = co_await work;
    } catch (...) {
        found.clear();
    }
    co_return found;
}

QMap<QString, QStringList> DeploymentVersions::versions(const QString &developerDirectory)
{
    QMap<QString, QStringList> found;
    for (const PlatformSdk &sdk : platformSdks) {
        const QString folder = QString::fromLatin1(sdk.folder);
        // For macOS this gives "Platforms/MacOSX.platform/Developer/SDKs" below the developer
        // folder.
        const QString sdks = pathText::appending(developerDirectory, QStringLiteral("Platforms/") + folder + QStringLiteral(".platform/Developer/SDKs"));
        const auto chosen = sdkFolder(sdks, folder);
        if (!chosen) continue;
        QByteArray settings;
        try {
            settings = platform::readRegularFile(pathText::appending(*chosen, QStringLiteral("SDKSettings.json")), projectMetadataReadLimit);
        } catch (const std::exception &) {
            continue;
        }
        const QStringList list = versions(settings, QString::fromLatin1(sdk.key));
        // Empty lists are left out, so an entry in the map means at least one version.
        if (!list.isEmpty()) found.insert(QString::fromLatin1(sdk.name), list);
    }
    return found;
}

QStringList DeploymentVersions::versions(const QByteArray &settings, const QString &key)
{
    nlohmann::json document;
    try {
        document = parseJsonDocument(settings);
    } catch (const std::exception &) {
        return {};
    }
    // Null in gives null out, so the calls can be nested without checks between them: a missing
    // member or a non-object at one level makes the whole lookup null.
    const auto step = [](const nlohmann::json *object, const std::string &name) -> const nlohmann::json * {
        if (!object || !object->is_object()) return nullptr;
        const auto found = object->find(name);
        return found == object->end() ? nullptr : &*found;
    };
    const nlohmann::json *targets = step(step(step(&document, "SupportedTargets"), key.toStdString()), "ValidDeploymentTargets");
    if (!targets || !targets->is_array()) return {};
    QList<std::pair<PackageVersion, QString>> parsed;
    QSet<QString> seen;
    // One element that is not a string rejects the whole list. Checking this first means no
    // partial list is returned, and get_ref below cannot throw for a wrong type.
    for (const nlohmann::json &element : *targets) {
        if (!element.is_string()) return {};
    }
    for (const nlohmann::json &element : *targets) {
        const QString text = QString::fromStdString(element.get_ref<const std::string &>());
        // Duplicates are recognised by exact text; a text that does not parse as a version is left
        // out.
        if (seen.contains(text)) continue;
        seen.insert(text);
        if (auto version = PackageVersion::parse(text)) parsed.push_back({*version, text});
    }
    // The operands are swapped to put the newest first: 13.0, 15.0, 14.0 becomes 15.0, 14.0, 13.0.
    // Equal versions keep their order from the file.
    std::stable_sort(parsed.begin(), parsed.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    QStringList texts;
    for (const auto &[version, text] : parsed) texts.push_back(text);
    return texts;
}

} // namespace orvane
