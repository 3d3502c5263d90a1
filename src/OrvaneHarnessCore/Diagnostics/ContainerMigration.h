#pragma once
#include "Platform/UserDefaults.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace orvane {

// Moves the data folder of the earlier sandboxed version into the data root once, or decides to use a
// folder in place, and answers what it did. Every path here is absolute, without a trailing "/". All of
// it runs synchronously on the caller's thread and never throws: each failure becomes an outcome.
class ContainerMigration {
public:
    static constexpr auto recordFileName = ".orvane-container-migration.json";
    static constexpr auto dataFolderKey = "Orvane.DataFolder";
    static constexpr auto bundleIdentifier = "com.zembra.Orvane";

    struct Locations {
        // The earlier version's container: "<home>/Library/Containers/com.zembra.Orvane/Data".
        QString container;
        // The data root: "$XDG_DATA_HOME/Orvane" ("<home>/.local/share/Orvane" without it).
        QString destination;

        Locations() = default;
        Locations(QString container, QString destination) : container(std::move(container)), destination(std::move(destination)) {}
        // The locations for a home folder; `dataHome` empty means the process's XDG data home.
        static Locations forHome(const QString &home, const QString &dataHome = QString());

        // The earlier version's data folder inside its container.
        QString source() const;
        // The earlier version's preferences file.
        QString preferences() const;
        // The home folder that holds the container, when the container has the expected last components.
        std::optional<QString> home() const;

        bool operator==(const Locations &) const = default;
    };

    // The journal: what a migration did and when.
    struct Record {
        QString source;
        QString destination;
        QStringList movedAside;
        QDateTime startedAt;
        std::optional<QDateTime> completedAt;
        std::optional<bool> linkCreated;
        std::optional<QString> preferencesBackup;
        std::optional<QDateTime> reappearanceReported;
        std::optional<bool> keptContainer;
        std::optional<QDateTime> asideReported;

        Record() = default;
        Record(QString source, QString destination, QDateTime startedAt);

        // Pretty-printed JSON with sorted keys; dates in UTC to whole seconds ("2025-01-31T14:25:01Z").
        QByteArray encoded() const;
        // None when the text is not such a journal.
        static std::optional<Record> decoded(const QByteArray &bytes);
        QString description() const;

        bool operator==(const Record &) const = default;
    };

    struct Outcome {
        enum class Kind {
            migrated,
            usingFolder,
            containerReappeared,
            startedEmpty,
            inaccessible,
            deferred,
            needsAttention,
            failed,
            nothingToMigrate,
            alreadyMigrated,
        };

        Kind kind = Kind::nothingToMigrate;
        std::optional<Record> record;                // migrated
        QString folder;                              // usingFolder, containerReappeared
        bool firstUse = false;                       // usingFolder
        std::optional<QString> preferencesBackup;    // usingFolder
        bool firstReport = false;                    // containerReappeared
        QString movedAside;                          // startedEmpty
        QString message;                             // inaccessible, deferred, needsAttention, failed
        QStringList folders;                         // needsAttention
        bool useDefault = false;                     // needsAttention

        static Outcome migrated(Record record);
        static Outcome usingFolder(QString folder, bool firstUse, std::optional<QString> preferencesBackup);
        static Outcome containerReappeared(QString folder, bool firstReport);
        static Outcome startedEmpty(QString movedAside);
        static Outcome inaccessible(QString message);
        static Outcome deferred(QString message);
        static Outcome needsAttention(QString message, QStringList folders, bool useDefault);
        static Outcome failed(QString message);
        static Outcome nothingToMigrate();
        static Outcome alreadyMigrated();

        // The case name and its values, for the launch's log line.
        QString description() const;
        bool operator==(const Outcome &) const = default;
    };

    // Access to the user defaults.
    struct Defaults {
        std::function<std::optional<platform::DefaultsValue>(const QString &key)> value;
        std::function<void(const platform::DefaultsValue &value, const QString &key)> set;
        std::function<void(const QString &key)> remove;

        static Defaults of(platform::UserDefaults defaults);
        static Defaults standard();
    };

    // Every effect on the world beyond reading and writing files goes through these.
    struct System {
        std::function<bool()> otherInstanceRunning;
        std::function<QDateTime()> now;
        // Moves an item on one volume and never replaces one; throws HarnessError.
        std::function<void(const QString &from, const QString &to)> rename;
        // Creates a symbolic link at the first path pointing to the second; throws.
        std::function<void(const QString &at, const QString &to)> link;
        std::function<void(const QString &message)> log;
        Defaults defaults;

        // The defaults of every hook but `otherInstanceRunning`, which the caller gives.
        static System standard(std::function<bool()> otherInstanceRunning);
        static void defaultRename(const QString &from, const QString &to);
        static void defaultLink(const QString &at, const QString &to);
        static void defaultLog(const QString &message);
    };

    struct ItemState {
        enum class Kind { missing, directory, symbolicLink, other, unreadable };
        Kind kind = Kind::missing;
        int errorNumber = 0; // unreadable

        bool operator==(const ItemState &) const = default;
    };

    ContainerMigration(Locations locations, System system);
    // The locations of the user's home folder.
    explicit ContainerMigration(System system);

    const Locations &locations() const { return m_locations; }
    const System &system() const { return m_system; }

    Outcome run() const;
    Outcome useDefaultFolder() const;
    // The backup file's path, or none when none was written.
    std::optional<QString> adoptPreferences() const;

    Outcome migrate(int attempt) const;
    std::optional<QString> problem(const QString &folder, bool requiringData) const;
    Outcome reportReappearance(Record record) const;

    Outcome moveSourceFolder() const;
    Outcome complete(Record record) const;
    Outcome resumeMigration() const;
    Outcome useInPlace(const QString &folder) const;
    Outcome fallBack(const QString &message) const;

    std::optional<QString> dataFolder(const Outcome &outcome) const;

    static std::optional<Record> readRecord(const QString &folder);
    // Atomically, synced; throws the file error. The folder must exist.
    static void writeRecord(const Record &record, const QString &folder);

    static ItemState itemState(const QString &path);
    static ItemState targetState(const QString &path);

    QString asideLocation() const;
    static bool sameFolder(const QString &first, const QString &second);
    static bool containsData(const QString &folder);
    bool isCompleted(const Record &record) const;
    static QString unreadableMessage(const QString &path, int errorNumber);
    std::optional<QString> dataLocation() const;
    void recordKeptContainer(const std::optional<QString> &movedAside, const QString &message) const;
    void recordNothingToMove() const;

    static bool isAdoptablePreferenceKey(const QString &key);
    // "yyyy-MM-dd-HHmmss" in the local time zone.
    static QString stamp(const QDateTime &moment);

private:
    QDateTime now() const;
    Outcome migrateLink(const std::optional<Record> &record, bool completed) const;
    Outcome migrateFolder(const std::optional<Record> &record, bool completed, int attempt) const;
    Outcome usingRecordedLocation(const QString &location) const;

    Locations m_locations;
    System m_system;
};

} // namespace orvane
