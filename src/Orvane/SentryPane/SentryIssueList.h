#pragma once
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QListView;
class QMenu;

namespace orvane {

class AppSentry;
class OvButton;
class OvSegmentedControl;

// The rows of one project's issue list: each entry's look, its selection and its identifier.
class SentryIssueListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int identifierRole = Qt::UserRole + 3; // "crashes-issue-<shortID>"
    static constexpr int entryRole = Qt::UserRole + 4;      // SentryIssueEntry::id

    using QAbstractListModel::QAbstractListModel;

    // Rows appended to the same leading rows are inserted, so the view keeps its place while more load.
    void setState(const SentryProjectState &state, const QDateTime &now);
    const QList<SentryIssueEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SentryIssueEntry> m_entries;
    QSet<QString> m_changing;
    std::optional<QString> m_selection;
    QDateTime m_now;
};

// The issue column of the Crashes pane: the status filter above the list of rows and "Load More" below.
// It keeps nothing of its own; every control calls the model and the pane hands in each new state.
class SentryIssueList final : public QWidget {
    Q_OBJECT
public:
    // `now` gives the time the relative last-seen texts are counted from.
    SentryIssueList(AppSentry &sentry, const QUuid &project, std::function<QDateTime()> now = {}, QWidget *parent = nullptr);

    void setState(const SentryProjectState &state);

    // The message line's text when it is shown ("Loading issues…", "No unresolved issues in …"); none otherwise.
    static std::optional<QString> message(const SentryProjectState &state);

    OvSegmentedControl *statusFilter() const { return m_filter; }
    QListView *view() const { return m_view; }
    SentryIssueListModel *rows() const { return m_rows; }
    QLabel *messageLabel() const { return m_message; }
    OvButton *loadMoreButton() const { return m_loadMore; }
    // The row whose identifier is "crashes-issue-<shortID>"; invalid when there is none.
    QModelIndex row(const QString &identifier) const;
    // The context menu of a row, as a right click opens it (the caller owns it).
    QMenu *contextMenu(const QModelIndex &row, QWidget *parent) const;

private:
    void chooseStatus(const QString &id);
    void activate(const QModelIndex &index);

    QPointer<AppSentry> m_sentry;
    const QUuid m_project;
    std::function<QDateTime()> m_now;
    OvSegmentedControl *m_filter = nullptr;
    QLabel *m_message = nullptr;
    QListView *m_view = nullptr;
    SentryIssueListModel *m_rows = nullptr;
    QWidget *m_loadMoreBox = nullptr;
    OvButton *m_loadMore = nullptr;
};

} // namespace orvane
