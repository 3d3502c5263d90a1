#pragma once
#include "OrvaneHarnessCore/Projects/XMLReader.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// Reads one scheme file: the targets its Run and Build actions name, the Run configuration, the
// enabled launch arguments and environment, and why the scheme is not supported. A feature the
// scheme uses never fails the parse; it becomes an issue.
class SchemeReader : public XMLReader {
public:
    // `owner`: the ".xcodeproj" or ".xcworkspace" folder whose scheme folder holds the file.
    explicit SchemeReader(QUrl owner);

    const QUrl &owner() const { return m_owner; }
    // The element names currently open, outermost first.
    const QStringList &elements() const { return m_elements; }
    // Target identities (resolved project path, "#", BlueprintIdentifier) of the Run action's runnable.
    const QStringList &runTargets() const { return m_runTargets; }
    // Target identities of the Build action's entries.
    const QStringList &buildTargets() const { return m_buildTargets; }
    // Reasons why the scheme is not supported, in document order.
    const QStringList &issues() const { return m_issues; }
    const std::optional<QString> &configuration() const { return m_configuration; }
    const QStringList &arguments() const { return m_arguments; }
    const QMap<QString, QString> &environment() const { return m_environment; }

protected:
    void didStartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void didEndElement(const QString &name) override;

private:
    bool isOpen(QLatin1StringView name) const { return m_openCounts.value(name) > 0; }

    QUrl m_owner;
    QStringList m_elements;
    QStringList m_runTargets;
    QStringList m_buildTargets;
    QStringList m_issues;
    std::optional<QString> m_configuration;
    QStringList m_arguments;
    QMap<QString, QString> m_environment;
    // How often each name occurs in m_elements, so deep documents are not searched per element.
    QHash<QString, int> m_openCounts;
};

} // namespace orvane
