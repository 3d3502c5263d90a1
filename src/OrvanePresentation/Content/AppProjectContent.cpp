#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoCommand>

namespace orvane {

namespace {

// Puts one of two contents back into the model.
class ContentEditCommand final : public QUndoCommand {
public:
    ContentEditCommand(const QString &text, std::function<void(const ProjectContent &)> put, ProjectContent before, ProjectContent after)
        : QUndoCommand(text), m_put(std::move(put)), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void undo() override { m_put(m_before); }
    void redo() override
    {
        // The change is already in place when the command is pushed.
        if (m_first) {
            m_first = false;
            return;
        }
        m_put(m_after);
    }

private:
    std::function<void(const ProjectContent &)> m_put;
    ProjectContent m_before;
    ProjectContent m_after;
    bool m_first = true;
};

} // namespace

AppProjectContent::AppProjectContent(QUrl storageRoot, State state, QObject *parent)
    : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)), m_contents(std::move(state.contents)),
      m_saveFailure(std::move(state.saveFailure))
{
    // Contents handed in have not been written by this model yet.
    if (!m_contents.isEmpty()) m_contentRevision = 1;
}

AppProjectContent::~AppProjectContent() = default;

std::optional<ProjectContent> AppProjectContent::content(const QUuid &projectID) const
{
    const auto found = m_contents.find(projectID);
    if (found == m_contents.end()) return std::nullopt;
    return *found;
}

void AppProjectContent::store(const QUuid &projectID, ProjectContent content)
{
    content.modified = QDateTime::currentDateTimeUtc();
    m_contents.insert(projectID, std::move(content));
    ++m_contentRevision;
    Q_EMIT contentRevisionChanged();
}

void AppProjectContent::ensureContent(const CatalogEntry &entry)
{
    ProjectContent updated = content(entry.id).value_or(ProjectContent{entry.id, QString(), QString(), std::nullopt, QDateTime()});
    const QString name = entry.container.displayName();
    const QString path = entry.container.id();
    if (m_contents.contains(entry.id) && updated.name == name && updated.path == path) return;
    updated.name = name;
    updated.path = path;
    store(entry.id, std::move(updated));
}

void AppProjectContent::edit(const QUuid &projectID, const std::optional<QString> &actionName, QUndoStack *undo,
                             const std::function<void(ProjectContent &)> &change)
{
    if (!m_ready) return;
    const auto current = content(projectID);
    if (!current) return;
    ProjectContent changed = *current;
    change(changed);
    if (changed == *current) return;
    // A controlling window's content lives on the host; the host's snapshot brings the change back.
    if (remoteLink && remoteLink->controlling && !remoteLink->acceptingHostActions) return;
    store(projectID, changed);
    if (actionName && undo) {
        QPointer<AppProjectContent> self(this);
        const auto put = [self, projectID](const ProjectContent &value) {
            if (self) self->store(projectID, value);
        };
        undo->push(new ContentEditCommand(*actionName, put, *current, *content(projectID)));
    }
}

platform::ModelTask<> AppProjectContent::load(std::optional<QString>)
{
    if (!m_ready) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
    co_return;
}

platform::ModelTask<bool> AppProjectContent::save()
{
    if (!m_ready || m_savedRevision == m_contentRevision) co_return true;
    if (m_saveFailure) {
        if (m_issue != m_saveFailure) {
            m_issue = m_saveFailure;
            Q_EMIT issueChanged();
        }
        co_return false;
    }
    m_savedRevision = m_contentRevision;
    co_return true;
}

} // namespace orvane
