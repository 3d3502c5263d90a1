#pragma once
#include "Orvane/Components/OvMenuOption.h"
#include "OrvaneHarnessCore/Git/GitChange.h"
#include "OrvanePresentation/Git/GitFilePick.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <optional>

namespace orvane {

class OvMotion;

// The roles the change lists and the history list answer besides the display text.
namespace GitListRoles {
enum : int {
    identifier = Qt::UserRole + 1, // the item's own identifier ("git-file-working-…", "git-commit-…")
    identifiers, // every identifier of the item's controls, the item's own first
    kind, // a GitChangeItem::Kind
    path,
    staged,
    picked,
};
}

// One item of the change lists: a list's header, its empty text, or one changed path.
struct GitChangeItem {
    enum class Kind { header, empty, row };
    Kind kind = Kind::row;
    bool staged = false; // the list the item belongs to
    GitChange change; // rows
    bool picked = false; // rows
    int count = 0; // headers: changes in the list
    int pickedCount = 0; // headers

    QString title() const { return staged ? QStringLiteral("Staged") : QStringLiteral("Working Tree"); }
    QString side() const { return staged ? QStringLiteral("staged") : QStringLiteral("working"); }
    GitFilePick pick() const { return {change.path, staged}; }
    bool operator==(const GitChangeItem &) const = default;
};

// Everything the lists draw, made afresh from the project's state.
struct GitChangeListContent {
    QList<GitChangeItem> items;
    bool busy = false;
    bool snapshot = false; // a snapshot is loaded
    bool conflicted = false; // it has a conflicted change
    bool operator==(const GitChangeListContent &) const = default;
};

// The clickable parts of an item.
enum class GitChangeRegion { none, pick, main, stage, selectAll, stageAll };

// The change row's derived texts and colours, a pure function of the change and its list.
namespace GitChangeRow {
QString letter(const GitChange &change, bool staged);
// One of "fault", "success", "warning", "accent".
QString colourName(const GitChange &change, bool staged);
QString folder(const QString &path);
QString fileName(const QString &path);
QString mainHelp(const GitChange &change, bool staged);
QString stageHelp(const GitChange &change, bool staged);
QString stageTitle(const GitChange &change, bool staged);
} // namespace GitChangeRow

class GitChangeListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    const GitChangeListContent &content() const { return m_content; }
    // Keeps the rows (and the scroll position) when only picks or enablement changed.
    void setContent(GitChangeListContent content);
    const GitChangeItem &item(int row) const { return m_content.items.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static QStringList identifiers(const GitChangeItem &item);

private:
    GitChangeListContent m_content;
};

// The two change lists as one scrolling list of painted items: the rows are built only as they come
// into view, so very long lists stay cheap. The controls of an item are regions of its painting, each
// with its own tool tip, accessible name and enablement.
class GitChangeListView final : public QListView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const GitFilePick &, Qt::KeyboardModifiers)> choose;
        std::function<void(const GitFilePick &)> toggle;
        std::function<void(const GitChange &, bool staged)> stage;
        std::function<void(const GitChange &)> openFile;
        std::function<void(const GitChange &)> reveal;
        std::function<void(bool staged)> selectAll;
        std::function<void(bool staged)> stageAll;
    };

    explicit GitChangeListView(QWidget *parent = nullptr);

    void setActions(Actions actions) { m_actions = std::move(actions); }
    void setContent(GitChangeListContent content);
    GitChangeListModel *listModel() const { return m_model; }

    // The item that carries the identifier among its own, or an invalid index.
    QModelIndex find(const QString &identifier) const;
    // Region geometry in viewport coordinates, and what the region says and does.
    QRect regionRect(const QModelIndex &index, GitChangeRegion region) const;
    GitChangeRegion regionAt(const QModelIndex &index, const QPoint &point) const;
    bool regionEnabled(const QModelIndex &index, GitChangeRegion region) const;
    QString regionHelp(const QModelIndex &index, GitChangeRegion region) const;
    QString regionName(const QModelIndex &index, GitChangeRegion region) const;
    QString regionValue(const QModelIndex &index, GitChangeRegion region) const;
    QString regionIdentifier(const QModelIndex &index, GitChangeRegion region) const;
    QString selectAllIcon(const GitChangeItem &header) const;
    QList<OvMenuOption> contextMenu(const QModelIndex &index) const;
    QMenu *shownMenu() const { return m_menu; }

    // What the pointer is over, for the painting.
    QPersistentModelIndex hoveredIndex() const { return m_hovered; }
    GitChangeRegion hoveredRegion() const { return m_hoveredRegion; }
    double hoverFraction() const;

    static constexpr int headerHeight = 36;
    static constexpr int rowHeight = 36; // 32 and the 4 between items
    static constexpr int emptyHeight = 26;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void activate(const QModelIndex &index, GitChangeRegion region, Qt::KeyboardModifiers modifiers);
    void setHovered(const QModelIndex &index, GitChangeRegion region);

    GitChangeListModel *m_model;
    Actions m_actions;
    QPersistentModelIndex m_pressed;
    GitChangeRegion m_pressedRegion = GitChangeRegion::none;
    QPersistentModelIndex m_hovered;
    GitChangeRegion m_hoveredRegion = GitChangeRegion::none;
    OvMotion *m_hover;
    QPointer<QMenu> m_menu;
};

class GitChangeDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GitChangeDelegate(GitChangeListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The regions of an item drawn in `rect`.
    static QRect region(const GitChangeItem &item, const QRect &rect, GitChangeRegion region);

private:
    void paintHeader(QPainter &painter, const GitChangeItem &item, const QRect &rect, const QModelIndex &index) const;
    void paintRow(QPainter &painter, const GitChangeItem &item, const QRect &rect, const QModelIndex &index) const;

    GitChangeListView *m_view;
};

} // namespace orvane
