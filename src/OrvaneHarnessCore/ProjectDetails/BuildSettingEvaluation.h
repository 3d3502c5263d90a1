#pragma once
// Build settings evaluated as the build evaluates them: the levels of a target's configuration in the
// build's order, the assignments that apply to the configuration and SDK read, "$(NAME)" and "${NAME}"
// references with their operators, "$(inherited)" and a setting named in its own value (both the value
// below), and the settings the build itself supplies.
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace orvane {

// One condition written after a setting's name: "[sdk=iphoneos*]", "[config=Release]", "[arch=arm64]".
struct BuildSettingCondition {
    QString parameter; // "sdk", "config", "arch", …
    QString pattern;   // "*" matches any run of characters

    bool operator==(const BuildSettingCondition &) const = default;
};

// One assignment of a setting as the build meets it: in a configuration file's lines or in a
// configuration object's build settings.
struct BuildSettingAssignment {
    QString key;
    QList<BuildSettingCondition> conditions;
    QString value; // as written

    bool operator==(const BuildSettingAssignment &) const = default;

    // "NAME", "NAME[sdk=a*][config=b]" or "NAME[sdk=a*,arch=b]": the name and its conditions, or none
    // when the text is no setting name.
    static std::optional<std::pair<QString, QList<BuildSettingCondition>>> parseName(const QString &text);
};

class BuildSettingEvaluation {
public:
    // What an evaluation is for: the configuration shown and the SDK of the platform read ("macosx",
    // "iphoneos", "macosx14.2", …; empty when none is known yet, so no condition on the SDK applies).
    struct Context {
        QString configuration;
        QString sdk;
    };

    // A setting's value. `text` is none when no level sets the setting or it evaluates to nothing but
    // blanks. `problem` says why it cannot be evaluated (a name set nowhere, a cycle between settings, an
    // operator the build does not know); `text` is then none. `written` is the assignment that applies,
    // as written.
    struct Value {
        std::optional<QString> text;
        std::optional<QString> problem;
        std::optional<QString> written;

        bool operator==(const Value &) const = default;
    };

    // `assignments` from the lowest level up, each level's in the order the build meets them; `supplied`
    // what the build sets below every level.
    BuildSettingEvaluation(QList<BuildSettingAssignment> assignments, QHash<QString, QString> supplied);

    Value value(const QString &key, const Context &context) const;

    // What the build supplies for a target of a project: its name, the project's, the product's name
    // (the target's unless set) and module name, and the default SDK, macOS.
    static QHash<QString, QString> supplied(const QString &targetName, const QString &projectName);

    // The SDK a platform builds with ("macOS" and "Mac Catalyst" → "macosx", "iOS" → "iphoneos", …).
    static QString sdkName(const QString &platform);
    // An SDK name without its version ("macosx14.2" → "macosx"); any other text as it is.
    static QString unversionedSdk(const QString &sdk);

    // Whether `text` matches a condition's pattern, "*" matching any run of characters.
    static bool matches(const QString &pattern, const QString &text);

private:
    QList<BuildSettingAssignment> m_assignments;
    QHash<QString, QString> m_supplied;
};

} // namespace orvane
