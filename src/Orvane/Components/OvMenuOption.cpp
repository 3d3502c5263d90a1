/*
 * Turns a list of options into a QMenu and leads a click back to the option's callback.
 * buildMenu() stores the row index in each clickable item and gives a copy of the options to a
 * target owned by the menu; the menu's triggered signal then reaches invoke(), which looks the row
 * up by that index. presentMenu() wraps this for a pop-up that outlives the call.
 */
#include "Orvane/Components/OvMenuOption.h"

#include "Orvane/Components/OvTheme.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace orvane {

namespace {

// Menu titles are plain text; only the mnemonic marker needs doubling.
QString literalTitle(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

OvMenuOption OvMenuOption::item(const QString &title, std::function<void()> action, bool selected, bool enabled)
{
    OvMenuOption option;
    option.title = title;
    option.action = std::move(action);
    option.selected = selected;
    option.enabled = enabled;
    return option;
}

OvMenuOption OvMenuOption::headerRow(const QString &title)
{
    OvMenuOption option;
    option.title = title;
    option.header = true;
    return option;
}

OvMenuOption OvMenuOption::separatorRow()
{
    OvMenuOption option;
    option.separator = true;
    return option;
}

OvMenuTarget::OvMenuTarget(QList<OvMenuOption> options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
}

void OvMenuTarget::invoke(QAction *item) const
{
    if (!item) return;
    bool ok = false;
    // An item without a stored index, such as a separator or section, fails this conversion and is
    // ignored.
    const int index = item->data().toInt(&ok);
    if (!ok || index < 0 || index >= m_options.size()) return;
    const OvMenuOption &option = m_options[index];
    if (option.separator || option.header || !option.action) return;
    option.action();
}

QAction *buildMenu(QMenu &menu, const QList<OvMenuOption> &options)
{
    auto *target = new OvMenuTarget(options, &menu);
    QObject::connect(&menu, &QMenu::triggered, target, &OvMenuTarget::invoke);
    QAction *firstSelected = nullptr;
    for (int i = 0; i < options.size(); ++i) {
        const OvMenuOption &option = options[i];
        if (option.separator) {
            menu.addSeparator();
        } else if (option.header) {
            menu.addSection(literalTitle(option.title));
        } else {
            QAction *item = menu.addAction(literalTitle(option.title));
            // The index counts separators and headers too, so it matches the position in the
            // target's copy.
            item->setData(i);
            item->setEnabled(option.enabled);
            // Rows that are not selected stay uncheckable, so clicking one does not toggle a mark.
            item->setCheckable(option.selected);
            item->setChecked(option.selected);
            if (option.selected && !firstSelected) firstSelected = item;
        }
    }
    return firstSelected;
}

QMenu *presentMenu(const QList<OvMenuOption> &options, QWidget *anchor, bool atSelection)
{
    if (!anchor) return nullptr;
    auto *menu = new QMenu(anchor);
    // popup() returns at once, so the menu lives on the heap and frees itself; the returned
    // pointer is good only until it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(OvTheme::bodyFont());
    QAction *selected = buildMenu(*menu, options);
    if (atSelection && selected) {
        // Given an action, popup() puts that row at the point: for an anchor 32 high, 12 left of
        // its edge and 32 / 2 - 11 = 5 below its top.
        menu->popup(anchor->mapToGlobal(QPoint(-12, anchor->height() / 2 - 11)), selected);
    } else {
        menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    }
    return menu;
}

} // namespace orvane
