#pragma once
#include "OrvaneHarnessCore/Projects/XMLReader.h"

#include <QtCore/QList>
#include <QtCore/QUrl>

namespace orvane {

// Reads a workspace's "contents.xcworkspacedata" into the projects and workspaces it references.
// Locations are plain file URLs (no trailing "/").
class WorkspaceReader : public XMLReader {
public:
    // `container`: the ".xcworkspace" folder, already standardized with symbolic links resolved.
    explicit WorkspaceReader(QUrl container);

    const QUrl &container() const { return m_container; }
    // Folders that "group:" locations resolve against; the last one is the current group.
    const QList<QUrl> &groups() const { return m_groups; }
    // The referenced ".xcodeproj" and ".xcworkspace" locations, in document order, duplicates kept.
    const QList<QUrl> &references() const { return m_references; }

    // Turns one "kind:path" location attribute into a standardized location; throws
    // platform::HarnessError for a location without ":" or of an unknown kind.
    QUrl resolve(const QString &location, const QUrl &base) const;

protected:
    void didStartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void didEndElement(const QString &name) override;

private:
    QUrl m_container;
    QList<QUrl> m_groups;
    QList<QUrl> m_references;
};

} // namespace orvane
