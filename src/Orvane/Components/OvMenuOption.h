#pragma once
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace orvane {

// One row of a pop-up menu. A separator ignores every other field (also `header`); a header shows its
// title as a section and ignores `selected`, `enabled` and `action`.
struct OvMenuOption {
    QString title;
    bool selected = false;
    bool enabled = true;
    bool separator = false;
    bool header = false;
    std::function<void()> action;

    static OvMenuOption item(const QString &title, std::function<void()> action, bool selected = false,
                             bool enabled = true);
    static OvMenuOption headerRow(const QString &title);
    static OvMenuOption separatorRow();
};

// Routes a chosen item back to its option by the row index the item carries as data; lives as long
// as its menu.
class OvMenuTarget : public QObject {
    Q_OBJECT
public:
    OvMenuTarget(QList<OvMenuOption> options, QObject *parent);

    void invoke(QAction *item) const;

private:
    QList<OvMenuOption> m_options;
};

// Fills `menu` from `options` (row index as data, headers as sections, enabled flags as given, checks
// on selected rows) and answers the first selected item, or nullptr.
QAction *buildMenu(QMenu &menu, const QList<OvMenuOption> &options);

// Builds a fresh menu for `anchor` and pops it up (never a nested event loop): below the anchor, or,
// with `atSelection` and a selected row, with that row over the anchor 12 points left of it. The menu
// deletes itself when it closes.
QMenu *presentMenu(const QList<OvMenuOption> &options, QWidget *anchor, bool atSelection);

} // namespace orvane
