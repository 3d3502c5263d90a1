#pragma once
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

namespace platform {

// A program's bundle information: its identifier and its information dictionary. Values keep their
// types, so a key whose value is a number is told apart from one holding text.
class Bundle {
public:
    // What a build knows about itself; an empty feed or key means the build has none.
    struct BuildValues {
        QString identifier;
        QString shortVersion;
        QString buildNumber;
        QString distributionChannel;
        QString updateFeed;
        QString updatePublicKey;
        QString cloudEnvironment; // "OrvaneCloudEnvironment"; empty: none

        // The values CMake generated for this build.
        static BuildValues generated();
    };

    Bundle() = default;
    Bundle(std::optional<QString> identifier, QVariantMap info);

    const std::optional<QString> &identifier() const { return m_identifier; }
    // The value for a key; an invalid QVariant when the key is absent.
    QVariant infoValue(const QString &key) const { return m_info.value(key); }
    // The value when it is present and is text.
    std::optional<QString> infoText(const QString &key) const;

    // The application's own bundle, from the build information generated at configure time.
    static Bundle application() { return fromBuild(BuildValues::generated()); }
    // A bundle whose information holds a build's values under the keys its readers look up.
    static Bundle fromBuild(const BuildValues &build);
    // The bundle of the running program: what the program registered at start, else an empty bundle
    // (no identifier, no keys), as for a test executable.
    static Bundle main();
    static void setMain(const Bundle &bundle);

private:
    std::optional<QString> m_identifier;
    QVariantMap m_info;
};

} // namespace platform
