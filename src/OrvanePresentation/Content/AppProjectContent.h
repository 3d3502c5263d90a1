#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Content/ProjectContent.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QMap>
#include <QtGui/QUndoStack>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

struct AppProjectContentState {
    QMap<QUuid, ProjectContent> contents;
    // When present, every save that has edits to write fails with this text. Contents handed in
    // count as such edits.
    std::optional<QString> saveFailure;
};

// The notes and tasks of every project. This build keeps them in memory: loading opens an empty vault
// and a save writes nothing, succeeding unless the owner said it fails.
class AppProjectContent final : public platform::AsyncModel {
    Q_OBJECT
public:
    using State = AppProjectContentState;

    AppProjectContent(QUrl storageRoot, State state = {}, QObject *parent = nullptr);
    ~AppProjectContent() override;

    const QUrl &storageRoot() const { return m_storageRoot; }
    std::shared_ptr<RemoteWorkspaceLink> remoteLink;

    // Published state.
    bool ready() const { return m_ready; }
    const std::optional<QString> &issue() const { return m_issue; }
    qint64 contentRevision() const { return m_contentRevision; }

    std::optional<ProjectContent> content(const QUuid &projectID) const;
    // Creates the project's content, or renames it to the project's current name and path.
    void ensureContent(const CatalogEntry &entry);
    // Applies `change` to the project's content; only a real change is stored, with a new date, and is
    // undoable when both an action name and an undo stack are given.
    void edit(const QUuid &projectID, const std::optional<QString> &actionName, QUndoStack *undo,
              const std::function<void(ProjectContent &)> &change);

    // Opens the vault; the recovery key is not needed in this build.
    platform::ModelTask<> load(std::optional<QString> recoveryKey = std::nullopt);
    // True when nothing needed saving or the write succeeded.
    platform::ModelTask<bool> save();

Q_SIGNALS:
    void readyChanged();
    void issueChanged();
    void contentRevisionChanged();

private:
    void store(const QUuid &projectID, ProjectContent content);

    const QUrl m_storageRoot;
    QMap<QUuid, ProjectContent> m_contents;
    std::optional<QString> m_saveFailure;
    bool m_ready = false;
    std::optional<QString> m_issue;
    qint64 m_contentRevision = 0;
    qint64 m_savedRevision = 0;
};

} // namespace orvane
