/*
 * Stores typed settings as tagged JSON, either in a file or in a memory object shared by the
 * copies of a suite. A write goes through encode and change, which takes a lock file, reads the
 * settings again, alters one key and replaces the file. A read goes through heldValue, readStored
 * and decode, and the typed getters narrow the result with valueAs. Changes to an unreadable file
 * go into one process-wide table under its own mutex, and value looks there before it looks at the
 * disk.
 */
#include "Platform/UserDefaults.h"

#include "Platform/BuildInfo.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "Platform/PlatformLog.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

using Json = nlohmann::json;

// Each value is stored as an object of one member named by its kind, so the kind survives what JSON
// alone would lose: {"double":1}, {"integer":1}, {"data":"<Base64>"}, {"date":"2025-03-04T05:06:07.000Z"},
// {"array":[{"string":"a"}]}, {"dictionary":{"k":{"bool":true}}}.
constexpr const char *kindTags[] = {"string", "integer", "double", "bool", "data", "date", "array", "dictionary"};

// Throws UserError for what cannot be stored.
Json encode(const DefaultsValue &value)
{
    Json content;
    const DefaultsValue::Storage &storage = value.storage();
    if (const auto *text = std::get_if<QString>(&storage)) {
        content = text->toStdString();
    } else if (const auto *integer = std::get_if<qint64>(&storage)) {
        content = std::int64_t(*integer);
    } else if (const auto *real = std::get_if<double>(&storage)) {
        // JSON has no notation for NaN or infinity, so such a number could not come back as a
        // double.
        if (!std::isfinite(*real)) throw UserError(QStringLiteral("A number that is not finite cannot be stored."));
        content = *real;
    } else if (const auto *flag = std::get_if<bool>(&storage)) {
        content = *flag;
    } else if (const auto *bytes = std::get_if<QByteArray>(&storage)) {
        content = bytes->toBase64().toStdString();
    } else if (const auto *moment = std::get_if<QDateTime>(&storage)) {
        if (!moment->isValid()) throw UserError(QStringLiteral("An invalid date cannot be stored."));
        // The instant is kept, not the zone it was given in: 06:06:07 at UTC+1 is stored as
        // 05:06:07.000Z and comes back as a UTC time.
        content = moment->toUTC().toString(Qt::ISODateWithMs).toStdString();
    } else if (const auto *array = std::get_if<DefaultsValue::Array>(&storage)) {
        content = Json::array();
        // Elements carry their own tags, so an array may mix kinds. A throw for one nested element
        // abandons the whole value.
        for (const DefaultsValue &element : *array) content.push_back(encode(element));
    } else {
        content = Json::object();
        for (const auto &[key, element] : std::get<DefaultsValue::Dictionary>(storage)) content[key.toStdString()] = encode(element);
    }
    // The variant index picks the tag, so kindTags, Kind and Storage must keep the same order: a
    // qint64 has index 1, which gives "integer".
    return Json{{kindTags[std::size_t(value.kind())], std::move(content)}};
}

// Absent for anything that is not a well-formed tagged value.
std::optional<DefaultsValue> decode(const Json &stored)
{
    // Exactly one member is required, since a second one would leave the kind ambiguous.
    if (!stored.is_object() || stored.size() != 1) return std::nullopt;
    const std::string &tag = stored.begin().key();
    const Json &content = stored.begin().value();
    if (tag == "string" && content.is_string()) return DefaultsValue(QString::fromStdString(content.get<std::string>()));
    if (tag == "integer" && content.is_number_integer()) {
        // The parser keeps large positive numbers as unsigned. 9223372036854775808 is one above
        // INT64_MAX and is refused here instead of wrapping to a negative value.
        if (content.is_number_unsigned() && content.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
        return DefaultsValue(qint64(content.get<std::int64_t>()));
    }
    // Whole numbers are accepted too, so {"double":1} comes back as 1.0 and not as an integer.
    if (tag == "double" && content.is_number()) return DefaultsValue(content.get<double>());
    if (tag == "bool" && content.is_boolean()) return DefaultsValue(content.get<bool>());
    if (tag == "data" && content.is_string()) {
        // Without the abort option Qt skips illegal characters and returns whatever bytes remain,
        // so damaged text would pass as data.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(content.get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return DefaultsValue(*decoded);
    }
    if (tag == "date" && content.is_string()) {
        const QDateTime moment = QDateTime::fromString(QString::fromStdString(content.get<std::string>()), Qt::ISODateWithMs);
        if (!moment.isValid()) return std::nullopt;
        return DefaultsValue(moment);
    }
    if (tag == "array" && content.is_array()) {
        DefaultsValue::Array array;
        for (const Json &element : content) {
            auto decoded = decode(element);
            // One bad element makes the whole array absent; leaving it out would silently shift
            // the positions of those after it.
            if (!decoded) return std::nullopt;
            array.push_back(std::move(*decoded));
        }
        return DefaultsValue(std::move(array));
    }
    if (tag == "dictionary" && content.is_object()) {
        DefaultsValue::Dictionary dictionary;
        for (const auto &[key, element] : content.items()) {
            auto decoded = decode(element);
            if (!decoded) return std::nullopt;
            dictionary.emplace(QString::fromStdString(key), std::move(*decoded));
        }
        return DefaultsValue(std::move(dictionary));
    }
    return std::nullopt;
}

// A missing file may be created by the next write, while an unusable one must stay untouched, so
// change has to tell the two apart.
enum class Reading { read, missing, unusable };

// The stored object. A file that cannot be read, or is not a JSON object, reads as an empty one and
// `problem` says why.
Reading readStored(const QString &path, Json *stored, QString *problem = nullptr)
{
    *stored = Json::object();
    QByteArray bytes;
    try {
        bytes = readFile(path);
    } catch (const FileError &error) {
        if (error.errorNumber() == ENOENT) return Reading::missing;
        if (problem) *problem = QStringLiteral("The settings file “%1” cannot be read: %2.").arg(path, systemErrorText(error.errorNumber()));
        return Reading::unusable;
    }
    // With exceptions switched off, bad text yields a discarded value that is not an object. A
    // syntax error, an empty file and a top-level array therefore all take the branch below.
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!parsed.is_object()) {
        if (problem) *problem = QStringLiteral("The settings file “%1” is damaged.").arg(path);
        return Reading::unusable;
    }
    *stored = std::move(parsed);
    return Reading::read;
}

// Changes this process could not write because their file could not be read, by file and key (none:
// removed), and the reports about those files. Never destroyed: any thread may change defaults until exit.
struct HeldChanges {
    std::mutex lock;
    std::map<QString, std::map<std::string, std::optional<Json>>> files;
    // Names stay in this set once added, which is what limits the report to one per file and
    // process.
    std::set<QString> reported;
    std::vector<QString> waiting;
    std::function<void(const QString &)> observer;
};

HeldChanges &heldChanges()
{
    static HeldChanges *const held = new HeldChanges;
    return *held;
}

// One name per file, however the caller spelled it.
QString heldName(const QString &path)
{
    // "/a/./b.json" and "/a/b.json" both become "/a/b.json", so suites built from either spelling
    // share their held changes.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The change held for the key: none when nothing is held, else the held value (none: removed).
std::optional<std::optional<Json>> heldValue(const QString &path, const std::string &key)
{
    HeldChanges &held = heldChanges();
    std::lock_guard lock(held.lock);
    // With nothing held, the usual case, this spares the path work on each read.
    if (held.files.empty()) return std::nullopt;
    const auto file = held.files.find(heldName(path));
    if (file == held.files.end()) return std::nullopt;
    const auto found = file->second.find(key);
    if (found == file->second.end()) return std::nullopt;
    return found->second;
}

// Records the change, replacing an earlier one for the same key, and reports the file's problem if
// this is its first held change.
void hold(const QString &path, const std::string &key, const std::optional<Json> &encoded, const QString &problem)
{
    HeldChanges &held = heldChanges();
    std::function<void(const QString &)> observer;
    QString report;
    {
        std::lock_guard lock(held.lock);
        const QString name = heldName(path);
        held.files[name][key] = encoded;
        // The change is already recorded at this point; only the report is skipped for a file that
        // has had one.
        if (!held.reported.insert(name).second) return;
        report = problem + QStringLiteral(" Changed settings last until you quit, and the file is left as it is.");
        if (held.observer) observer = held.observer;
        else held.waiting.push_back(report);
    }
    logWarning(QStringLiteral("defaults"), report);
    // Called after the mutex is released: an observer that reads or changes defaults takes the
    // same mutex and would otherwise deadlock.
    if (observer) observer(report);
}

// The file holds the key now: what this process held for it is done with.
void release(const QString &path, const std::string &key)
{
    HeldChanges &held = heldChanges();
    std::lock_guard lock(held.lock);
    if (held.files.empty()) return;
    const auto file = held.files.find(heldName(path));
    // Only this key is dropped. Other keys held for the file stay held and keep overriding what is
    // on disk.
    if (file != held.files.end()) file->second.erase(key);
}

// Passes absence through and lets the getter check the kind: a stored integer 1 asked for with
// asDouble gives none, not 1.0.
template <typename T>
std::optional<T> valueAs(const std::optional<DefaultsValue> &value, std::optional<T> (DefaultsValue::*get)() const)
{
    if (!value) return std::nullopt;
    return ((*value).*get)();
}

} // namespace

UserDefaults::UserDefaults(QString filePath) : m_path(std::move(filePath)) {}

QString UserDefaults::standardLocation()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative variable fails this test, so the location does not depend on the
    // working directory.
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/Orvane/defaults.json"));
}

UserDefaults UserDefaults::standard()
{
    return UserDefaults(standardLocation());
}

// Holds the same tagged JSON as a file would, so both sorts of suite share encode and decode and
// refuse the same values.
struct UserDefaults::Memory {
    std::mutex lock;
    Json stored = Json::object();
};

UserDefaults UserDefaults::inMemory()
{
    UserDefaults suite{QString()};
    suite.m_memory = std::make_shared<Memory>();
    return suite;
}

std::optional<DefaultsValue> UserDefaults::value(const QString &key) const
{
    Json stored;
    if (m_memory) {
        std::lock_guard lock(m_memory->lock);
        // Copied under the lock, so the lookup and decoding below need no lock while another copy
        // of the suite writes.
        stored = m_memory->stored;
    } else {
        // The outer optional says whether a change is held, the inner one whether it is a value or
        // a removal. A held removal ends the read here, so the file is not consulted.
        if (const auto held = heldValue(m_path, key.toStdString())) return *held ? decode(**held) : std::nullopt;
        readStored(m_path, &stored);
    }
    const auto found = stored.find(key.toStdString());
    if (found == stored.end()) return std::nullopt;
    return decode(*found);
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asString);
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asInteger);
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asDouble);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asBool);
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asData);
}

std::optional<QDateTime> UserDefaults::dateValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asDate);
}

std::optional<DefaultsValue::Array> UserDefaults::arrayValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asArray);
}

std::optional<DefaultsValue::Dictionary> UserDefaults::dictionaryValue(const QString &key) const
{
    return valueAs(value(key), &DefaultsValue::asDictionary);
}

std::optional<DefaultsValue> UserDefaults::domainValue(const QString &domain, const QString &key) const
{
    if (domain != QLatin1String(buildinfo::bundleIdentifier)) return std::nullopt;
    return value(key);
}

namespace {

// Applies one change to the file under its lock, on what is on disk now.
bool change(const QString &path, const std::string &key, const std::optional<Json> &encoded)
{
    try {
        const QString folder = QFileInfo(path).absolutePath();
        createDirectories(folder, 0700);
        // Held until the function returns, so that reading and replacing form one step between
        // processes. If one process sets a while another sets b, the second waits, reads a and
        // writes both.
        const FileLock lock = FileLock::lock(path + QStringLiteral(".lock"), 0600);
        Json stored;
        QString problem;
        const Reading reading = readStored(path, &stored, &problem);
        // A file we could not read is never replaced: its values would be lost.
        if (reading == Reading::unusable) {
            hold(path, key, encoded, problem);
            return false;
        }
        if (encoded) {
            stored[key] = *encoded;
        } else if (stored.contains(key)) {
            stored.erase(key);
        } else {
            // Nothing has to be written, but a change held from a time when the file was
            // unreadable may still hide the key's absence.
            release(path, key);
            return true;
        }
        // The values may hold the user's own details: a new file is the user's alone.
        const std::optional<mode_t> mode = reading == Reading::missing ? std::optional<mode_t>(0600) : std::nullopt;
        atomicReplace(path, writeJson(stored, JsonLayout::pretty, JsonKeys::sorted), mode);
        // Comes after the replacement, because a throw there must leave the held change in force.
        release(path, key);
        return true;
    } catch (const UserError &) {
        return false;
    }
}

} // namespace

bool UserDefaults::set(const QString &key, const DefaultsValue &value) const
{
    Json encoded;
    try {
        // Encoding comes before any lock or file access, so a value that cannot be stored leaves
        // the suite as it was.
        encoded = encode(value);
    } catch (const UserError &) {
        return false;
    }
    if (m_memory) {
        std::lock_guard lock(m_memory->lock);
        m_memory->stored[key.toStdString()] = std::move(encoded);
        return true;
    }
    return change(m_path, key.toStdString(), encoded);
}

void UserDefaults::setProblemObserver(std::function<void(const QString &problem)> observer)
{
    HeldChanges &held = heldChanges();
    std::vector<QString> waiting;
    {
        std::lock_guard lock(held.lock);
        held.observer = observer;
        // Taken out under the lock so that a waiting report is handed over once. With an empty
        // observer the reports stay for the next one.
        if (observer) waiting.swap(held.waiting);
    }
    for (const QString &report : waiting) observer(report);
}

bool UserDefaults::remove(const QString &key) const
{
    if (m_memory) {
        std::lock_guard lock(m_memory->lock);
        m_memory->stored.erase(key.toStdString());
        return true;
    }
    // An empty optional means removal. Removing a key that a readable file does not hold succeeds
    // without rewriting the file.
    return change(m_path, key.toStdString(), std::nullopt);
}

} // namespace platform
