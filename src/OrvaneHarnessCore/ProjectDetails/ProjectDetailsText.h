#pragma once
// Small text rules shared by the project details readers.
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace orvane {

// Without blanks and tabs at either end (line breaks stay).
QString trimmedBlanks(QStringView text);
// Whether a version text may be written into a project file or manifest: a letter or digit, then at
// most 80 letters, digits, ".", "+" or "-". The whole text must match; a line break never does.
bool isVersionLiteral(const QString &text);
// Whether the value of setting `key` refers to the value below it: "$(inherited)", "${inherited}", or
// the setting's own name, "$(KEY)" or "${KEY}".
bool refersToInherited(const QString &value, const QString &key);
// The value with each of those references standing for `inherited`.
QString withInherited(QString value, const QString &key, const QString &inherited);
// The lowest of the version texts offered, first kept on a tie: texts compare as package versions
// when both parse, else in plain text order. Each text is parsed once.
class LowestVersionText {
public:
    void offer(const QString &text);
    const QString &text() const { return m_text; }

private:
    bool m_empty = true;
    QString m_text;
    std::optional<PackageVersion> m_version;
};

} // namespace orvane
