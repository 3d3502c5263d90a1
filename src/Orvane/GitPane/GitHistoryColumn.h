#pragma once
#include "Orvane/Components/OvMenuOption.h"
#include "OrvaneHarnessCore/Git/GitCommit.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvane {

class OvFieldChrome;
class OvMotion;
class OvWorkingMark;

// What one commit card draws besides the commit itself.
namespace GitHistoryRow {
// The places of the query in the text as (start, length) in the text's own units: case and diacritics
// ignored, never overlapping, only whole characters; nothing for a query shorter than 2 characters.
QList<std::pair<qsizetype, qsizetype>> highlights(const QString &text, const QString &query);
// The body's non-blank lines, trimmed, on one line.
QString bodyPreview(const QString &body);
struct DateTexts {
    QString day;
    QString time;
    QString full;
};
// The texts of a parsable date, in the system locale; none otherwise.
std::optional<DateTexts> dateTexts(const GitCommit &commit, const QDate &today);
QString accessibleLabel(const GitCommit &commit);
} // namespace GitHistoryRow

class GitHistoryModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setCommits(QList<GitCommit> commits, std::optional<QString> selectedID, QString query);
    const QList<GitCommit> &commits() const { return m_commits; }
    const QString &query() const { return m_query; }
    bool selected(int row) const { return m_selectedID && m_commits.at(row).id == *m_selectedID; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<GitCommit> m_commits;
    std::optional<QString> m_selectedID;
    QString m_query;
};

// The commit list: painted cards, built as they come into view.
class GitHistoryListView final : public QListView {
    Q_OBJECT
public:
    explicit GitHistoryListView(QWidget *parent = nullptr);

    GitHistoryModel *historyModel() const { return m_model; }
    void setSelect(std::function<void(const GitCommit &)> select) { m_select = std::move(select); }
    QModelIndex find(const QString &identifier) const;
    QList<OvMenuOption> contextMenu(const QModelIndex &index) const;
    QMenu *shownMenu() const { return m_menu; }
    QPersistentModelIndex hoveredIndex() const { return m_hovered; }
    double hoverFraction() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    GitHistoryModel *m_model;
    std::function<void(const GitCommit &)> m_select;
    QPersistentModelIndex m_pressed;
    QPersistentModelIndex m_hovered;
    OvMotion *m_hover;
    QPointer<QMenu> m_menu;
};

class GitHistoryDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GitHistoryDelegate(GitHistoryListView *view);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    GitHistoryListView *m_view;
};

// The History section: a search over the branch's history, a line about what is listed, and the
// commits. The search runs in Git: a changed query is sent after a pause as a forced refresh, and the
// list narrows by the same text at once meanwhile.
class GitHistoryColumn final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<GitCommit> commits;
        std::optional<QString> selectedID;
        QString query;
        bool refreshing = false;
    };

    // Runs the action once the pause has passed, unless the context is gone by then.
    using StartPause = std::function<void(std::chrono::milliseconds, QObject *context, std::function<void()> action)>;

    // No `startPause`: a timer.
    GitHistoryColumn(std::chrono::milliseconds delay, StartPause startPause, std::function<void(const QString &)> setQuery,
                     std::function<bool()> onSearch, std::function<void(const GitCommit &)> select, QWidget *parent = nullptr);

    // The inputs as the pane draws them; the first call counts as the first values, which start nothing.
    void setInputs(const Inputs &inputs);

    static QList<GitCommit> visibleCommits(const QList<GitCommit> &commits, const QString &query);
    static QString statusLine(qsizetype visible, qsizetype all, const QString &query);

    QLineEdit *searchField() const { return m_field; }
    QLabel *status() const { return m_status; }
    GitHistoryListView *list() const { return m_list; }
    QToolButton *clearButton() const { return m_clear; }
    OvWorkingMark *spinner() const { return m_spinner; }
    bool spinning() const { return m_spinning; }

private:
    void scheduleSearch();
    void submitSearch();
    void redraw();

    std::chrono::milliseconds m_delay;
    StartPause m_startPause;
    std::function<void(const QString &)> m_setQuery;
    std::function<bool()> m_onSearch;
    Inputs m_inputs;
    bool m_first = true;
    quint64 m_generation = 0;
    bool m_spinning = false;
    OvFieldChrome *m_chrome = nullptr;
    QLineEdit *m_field = nullptr;
    OvWorkingMark *m_spinner = nullptr;
    QToolButton *m_clear = nullptr;
    QLabel *m_status = nullptr;
    GitHistoryListView *m_list = nullptr;
};

} // namespace orvane
