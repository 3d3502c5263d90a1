/*
 * Gathers the projects and nested workspaces a workspace file refers to. Open groups form a stack
 * of base folders, and each reference is resolved against the top one according to the kind before
 * its colon. A location that cannot be resolved ends the parse with an error.
 */
#include "OrvaneHarnessCore/Projects/WorkspaceReader.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFileInfo>

namespace orvane {

namespace {

QString appendingPath(const QString &folder, const QString &path)
{
    return path.isEmpty() ? folder : folder + QLatin1Char('/') + path;
}
} // namespace

// The bottom of the stack is the folder holding the container, the base for references outside any
// group.
WorkspaceReader::WorkspaceReader(QUrl container)
    : m_container(std::move(container)),
      m_groups{fileLocation(QFileInfo(filePath(m_container)).path())}
{
}

QUrl WorkspaceReader::resolve(const QString &location, const QUrl &base) const
{
    // Only the first colon splits, so later ones stay in the path.
    const qsizetype colon = location.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw platform::HarnessError(QStringLiteral("Unsupported workspace reference: ") + location);
    const QString kind = location.left(colon);
    const QString path = location.mid(colon + 1);
    QString resolved;
    if (kind == QLatin1String("group")) {
        // With the container /w/App.xcworkspace, a group at "group:Libs" becomes /w/Libs, and
        // "group:Net/Net.xcodeproj" inside it becomes /w/Libs/Net/Net.xcodeproj.
        resolved = appendingPath(filePath(base), path);
    } else if (kind == QLatin1String("container")) {
        resolved = appendingPath(QFileInfo(filePath(m_container)).path(), path);
    } else if (kind == QLatin1String("absolute")) {
        // A relative or empty path is taken against the current folder, as a file location made from it is.
        resolved = path.isEmpty() ? QStringLiteral(".") : path;
    } else if (kind == QLatin1String("self")) {
        resolved = appendingPath(filePath(m_container), path);
    } else {
        throw platform::HarnessError(QStringLiteral("Unsupported workspace location: ") + kind);
    }
    return fileLocation(standardizedPath(resolved));
}

void WorkspaceReader::didStartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    try {
        if (name == QLatin1String("Group")) {
            // A group without a location resolves to its parent's folder again. It still pushes an
            // entry, which its end tag will remove.
            const QString location = attribute(attributes, QLatin1StringView("location")).value_or(QStringLiteral("group:"));
            m_groups.append(resolve(location, m_groups.constLast()));
        } else if (name == QLatin1String("FileRef")) {
            const auto location = attribute(attributes, QLatin1StringView("location"));
            if (!location)
                return;
            const QUrl reference = resolve(*location, m_groups.constLast());
            const QString extension = pathExtension(filePath(reference));
            if (extension == QLatin1String("xcodeproj") || extension == QLatin1String("xcworkspace"))
                m_references.append(reference);
        }
    } catch (const platform::HarnessError &) {
        // The error is handed over as an exception pointer instead of leaving this callback as a
        // throw; it must be captured inside the handler, while it is current.
        abortParsing(std::current_exception());
    }
}

void WorkspaceReader::didEndElement(const QString &name)
{
    // The bottom entry is never removed, so constLast() has a base to return at any depth.
    if (name == QLatin1String("Group") && m_groups.size() >= 2)
        m_groups.removeLast();
}

} // namespace orvane
