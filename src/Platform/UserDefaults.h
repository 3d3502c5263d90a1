#pragma once
// The user defaults: small typed values that survive restarts, kept in one JSON file per user. Every
// value keeps its kind through a save and a reload (1.0 stays a double, bytes stay data, dates stay
// dates), which QSettings would lose.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace platform {

// One value of the user defaults.
class DefaultsValue {
public:
    enum class Kind { string, integer, real, boolean, data, date, array, dictionary };
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<QString, DefaultsValue>;
    using Storage = std::variant<QString, qint64, double, bool, QByteArray, QDateTime, Array, Dictionary>;

    DefaultsValue(QString text) : m_storage(std::move(text)) {}
    DefaultsValue(const char *) = delete; // would silently become a bool
    DefaultsValue(int number) : m_storage(qint64(number)) {}
    DefaultsValue(qint64 number) : m_storage(number) {}
    DefaultsValue(double number) : m_storage(number) {}
    DefaultsValue(bool flag) : m_storage(flag) {}
    DefaultsValue(QByteArray bytes) : m_storage(std::move(bytes)) {}
    DefaultsValue(QDateTime moment) : m_storage(std::move(moment)) {}
    DefaultsValue(Array values) : m_storage(std::move(values)) {}
    DefaultsValue(Dictionary values) : m_storage(std::move(values)) {}

    Kind kind() const { return Kind(m_storage.index()); }
    const Storage &storage() const { return m_storage; }

    // The value when it is of that kind; no conversion between kinds.
    std::optional<QString> asString() const { return get<QString>(); }
    std::optional<qint64> asInteger() const { return get<qint64>(); }
    std::optional<double> asDouble() const { return get<double>(); }
    std::optional<bool> asBool() const { return get<bool>(); }
    std::optional<QByteArray> asData() const { return get<QByteArray>(); }
    std::optional<QDateTime> asDate() const { return get<QDateTime>(); }
    std::optional<Array> asArray() const { return get<Array>(); }
    std::optional<Dictionary> asDictionary() const { return get<Dictionary>(); }

    // Same kind and same value; dates compare as moments.
    bool operator==(const DefaultsValue &) const = default;

private:
    template <typename T>
    std::optional<T> get() const
    {
        if (const T *value = std::get_if<T>(&m_storage)) return *value;
        return std::nullopt;
    }

    Storage m_storage;
};

// The user defaults of this application, in one file. Reads see what any process last wrote; a write
// re-reads the file under an exclusive lock and replaces it atomically, so processes that set different
// keys keep each other's values. Keys are taken exactly as given.
//
// A file that exists but cannot be read, or is not a JSON object, is never replaced: its other values
// would be lost. It reads as empty, and a change to it is kept in this process instead, for every
// suite on that file, until the process ends. The first such change of a file is logged (category
// "defaults") and reported to the problem observer.
class UserDefaults {
public:
    // Works on the given file (its folder is created on the first write).
    explicit UserDefaults(QString filePath);

    // "$XDG_CONFIG_HOME/Orvane/defaults.json" when that variable holds an absolute path, else
    // "~/.config/Orvane/defaults.json".
    static QString standardLocation();
    static UserDefaults standard();
    // A private suite kept in memory only, shared by the copies of the returned value and gone with the
    // last of them; nothing is read from or written to disk.
    static UserDefaults inMemory();

    // Empty for an in-memory suite.
    const QString &filePath() const { return m_path; }

    std::optional<DefaultsValue> value(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<QDateTime> dateValue(const QString &key) const;
    std::optional<DefaultsValue::Array> arrayValue(const QString &key) const;
    std::optional<DefaultsValue::Dictionary> dictionaryValue(const QString &key) const;

    // A value of an application's preference domain. Only this application's own domain is kept here;
    // another application's (such as "com.apple.dt.Xcode") reads as absent.
    std::optional<DefaultsValue> domainValue(const QString &domain, const QString &key) const;

    // False when the value could not be written: the file or its folder cannot be read or written, or
    // the value holds an invalid date or a number that is not finite. Nothing changes then, except that
    // a change to a file that exists but cannot be read or parsed holds in this process (see above).
    bool set(const QString &key, const DefaultsValue &value) const;
    bool remove(const QString &key) const;

    // Receives, once per file and process, the sentence that says a defaults file could not be read or
    // parsed and that changes last only until the application quits. A report made while no observer
    // is set waits for the next one. Called on the thread that made the change; an empty function
    // removes the observer.
    static void setProblemObserver(std::function<void(const QString &problem)> observer);

private:
    struct Memory;

    QString m_path;
    std::shared_ptr<Memory> m_memory;
};

} // namespace platform
