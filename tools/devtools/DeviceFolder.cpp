#include "DeviceFolder.h"

#include "Platform/FileOperations.h"
#include "Platform/PropertyList.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QUrl>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

nlohmann::json defaultDevice()
{
    return {{"identifier", "F1A2B3C4-0000-4000-8000-00000000A001"},
            {"properties",
             {{"hardware", {{"udid", "00008101-000A1B2C3D4E5F60"}, {"platform", "iOS"}, {"reality", "physical"}, {"deviceType", "iPhone"}}},
              {"state", {{"name", "Test Phone"}, {"developerModeStatus", "enabled"}}},
              {"software", {{"osVersionNumber", "17.0"}}},
              {"connection", {{"state", "connected"}, {"transportType", "wired"}}}}}};
}

QString errnoText(int e) { return platform::systemErrorText(e); }

// A bundle identifier becomes a folder name, so it must be one.
bool isSafeName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

void copyTree(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0) throw DeviceFailure{QStringLiteral("Cannot read %1: %2").arg(from, errnoText(errno))};
    if (S_ISLNK(info.st_mode)) {
        // Links stay links, with their target text unchanged (a relative link keeps working in the copy).
        QByteArray link(static_cast<qsizetype>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlink(source.constData(), link.data(), static_cast<size_t>(link.size()));
        if (n < 0) throw DeviceFailure{QStringLiteral("Cannot read the link %1: %2").arg(from, errnoText(errno))};
        link.truncate(n);
        if (::symlink(link.constData(), target.constData()) != 0)
            throw DeviceFailure{QStringLiteral("Cannot create the link %1: %2").arg(to, errnoText(errno))};
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(target.constData(), 0755) != 0) throw DeviceFailure{QStringLiteral("Cannot create %1: %2").arg(to, errnoText(errno))};
        const QStringList entries = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString &entry : entries) copyTree(from + QLatin1Char('/') + entry, to + QLatin1Char('/') + entry);
        ::chmod(target.constData(), info.st_mode & 07777);
        return;
    }
    if (!S_ISREG(info.st_mode)) return; // sockets and fifos have no place in a bundle
    if (!QFile::copy(from, to)) throw DeviceFailure{QStringLiteral("Cannot copy %1 to %2").arg(from, to)};
    if (::chmod(target.constData(), info.st_mode & 07777) != 0)
        throw DeviceFailure{QStringLiteral("Cannot set the permissions of %1: %2").arg(to, errnoText(errno))};
}

QString removeTree(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively() ? QString() : QStringLiteral("Cannot remove ") + path;
    return QFile::remove(path) ? QString() : QStringLiteral("Cannot remove ") + path;
}

void writeFileOrFail(const QString &path, const QByteArray &data)
{
    try {
        platform::atomicReplace(path, data);
    } catch (const platform::UserError &e) {
        throw DeviceFailure{e.userText()};
    }
}

void makeFolder(const QString &path)
{
    try {
        platform::createDirectories(path);
    } catch (const platform::UserError &e) {
        throw DeviceFailure{e.userText()};
    }
}

std::optional<DeviceProcess> readRegistryEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const nlohmann::json entry = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!entry.is_object() || !entry.contains("pid") || !entry["pid"].is_number_integer() || !entry.contains("startTime")
        || !entry["startTime"].is_number_unsigned() || !entry.contains("executable") || !entry["executable"].is_string())
        return std::nullopt;
    return DeviceProcess{entry["pid"].get<pid_t>(), entry["startTime"].get<quint64>(), QString::fromStdString(entry["executable"].get<std::string>())};
}

} // namespace

std::optional<ProcessStat> readProcessStat(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.readAll();
    // The command name sits in parentheses and may hold anything, so the fields start after the last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20 || fields[0].isEmpty()) return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok) return std::nullopt;
    return ProcessStat{fields[0].at(0), start};
}

bool isRunning(const DeviceProcess &process)
{
    const auto stat = readProcessStat(process.pid);
    return stat && stat->startTime == process.startTime && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x';
}

BundleInfo readBundleInfo(const QString &bundle)
{
    const QString plistPath = QDir(bundle).filePath(QStringLiteral("Info.plist"));
    QFile file(plistPath);
    if (!file.open(QIODevice::ReadOnly)) throw DeviceFailure{QStringLiteral("The application bundle %1 has no Info.plist").arg(bundle)};
    nlohmann::json values;
    try {
        values = platform::parsePropertyList(file.readAll());
    } catch (const platform::UserError &) {
        throw DeviceFailure{plistPath + QStringLiteral(" is not an XML property list")};
    }
    auto text = [&values](const char *key) {
        const auto found = values.is_object() ? values.find(key) : values.end();
        return values.is_object() && found != values.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
    };
    const BundleInfo info{text("CFBundleIdentifier"), text("CFBundleExecutable")};
    if (!isSafeName(info.identifier)) throw DeviceFailure{QStringLiteral("%1 has no usable CFBundleIdentifier").arg(plistPath)};
    return info;
}

const nlohmann::json *jsonAt(const nlohmann::json &value, std::initializer_list<const char *> path)
{
    const nlohmann::json *at = &value;
    for (const char *key : path) {
        if (!at->is_object()) return nullptr;
        const auto found = at->find(key);
        if (found == at->end()) return nullptr;
        at = &*found;
    }
    return at;
}

std::string stringAt(const nlohmann::json &value, std::initializer_list<const char *> path)
{
    const nlohmann::json *at = jsonAt(value, path);
    return at && at->is_string() ? at->get<std::string>() : std::string();
}

QString fileUrl(const QString &path, bool folder)
{
    QString cleaned = QDir::cleanPath(path);
    if (folder && !cleaned.endsWith(QLatin1Char('/'))) cleaned += QLatin1Char('/');
    return QUrl::fromLocalFile(cleaned).toString(QUrl::FullyEncoded);
}

DeviceFolder::DeviceFolder(const QString &developerDir)
{
    if (developerDir.isEmpty()) throw DeviceFailure{QStringLiteral("DEVELOPER_DIR is not set; there is no device to talk to")};
    m_root = QDir::cleanPath(developerDir + QStringLiteral("/FakeDevice"));
}

QString DeviceFolder::appsFolder() const { return m_root + QStringLiteral("/apps"); }
QString DeviceFolder::processesFolder() const { return m_root + QStringLiteral("/processes"); }

nlohmann::json DeviceFolder::inventory() const
{
    QFile file(m_root + QStringLiteral("/devices.json"));
    if (!file.exists()) return {{"info", {{"outcome", "success"}}}, {"result", {{"devices", nlohmann::json::array({defaultDevice()})}}}};
    if (!file.open(QIODevice::ReadOnly)) throw DeviceFailure{QStringLiteral("Cannot read ") + file.fileName()};
    const nlohmann::json given = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // A complete answer (with "info") is printed as it is; otherwise its devices, or the array itself.
    if (given.is_object() && given.contains("info")) return given;
    nlohmann::json devices;
    if (given.is_array()) devices = given;
    else if (const nlohmann::json *listed = jsonAt(given, {"result", "devices"})) devices = *listed;
    else throw DeviceFailure{file.fileName() + QStringLiteral(" holds no device list")};
    return {{"info", {{"outcome", "success"}}}, {"result", {{"devices", devices}}}};
}

nlohmann::json DeviceFolder::device(const QString &identifier) const
{
    const nlohmann::json all = inventory();
    const std::string wanted = identifier.toStdString();
    const nlohmann::json *devices = jsonAt(all, {"result", "devices"});
    for (const auto &candidate : devices && devices->is_array() ? *devices : nlohmann::json::array()) {
        const bool byIdentifier = !wanted.empty() && stringAt(candidate, {"identifier"}) == wanted;
        const std::string udid = jsonAt(candidate, {"properties", "hardware"}) ? stringAt(candidate, {"properties", "hardware", "udid"})
                                                                               : stringAt(candidate, {"hardwareProperties", "udid"});
        if (byIdentifier || (!wanted.empty() && udid == wanted)) return candidate;
    }
    throw DeviceFailure{QStringLiteral("The specified device was not found: ") + identifier};
}

QString DeviceFolder::installedBundle(const QString &bundleIdentifier) const
{
    if (!isSafeName(bundleIdentifier)) return {};
    const QDir slot(appsFolder() + QLatin1Char('/') + bundleIdentifier);
    const QStringList bundles = slot.entryList({QStringLiteral("*.app")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return bundles.isEmpty() ? QString() : slot.path() + QLatin1Char('/') + bundles.first();
}

std::vector<std::pair<QString, QString>> DeviceFolder::installedBundles() const
{
    std::vector<std::pair<QString, QString>> result;
    for (const QString &identifier : QDir(appsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString bundle = installedBundle(identifier);
        if (!bundle.isEmpty()) result.emplace_back(identifier, bundle);
    }
    return result;
}

QString DeviceFolder::install(const QString &bundle, const QString &bundleIdentifier) const
{
    makeFolder(appsFolder());
    // Copied beside the slot first, so a failed copy leaves the earlier install as it was.
    const QString staging = appsFolder() + QStringLiteral("/.staging-%1").arg(::getpid());
    removeTree(staging);
    makeFolder(staging);
    const QString name = QFileInfo(QDir::cleanPath(bundle)).fileName();
    try {
        copyTree(QDir::cleanPath(bundle), staging + QLatin1Char('/') + name);
    } catch (const DeviceFailure &) {
        removeTree(staging);
        throw;
    }
    const QString slot = appsFolder() + QLatin1Char('/') + bundleIdentifier;
    if (const QString failed = removeTree(slot); !failed.isEmpty()) {
        removeTree(staging);
        throw DeviceFailure{failed};
    }
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(slot).constData()) != 0) {
        const int e = errno;
        removeTree(staging);
        throw DeviceFailure{QStringLiteral("Cannot install into %1: %2").arg(slot, errnoText(e))};
    }
    return slot + QLatin1Char('/') + name;
}

void DeviceFolder::registerProcess(const DeviceProcess &process) const
{
    makeFolder(processesFolder());
    const nlohmann::json entry = {{"pid", process.pid}, {"startTime", process.startTime}, {"executable", process.executable.toStdString()}};
    writeFileOrFail(processesFolder() + QStringLiteral("/%1.json").arg(process.pid), QByteArray::fromStdString(entry.dump()));
}

void DeviceFolder::forgetProcess(pid_t pid) const
{
    QFile::remove(processesFolder() + QStringLiteral("/%1.json").arg(pid));
}

std::optional<DeviceProcess> DeviceFolder::registeredProcess(pid_t pid) const
{
    return readRegistryEntry(processesFolder() + QStringLiteral("/%1.json").arg(pid));
}

std::vector<DeviceProcess> DeviceFolder::runningProcesses() const
{
    std::vector<DeviceProcess> result;
    const QDir folder(processesFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const auto entry = readRegistryEntry(folder.filePath(name));
        if (!entry) continue; // being written, or not ours
        if (isRunning(*entry)) {
            result.push_back(*entry);
        } else {
            const auto stat = readProcessStat(entry->pid);
            // A zombie of ours may still be reaped by its launcher, which then drops the entry itself.
            if (!stat || stat->startTime != entry->startTime) forgetProcess(entry->pid);
        }
    }
    std::sort(result.begin(), result.end(), [](const DeviceProcess &a, const DeviceProcess &b) { return a.pid < b.pid; });
    return result;
}

} // namespace standin
