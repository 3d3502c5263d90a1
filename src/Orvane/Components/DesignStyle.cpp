/*
 * Draws Qt's standard widgets in the application's own look by standing in front of the Fusion
 * style, which still handles whatever is not caught here. The free functions turn a theme and a
 * few state flags into plain look values, and the style's methods fetch the current theme when
 * they are called. Measuring and painting are separate passes that must agree: the size and
 * rectangle methods reserve exactly the room that the drawing methods fill, so a number changed in
 * one has to change in the other. Keyboard focus reaches the painting code through a dynamic
 * property on the widget, written by the event filter that polish() installs. applyDesignStyle()
 * puts the style, font and palette in place and renews the palette when the appearance changes.
 */
#include "Orvane/Components/DesignStyle.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvValueField.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace orvane {

namespace {

// What a check box keeps free before its box for the ring drawn around it.
constexpr int checkBoxRingRoom = 3;

// Stands for "paint nothing" in the look values: its alpha is 0, which is what drawListPlate()
// tests before it touches the painter.
const QColor clearColor(Qt::transparent);

// Menu titles carry "&" before a mnemonic and "&&" for a literal ampersand; the design shows no
// mnemonics.
QString withoutMnemonics(const QString &text)
{
    // "Save && E&xit" becomes "Save & Exit". The result is never longer than the input, so the
    // reserved room always suffices; a single "&" at the very end is dropped like any other
    // mnemonic mark.
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                // Steps over the second half of the pair, so that it is not read as the start of a
                // new mark: "&&&x" gives "&x", the pair first and then a mnemonic.
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// The font is made at the first call and kept for the rest of the run, not at load time, when no
// QApplication exists yet. sizeFromContents() measures section headers with it and drawControl()
// paints with it; two different fonts would cut the header short or leave a gap.
const QFont &menuHeaderFont()
{
    static const QFont font = OvTheme::systemFont(12, QFont::DemiBold);
    return font;
}

// Accepts null, since qobject_cast of a null pointer gives null; callers therefore pass their
// widget or its parent unchecked, and may dereference the widget once this has returned true.
// Subclasses such as QListWidget and QTreeWidget count as well, while a QTableView does not and
// keeps the base style's cells.
bool listLike(const QWidget *widget)
{
    return qobject_cast<const QListView *>(widget) || qobject_cast<const QTreeView *>(widget);
}

// A pull-down tool button with a title shows its chevron after the title, resting on the title's
// baseline; the base style tucks a small arrow into the bottom corner, below the text.
constexpr int menuChevronGap = 4;
// Together with the gap this makes the 12 pixels that sizeFromContents() adds to the button's
// width and drawComplexControl() takes back from the title's group.
constexpr int menuChevronWidth = 8;

// Decides for both measuring and painting whether the chevron is placed here. If the two used
// different tests, a button would get the extra width without the chevron or the chevron without
// the width.
bool titledPullDown(const QStyleOptionToolButton &tool)
{
    // A button with a separate menu part or an arrow of its own is left to the base style, and so
    // is one whose text is empty, hidden or under the icon, because there is no title for the
    // chevron to follow.
    return (tool.features & QStyleOptionToolButton::HasMenu) && !(tool.features & QStyleOptionToolButton::MenuButtonPopup) &&
           !(tool.features & QStyleOptionToolButton::Arrow) && !tool.text.isEmpty() && tool.toolButtonStyle != Qt::ToolButtonIconOnly &&
           tool.toolButtonStyle != Qt::ToolButtonTextUnderIcon;
}

// State_HasFocus is also set after a mouse click, so the property kept by eventFilter() has to
// agree before a ring is drawn. A widget that never had the property reads as false, and so does a
// null widget.
bool keyboardFocused(const QStyleOption *option, const QWidget *widget)
{
    return (option->state & QStyle::State_HasFocus) && widget && widget->property(OvStyle::keyboardFocusProperty).toBool();
}

// Where a cell lies in its row decides which of its sides are the row's outer sides.
bool opensLeft(const QStyleOptionViewItem &item)
{
    // A cell with a neighbour to its left is open on that side. OnlyOne and Invalid are closed on
    // both sides, so a list with a single column gets the whole rounded plate in its one cell.
    return item.viewItemPosition == QStyleOptionViewItem::Middle || item.viewItemPosition == QStyleOptionViewItem::End;
}

// In a row of three cells, Beginning is open to the right, Middle to both sides and End to the
// left; together they look like one plate.
bool opensRight(const QStyleOptionViewItem &item)
{
    return item.viewItemPosition == QStyleOptionViewItem::Middle || item.viewItemPosition == QStyleOptionViewItem::Beginning;
}

// The space before a row's icon or text, beyond what Fusion leaves itself.
constexpr int fusionItemMargin = 3;

// Paints one cell's share of the row's selection plate. The cells of a row are painted separately,
// so each draws the piece that falls inside its own rectangle and the pieces meet without a seam.
void drawListPlate(QPainter *painter, const QStyleOptionViewItem &item, const OvListRowLook &look)
{
    // An unselected row has both colours clear and leaves here, which keeps the alternate row
    // colour beneath it untouched.
    if (look.plate.alpha() == 0 && look.outline.alpha() == 0) return;
    // A cell in the middle of a row continues the plate past its sides; the clip keeps it to the cell.
    const qreal reach = look.radius + 2;
    // On an open side the plate reaches radius + 2 beyond the cell, so the rounded corner and the
    // outline's end stroke fall outside the clip. With a radius of 6, the plate runs 8 pixels past
    // the cell and only its straight top and bottom edges remain visible there. On a closed side
    // it is inset instead.
    QRectF plate = QRectF(item.rect).adjusted(opensLeft(item) ? -reach : look.sideInset, look.verticalInset,
                                              opensRight(item) ? reach : -look.sideInset, -look.verticalInset);
    painter->save();
    // This replaces whatever clip the view had set; the restore() below brings that one back for
    // the next cell.
    painter->setClipRect(item.rect);
    fillRounded(*painter, plate, look.radius, look.plate);
    strokeRounded(*painter, plate, look.radius, look.outline, 1);
    painter->restore();
}

} // namespace

// Only the colours depend on the theme; the insets, heights and paddings are those the struct
// carries itself. With increased contrast the edge and the separator lose their transparency and
// take the full border colour.
OvMenuLook ovMenuLook(const OvTheme &theme)
{
    OvMenuLook look;
    look.panel = theme.surface();
    look.edge = withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.9);
    look.separator = withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7);
    look.header = theme.secondary();
    return look;
}

// Disabled is decided first: a disabled item never gets the accent plate, even when it is
// highlighted, because text in the muted colour would be hard to read on it.
OvMenuItemLook ovMenuItemLook(bool enabled, bool highlighted, bool checked, const OvTheme &theme)
{
    const bool plate = enabled && highlighted;
    OvMenuItemLook look;
    if (!enabled) {
        look.text = withOpacity(theme.secondary(), theme.increasedContrast ? 1.0 : 0.75);
        look.shortcut = look.text;
    } else if (plate) {
        look.text = theme.onAccent();
        look.shortcut = theme.onAccent();
    } else {
        look.text = theme.text();
        look.shortcut = theme.secondary();
    }
    look.plate = plate ? theme.accent() : clearColor;
    // The check takes the title's colour, so on a highlighted row it turns to the on-accent colour
    // along with the text.
    look.check = checked ? look.text : clearColor;
    return look;
}

// Focus changes only the outline of a selected row, from 55 % to full accent; an unselected row
// has neither plate nor outline whatever the focus. Callers that need just the measures pass
// false, false, true, since the flags affect colours alone.
OvListRowLook ovListRowLook(bool selected, bool focused, bool enabled, const OvTheme &theme)
{
    OvListRowLook look;
    look.plate = selected ? theme.raised() : clearColor;
    look.outline = selected ? withOpacity(theme.accent(), focused ? 1.0 : 0.55) : clearColor;
    look.text = enabled ? theme.text() : theme.secondary();
    return look;
}

OvFieldLook ovFieldLook(bool focused, bool enabled, const OvTheme &theme)
{
    // A disabled field keeps the thin border even if it still reports focus, so both colour and
    // width hang on this one flag.
    const bool ring = focused && enabled;
    OvFieldLook look;
    look.fill = theme.canvas();
    look.stroke = ring ? theme.accent() : theme.border();
    look.strokeWidth = ring ? 2 : 1;
    look.text = enabled ? theme.text() : theme.secondary();
    return look;
}

// QProxyStyle takes ownership of the Fusion style made here. Naming the base, instead of taking
// the platform's default, matters because fusionItemMargin is subtracted from distances that this
// base adds itself.
OvStyle::OvStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// The four kinds of widget that get the event filter are those whose painting asks
// keyboardFocused(). A new control that draws a keyboard ring has to be added here too, or its
// property is never set. Polishing a widget again does no harm: Qt keeps one entry for a filter
// object, however often it is installed.
void OvStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QComboBox *>(widget) || qobject_cast<QPushButton *>(widget) || qobject_cast<QToolButton *>(widget)
        || qobject_cast<QCheckBox *>(widget))
        widget->installEventFilter(this);
    // A combo box's pop-up list lets the menu panel behind it show between its rows.
    if (widget->inherits("QComboBoxPrivateContainer")) {
        // The container is matched by its class name because the class is private to Qt. Both the
        // view and its viewport fill their background, so turning off only one would still cover
        // the panel.
        for (QAbstractItemView *view : widget->findChildren<QAbstractItemView *>()) {
            view->setAutoFillBackground(false);
            view->viewport()->setAutoFillBackground(false);
        }
    }
}

void OvStyle::unpolish(QWidget *widget)
{
    // Removing a filter that was never installed is simply ignored, so no check of the widget's
    // type is needed.
    widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool OvStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The style keeps no list of focused widgets: the helper starts from the widget's stored
        // flag, takes in the reason for the focus change and is written back below. The property
        // on the widget is the only memory between events.
        KeyboardFocus focus{watched->property(keyboardFocusProperty).toBool()};
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (event->type() == QEvent::FocusIn)
            focus.focusIn(reason);
        else
            focus.focusOut(reason);
        watched->setProperty(keyboardFocusProperty, focus.active);
    }
    // The event is passed on, not swallowed. A filter runs before the widget's own handler, so the
    // repaint that the handler asks for already finds the new property value.
    return QProxyStyle::eventFilter(watched, event);
}

// Each case either paints the element completely and returns, or breaks out to the base style at
// the end. Returning without painting is deliberate where another element has already drawn the
// part.
void OvStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const OvTheme theme = OvTheme::current();
    switch (element) {
    case PE_PanelMenu: {
        painter->fillRect(option->rect, ovMenuLook(theme).panel);
        return;
    }
    case PE_FrameMenu: {
        painter->save();
        painter->setPen(QPen(ovMenuLook(theme).edge, 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixel puts the centre of the 1-pixel pen in the middle of the outermost pixels.
        // A panel of 100 by 40 at the origin gets its line from 0.5 to 99.5 and from 0.5 to 39.5,
        // so the stroke stays inside the rectangle.
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    // The row's own background carries the alternate colour and nothing else. The early return
    // also holds back the base style's selection fill, which would show around the inset plate
    // that the cells draw afterwards.
    case PE_PanelItemViewRow:
        if (listLike(widget)) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
                item && (item->features & QStyleOptionViewItem::Alternate))
                painter->fillRect(option->rect, withOpacity(theme.raised(), 0.5));
            return;
        }
        break;
    case PE_PanelItemViewItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); item && listLike(widget)) {
            const bool selected = item->state & State_Selected;
            const bool enabled = item->state & State_Enabled;
            // Focus is asked of the view and not read from the option, because drawControl()
            // removes State_HasFocus from the option before the base style calls back here. With
            // the option's flag, a selected row would always look unfocused.
            drawListPlate(painter, *item, ovListRowLook(selected, widget->hasFocus(), enabled, theme));
            return;
        }
        break;
    case PE_FrameFocusRect:
        // Rows show focus through their outline, buttons, fields and check boxes through their rings.
        if (listLike(widget) || qobject_cast<const QPushButton *>(widget) || qobject_cast<const QComboBox *>(widget)
            || qobject_cast<const QCheckBox *>(widget))
            return;
        break;
    case PE_PanelLineEdit:
        // A line edit without a frame reports a line width of 0 and goes to the base style. The
        // same test stands in sizeFromContents() and subElementRect(), so such a field gets no
        // extra padding either.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0) {
            const OvFieldLook look = ovFieldLook(option->state & State_HasFocus, option->state & State_Enabled, theme);
            fillRounded(*painter, option->rect, look.radius, look.fill);
            strokeRounded(*painter, option->rect, look.radius, look.stroke, look.strokeWidth);
            return;
        }
        break;
    case PE_FrameLineEdit:
        // PE_PanelLineEdit has already drawn the outline together with the fill; a second frame
        // from the base would lie on top of it.
        return;
    case PE_Frame:
        // A combo box's pop-up is framed like a menu.
        if (widget && widget->inherits("QComboBoxPrivateContainer")) {
            // The detour through this class's own PE_FrameMenu gives the pop-up the same edge as a
            // menu, so a change to the menu's edge reaches both.
            drawPrimitive(PE_FrameMenu, option, painter, widget);
            return;
        }
        // A text box that asks to be a field looks like the line fields beside it.
        if (widget && widget->property(fieldFrameProperty).toBool()) {
            const OvFieldLook look = ovFieldLook(widget->hasFocus(), option->state & State_Enabled, theme);
            fillRounded(*painter, option->rect, look.radius, look.fill);
            strokeRounded(*painter, option->rect, look.radius, look.stroke, look.strokeWidth);
            return;
        }
        break;
    case PE_PanelButtonTool: {
        const bool enabled = option->state & State_Enabled;
        // A checked button (State_On) looks pressed for as long as it stays checked. Disabled
        // rules out both pressed and hovered.
        const bool pressed = enabled && (option->state & (State_Sunken | State_On));
        const bool hovered = enabled && (option->state & State_MouseOver);
        // Auto-raise buttons, as used in tool bars, get the quiet role; the others look like
        // secondary push buttons.
        const bool raised = !(option->state & State_AutoRaise);
        OvButtonState state;
        state.enabled = enabled;
        state.hovered = hovered;
        state.pressed = pressed;
        const OvButtonLook look = ovButtonLook(raised ? OvActionRole::secondary : OvActionRole::quiet, true, state, theme);
        fillRounded(*painter, option->rect, look.radius, look.plate);
        fillRounded(*painter, option->rect, look.radius, look.wash);
        // The keyboard ring takes the place of the normal outline instead of being added outside
        // it, so a focused tool button needs no extra room.
        if (!keyboardFocused(option, widget)) strokeRounded(*painter, option->rect, look.radius, look.stroke, look.strokeWidth);
        else strokeRounded(*painter, option->rect, look.radius, theme.accent(), 2);
        return;
    }
    case PE_FrameButtonTool:
        return;
    case PE_IndicatorCheckBox: {
        // The base style's box edge nearly vanishes on a dark pane; the secondary colour keeps it at
        // least 3:1 against the pane in either appearance.
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const bool mixed = option->state & State_NoChange;
        // The half-pixel inset keeps the 1-pixel outline inside the given rectangle, as for the
        // menu's edge.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = 3;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (on || mixed) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? theme.accent() : withOpacity(theme.accent(), 0.45));
            painter->drawRoundedRect(box, radius, radius);
            // The colour made to read on the accent: white on the light appearance's deep accent, dark ink on
            // the dark appearance's bright one (white there stood out at 1.7:1).
            QPen mark(theme.onAccent(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            // The mark keeps 22 % of the box free on each side. A 13-pixel indicator gives a box
            // of 12, so the inset is 2.64 and the mark's area is 6.72 pixels wide and high.
            const QRectF inner = box.adjusted(box.width() * 0.22, box.height() * 0.22, -box.width() * 0.22, -box.height() * 0.22);
            if (mixed) {
                painter->drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
            } else {
                QPainterPath tick;
                // The tick runs from the middle of the left side to a low point 38 % across and up
                // to the top right corner; in an area 6.72 wide the low point lies about 2.55 from
                // the left.
                tick.moveTo(inner.left(), inner.center().y());
                tick.lineTo(inner.left() + inner.width() * 0.38, inner.bottom());
                tick.lineTo(inner.right(), inner.top());
                painter->drawPath(tick);
            }
        } else {
            painter->setPen(QPen(enabled ? theme.secondary() : withOpacity(theme.secondary(), 0.45), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box, radius, radius);
        }
        if (keyboardFocused(option, widget)) {
            painter->setPen(QPen(theme.accent(), 2));
            painter->setBrush(Qt::NoBrush);
            // The ring's centre line lies 1.5 outside the box, which is 1 pixel outside the
            // option's rectangle, and its 2-pixel pen adds one more. It therefore reaches 2 pixels
            // beyond the indicator and fits in the 3 that checkBoxRingRoom keeps free on the left.
            painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void OvStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const OvTheme theme = OvTheme::current();
    switch (element) {
    case CE_CheckBox:
        // The base style would lay the box out by its own rectangles, without the room for the ring; the
        // box draws its focus, so no focus rectangle goes round the label.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option); button && qobject_cast<const QCheckBox *>(widget)) {
            QStyleOptionButton part(*button);
            // Both rectangles are worked out from the untouched option, not from the copy, whose
            // rectangle is overwritten by the first step. Using the copy the second time would lay
            // the label out inside the indicator.
            part.rect = subElementRect(SE_CheckBoxIndicator, button, widget);
            proxy()->drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
            part.rect = subElementRect(SE_CheckBoxContents, button, widget);
            proxy()->drawControl(CE_CheckBoxLabel, &part, painter, widget);
            return;
        }
        break;
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            const OvMenuLook menu = ovMenuLook(theme);
            // As a QRectF, right() and bottom() are the true edges; QRect's own right() would be
            // one pixel less. The positions below count on that.
            const QRectF row = item->rect;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::TextAntialiasing);
            // A combo box's pop-up fills its rows with the window colour first: the panel goes back.
            painter->fillRect(item->rect, menu.panel);
            if (item->menuItemType == QStyleOptionMenuItem::EmptyArea || item->menuItemType == QStyleOptionMenuItem::Margin) {
                painter->restore();
                return;
            }
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                // A separator with text is a section heading. These reach the style as such
                // because styleHint() answers yes to SH_Menu_SupportsSections.
                if (!item->text.isEmpty()) {
                    // A section header is a row of its own, aligned with the titles.
                    painter->setFont(menuHeaderFont());
                    painter->setPen(menu.header);
                    const QRectF text = row.adjusted(menu.plateInset + menu.checkColumn, 0, -menu.sidePadding, 0);
                    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                      QFontMetrics(menuHeaderFont()).elidedText(withoutMnemonics(item->text), Qt::ElideRight, int(text.width())));
                } else {
                    // Antialiasing is on, so the line has to sit on a pixel's centre to stay
                    // crisp. A row of height 9 from 0 has its centre at 4.5, which becomes 4 and
                    // then 4.5: exactly the fifth pixel row. A height of 10 gives 5 and then 5.5.
                    const qreal y = std::floor(row.center().y()) + 0.5;
                    painter->setPen(QPen(menu.separator, 1));
                    painter->drawLine(QPointF(row.left() + menu.plateInset + 5, y), QPointF(row.right() - menu.plateInset - 5, y));
                }
                painter->restore();
                return;
            }
            const bool enabled = item->state & State_Enabled;
            const bool highlighted = item->state & State_Selected;
            const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
            const OvMenuItemLook look = ovMenuItemLook(enabled, highlighted, checked, theme);
            fillRounded(*painter, row.adjusted(menu.plateInset, 0, -menu.plateInset, 0), menu.plateRadius, look.plate);
            const qreal middle = row.center().y();
            const QRectF checkArea(row.left() + menu.plateInset + 4, middle - 6.5, 13, 13);
            // Check mark and icon share one column, and the check wins: a checked item that also
            // has an icon shows only the mark.
            if (checked) {
                OvSymbol::paint(*painter, QStringLiteral("checkmark"), checkArea, look.check);
            } else if (!item->icon.isNull()) {
                const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
                item->icon.paint(painter, QRectF(row.left() + menu.plateInset + 2, middle - 8, 16, 16).toRect(), Qt::AlignCenter, mode);
            }
            QString title = item->text;
            QString shortcut;
            // Qt hands over title and shortcut in one string with a tab between them:
            // "Open\tCtrl+O" splits into "Open" and "Ctrl+O". Without a tab the whole text is the
            // title. sizeFromContents() splits in the same way.
            if (const qsizetype tab = title.indexOf(QLatin1Char('\t')); tab >= 0) {
                shortcut = title.mid(tab + 1);
                title = title.left(tab);
            }
            // This edge moves left as things are placed from the right: the submenu arrow takes
            // 16, then the shortcut takes its width and the gap. What is left between it and the
            // check column belongs to the title, so the order of these steps matters.
            qreal right = row.right() - menu.sidePadding;
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                OvSymbol::paint(*painter, QStringLiteral("chevron.right"), QRectF(right - 11, middle - 6, 12, 12), look.shortcut);
                right -= 16;
            }
            painter->setFont(OvTheme::bodyFont());
            const QFontMetrics metrics(OvTheme::bodyFont());
            if (!shortcut.isEmpty()) {
                painter->setPen(look.shortcut);
                const int width = metrics.horizontalAdvance(shortcut);
                painter->drawText(QRectF(right - width, row.top(), width + 1, row.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                                  shortcut);
                right -= width + menu.shortcutGap;
            }
            const qreal left = row.left() + menu.plateInset + menu.checkColumn;
            painter->setPen(look.text);
            // The shortcut step removed the whole gap; half of it is given back here, so a long
            // title may run into the gap but still stops short of the shortcut. The lower limit of
            // 0 keeps the rectangle from turning inside out in a very narrow menu.
            painter->drawText(QRectF(left, row.top(), std::max<qreal>(0, right - left + menu.shortcutGap / 2.0), row.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(withoutMnemonics(title), Qt::ElideRight, int(right - left + menu.shortcutGap / 2.0)));
            painter->restore();
            return;
        }
        break;
    case CE_HeaderSection: {
        // Flat: the list's fill, a line below, a short rule between columns.
        painter->save();
        painter->fillRect(option->rect, theme.surface());
        const QColor line = withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7);
        // QRect's bottom() is the last row of pixels inside the rectangle, so this 1-pixel strip
        // stays within the section.
        painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), line);
        // The last section, or the only one, gets no rule, as there is no column after it. In a
        // header 24 pixels high the rule starts 6 below the top and is 12 long.
        if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
            header && header->position != QStyleOptionHeader::End && header->position != QStyleOptionHeader::OnlyOneSection)
            painter->fillRect(QRect(option->rect.right(), option->rect.top() + 6, 1, option->rect.height() - 12), line);
        painter->restore();
        return;
    }
    // A header view is a child of the view it belongs to, so its parent tells whether it heads a
    // list or tree. Other headers get the base style's empty area.
    case CE_HeaderEmptyArea:
        // Beyond the last column the header stays the same flat band.
        if (widget && listLike(widget->parentWidget())) {
            painter->fillRect(option->rect, theme.surface());
            painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1),
                              withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7));
            return;
        }
        break;
    case CE_HeaderLabel:
        // The column titles line up with the rows' text below them.
        if (widget && listLike(widget->parentWidget())) {
            if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
                QStyleOptionHeader shifted(*header);
                // Asked only for its measures; the colours are not used here.
                const OvListRowLook look = ovListRowLook(false, false, true, theme);
                if (header->position == QStyleOptionHeader::Beginning || header->position == QStyleOptionHeader::OnlyOneSection)
                    shifted.rect.adjust(look.sideInset + look.textPadding - fusionItemMargin, 0, 0, 0);
                // Only the first title is moved, just as subElementRect() indents the leading side
                // only in a row's first cell; the later columns start at their cell's edge in
                // both. The base style adds its own 3 pixels, which is why fusionItemMargin was
                // taken off.
                QProxyStyle::drawControl(element, &shifted, painter, widget);
                return;
            }
        }
        break;
    case CE_MenuEmptyArea:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
        painter->fillRect(option->rect, ovMenuLook(theme).panel);
        return;
    case CE_ItemViewItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); item && listLike(widget)) {
            QStyleOptionViewItem shown(*item);
            const OvListRowLook look = ovListRowLook(item->state & State_Selected, widget->hasFocus(), item->state & State_Enabled, theme);
            // The base style picks the palette group from the item's state and then Text or
            // HighlightedText from the selection. Setting both roles in all three groups makes the
            // result the look's colour whichever way it chooses.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                shown.palette.setColor(group, QPalette::Text, look.text);
                shown.palette.setColor(group, QPalette::HighlightedText, look.text);
            }
            // Keeps the base from drawing a focus frame around a single cell. State_Selected
            // stays, because the base asks for PE_PanelItemViewItem with this option and the
            // selection plate depends on it.
            shown.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        break;
    case CE_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const bool enabled = option->state & State_Enabled;
            OvButtonState state;
            state.enabled = enabled;
            state.hovered = option->state & State_MouseOver;
            state.pressed = enabled && (option->state & (State_Sunken | State_On));
            state.focused = keyboardFocused(option, widget);
            state.reduceMotion = Appearance::current().reduceMotion();
            OvActionRole role = OvActionRole::secondary;
            if (button->features & QStyleOptionButton::Flat) role = OvActionRole::quiet;
            // Tested after Flat, so a button that is both flat and the default is shown as the
            // primary action.
            if (button->features & QStyleOptionButton::DefaultButton) role = OvActionRole::primary;
            const OvButtonLook look = ovButtonLook(role, false, state, theme);
            const QRectF bounds = option->rect;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // Multiplied rather than set, so that an opacity already on the painter continues to
            // apply.
            painter->setOpacity(painter->opacity() * look.opacity);
            if (look.scale != 1) {
                // Moving the centre to the origin, scaling and moving back makes the button shrink
                // or grow about its middle; scaling alone would pull it towards the painter's
                // origin.
                painter->translate(bounds.center());
                painter->scale(look.scale, look.scale);
                painter->translate(-bounds.center());
            }
            fillRounded(*painter, bounds, look.radius, look.plate);
            fillRounded(*painter, bounds, look.radius, look.wash);
            strokeRounded(*painter, bounds, look.radius, look.stroke, look.strokeWidth);
            const QFontMetrics metrics(OvTheme::labelFont());
            const QString text = withoutMnemonics(button->text);
            const int iconSide = button->icon.isNull() ? 0 : std::min(button->iconSize.width(), 16);
            const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
            const int menuWidth = (button->features & QStyleOptionButton::HasMenu) ? 14 : 0;
            // Icon, text and menu arrow are centred as one group. With a 16-pixel icon, 50 pixels
            // of text and a menu this is 16 + 6 + 50 + 14 = 86, so in a button 120 wide the icon
            // starts 17 from the left. The 6 between icon and text is left out when either is
            // missing, and sizeFromContents() adds up the same parts.
            const int content = iconSide + (iconSide && textWidth ? 6 : 0) + textWidth + menuWidth;
            qreal x = bounds.center().x() - content / 2.0;
            if (iconSide) {
                button->icon.paint(painter, QRectF(x, bounds.center().y() - iconSide / 2.0, iconSide, iconSide).toRect(), Qt::AlignCenter,
                                   enabled ? QIcon::Normal : QIcon::Disabled);
                x += iconSide + (textWidth ? 6 : 0);
            }
            painter->setFont(OvTheme::labelFont());
            painter->setPen(look.foreground);
            painter->drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            if (menuWidth)
                OvSymbol::paint(*painter, QStringLiteral("chevron.down"), QRectF(x + textWidth + 4, bounds.center().y() - 5, 10, 10),
                                look.foreground);
            painter->restore();
            return;
        }
        break;
    case CE_ComboBoxLabel:
        // An editable combo box shows its text in a line edit of its own, so it is left to the
        // base style here as in the painting, sizing and layout of the whole control.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option); combo && !combo->editable) {
            const QRect field = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            const OvValueFieldLook look = ovValueFieldLook(false, option->state & State_Enabled, false, false, theme);
            painter->save();
            int x = field.left();
            if (!combo->currentIcon.isNull()) {
                const int side = std::min(combo->iconSize.height(), 16);
                combo->currentIcon.paint(painter, QRect(x, field.center().y() - side / 2, side, side));
                x += side + 6;
            }
            painter->setFont(OvTheme::bodyFont());
            painter->setPen(look.value);
            const QFontMetrics metrics(OvTheme::bodyFont());
            // QRect's right() is the last pixel inside, hence the + 1. A field from 8 to 107 gives
            // 100 pixels of text without an icon and 78 after a 16-pixel icon and its gap of 6.
            const QRect text(x, field.top(), std::max(0, field.right() - x + 1), field.height());
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(combo->currentText, Qt::ElideRight, text.width()));
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void OvStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    if (control == CC_ToolButton) {
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option); tool && titledPullDown(*tool)) {
            // The button is painted in two passes. This copy has no text, icon or menu flag, so
            // the base style draws just the panel, without its small corner arrow; the title
            // follows from a second copy and the chevron is drawn by hand.
            QStyleOptionToolButton panel(*tool);
            panel.features &= ~QStyleOptionToolButton::HasMenu;
            panel.text.clear();
            panel.icon = QIcon();
            QProxyStyle::drawComplexControl(control, &panel, painter, widget);

            QStyleOptionToolButton label(*tool);
            label.features &= ~QStyleOptionToolButton::HasMenu;
            const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, tool, widget);
            const QRect button = proxy()->subControlRect(control, tool, SC_ToolButton, widget);
            // The title (with its icon) and the chevron as one group, centred in the button.
            const QFontMetrics titleMetrics(tool->font);
            const bool iconShown = !tool->icon.isNull() && tool->toolButtonStyle != Qt::ToolButtonTextOnly;
            const int titleWidth = titleMetrics.horizontalAdvance(withoutMnemonics(tool->text)) + (iconShown ? tool->iconSize.width() + 4 : 0);
            const QRect inside = button.adjusted(frame, frame, -frame, -frame);
            // If the button is too narrow, the group shrinks to fit and the title gives way while
            // the chevron keeps its 12 pixels. With a title of 60 in 100 pixels the group is 72,
            // the label starts 14 in, and the chevron follows 4 pixels after it.
            const int group = std::min(titleWidth + menuChevronGap + menuChevronWidth, inside.width());
            label.rect = QRect(inside.left() + (inside.width() - group) / 2, inside.top(), group - menuChevronGap - menuChevronWidth, inside.height());
            if ((tool->state & (State_Sunken | State_On)) && (tool->state & State_Enabled)) {
                // A pressed button shifts its label by the base style's offsets. The chevron's
                // position is computed from this rectangle afterwards, so it moves along.
                label.rect.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, tool, widget),
                                     proxy()->pixelMetric(PM_ButtonShiftVertical, tool, widget));
            }
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

            // The title is one line centred in the label's height, so its baseline follows from the font.
            const QFontMetricsF metrics(tool->font);
            // With a label 20 high and a font of height 16 and ascent 12, there are 2 pixels above
            // the line and the baseline lies 14 below the label's top.
            const qreal baseline = label.rect.top() + (label.rect.height() - metrics.height()) / 2.0 + metrics.ascent();
            // The chevron's depth grows with the lower-case letters but stays between 3 and 5: an
            // x-height of 7 gives 4.2, and one of 10 is held at 5.
            const qreal depth = std::clamp(metrics.xHeight() * 0.6, 3.0, 5.0);
            const qreal pen = 1.5;
            // Half the pen's width is kept free at both ends because the round caps stick out by
            // that much. The points lie 6.5 apart, and with 0.75 of cap on each side the chevron
            // fills its 8 pixels exactly. The + 1 turns QRect's last pixel into the real edge.
            const qreal left = label.rect.right() + 1 + menuChevronGap + pen / 2;
            const qreal right = left + menuChevronWidth - pen;
            // Raised by half the pen, so the stroke's lower edge and not its centre line rests on
            // the baseline.
            const qreal bottom = baseline - pen / 2;
            QColor ink = tool->palette.color(QPalette::ButtonText);
            if (!(tool->state & State_Enabled)) ink = withOpacity(ink, 0.45);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            const QPointF points[] = {{left, bottom - depth}, {(left + right) / 2, bottom}, {right, bottom - depth}};
            painter->drawPolyline(points, 3);
            painter->restore();
            return;
        }
    }
    if (control == CC_ComboBox) {
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option); combo && !combo->editable) {
            const OvTheme theme = OvTheme::current();
            const bool enabled = option->state & State_Enabled;
            // Only the frame and the arrow are drawn here; the chosen text is painted separately
            // as CE_ComboBoxLabel.
            const OvValueFieldLook look = ovValueFieldLook(false, enabled, option->state & State_MouseOver, keyboardFocused(option, widget), theme);
            painter->save();
            fillRounded(*painter, option->rect, 8, look.fill);
            strokeRounded(*painter, option->rect, 8, look.stroke, look.strokeWidth);
            const QRect arrow = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            // The arrow's rectangle has the control's full height; trimming it leaves a square for
            // the symbol. At a height of 32, 16 - 6 = 10 comes off at top and bottom and 12 by 12
            // remains.
            OvSymbol::paint(*painter, QStringLiteral("chevron.up.chevron.down"), QRectF(arrow).adjusted(0, arrow.height() / 2.0 - 6, 0, -(arrow.height() / 2.0 - 6)),
                            theme.secondary());
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Every size given here has to match the drawing and the rectangles elsewhere in the class, since
// the widgets lay themselves out by it before anything is painted.
QSize OvStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    switch (type) {
    case CT_CheckBox:
        // Makes up for the 3 pixels by which subElementRect() moves box and label to the right;
        // without them the label's end would be cut off.
        if (qobject_cast<const QCheckBox *>(widget)) return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(checkBoxRingRoom, 0);
        break;
    case CT_ToolButton:
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option); tool && titledPullDown(*tool)) {
            const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
            return QSize(base.width() + menuChevronGap + menuChevronWidth, base.height());
        }
        break;
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            const OvMenuLook menu = ovMenuLook(OvTheme::current());
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                if (item->text.isEmpty()) return QSize(std::max(size.width(), 2 * menu.plateInset), menu.separatorHeight);
                const int text = QFontMetrics(menuHeaderFont()).horizontalAdvance(withoutMnemonics(item->text));
                return QSize(menu.plateInset + menu.checkColumn + text + menu.sidePadding + menu.plateInset, menu.headerHeight);
            }
            QString title = item->text;
            QString shortcut;
            if (const qsizetype tab = title.indexOf(QLatin1Char('\t')); tab >= 0) {
                shortcut = title.mid(tab + 1);
                title = title.left(tab);
            }
            const QFontMetrics metrics(OvTheme::bodyFont());
            int width = menu.plateInset + menu.checkColumn + metrics.horizontalAdvance(withoutMnemonics(title)) + menu.sidePadding + menu.plateInset;
            // QMenu reserves the width of its widest shortcut for the items, so a row without a
            // shortcut, or with a short one, still leaves the same column free and titles do not
            // run into it.
            const int shortcutWidth = std::max(item->reservedShortcutWidth, shortcut.isEmpty() ? 0 : metrics.horizontalAdvance(shortcut));
            if (shortcutWidth > 0) width += menu.shortcutGap + shortcutWidth;
            // The same 16 that drawControl() takes from the right edge for the submenu arrow.
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu) width += 16;
            return QSize(std::max(width, 120), std::max(menu.itemHeight, metrics.height() + 6));
        }
        break;
    case CT_ItemViewItem:
        if (listLike(widget)) {
            const OvListRowLook look = ovListRowLook(false, false, true, OvTheme::current());
            const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
            // Both ends of the row are counted for each cell, also for a cell in the middle, which
            // needs them on neither side; such a column comes out slightly wider than its text.
            const int sides = 2 * (look.sideInset + look.textPadding - fusionItemMargin);
            return QSize(base.width() + sides, std::max(look.minimumHeight, base.height() + 2 * look.verticalInset + 8));
        }
        break;
    case CT_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            const QFontMetrics metrics(OvTheme::labelFont());
            const QString text = withoutMnemonics(button->text);
            int width = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
            if (!button->icon.isNull()) width += std::min(button->iconSize.width(), 16) + (text.isEmpty() ? 0 : 6);
            if (button->features & QStyleOptionButton::HasMenu) width += 14;
            // 24 is 12 of padding on either side. A label 18 wide would make 42 and is raised to
            // 72, while a button with just a 16-pixel icon gets 40, above its own minimum of 32.
            return QSize(std::max(width + 24, text.isEmpty() ? 32 : 72), std::max(32, metrics.height() + 8));
        }
        break;
    case CT_ComboBox:
        // Content of 100 by 20 becomes 134 by 32: 8 of padding, the text, 6 of gap, 12 of arrow
        // and 8 of padding, with the height of 28 raised to the minimum. subControlRect() cuts the
        // width up again by the same numbers.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option); combo && !combo->editable)
            return QSize(size.width() + 8 + 6 + 12 + 8, std::max(32, size.height() + 8));
        break;
    case CT_LineEdit:
        // The 16 are the 8 pixels at each side that subElementRect() takes off for the text.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0)
            return QSize(size.width() + 16, std::max(32, size.height() + 8));
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect OvStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl, const QWidget *widget) const
{
    if (control == CC_ComboBox) {
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option); combo && !combo->editable) {
            const QRect bounds = option->rect;
            switch (subControl) {
            case SC_ComboBoxFrame:
            case SC_ComboBoxListBoxPopup:
                // Using the box's own rectangle for the pop-up lines the list up with the control.
                return bounds;
            case SC_ComboBoxArrow:
                // In a box from 0 to 133, the arrow starts at 133 - 8 - 12 + 1 = 114 and ends at
                // 125, which leaves 8 pixels free on the right.
                return QRect(bounds.right() - 8 - 12 + 1, bounds.top(), 12, bounds.height());
            case SC_ComboBoxEditField:
                // The same box gives a text field from 8 to 107, the 100 pixels that
                // sizeFromContents() was asked to hold.
                return bounds.adjusted(8, 0, -(8 + 12 + 6), 0);
            default:
                break;
            }
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect OvStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_ItemViewItemText:
    case SE_ItemViewItemDecoration:
    case SE_ItemViewItemCheckIndicator:
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); item && listLike(widget)) {
            const OvListRowLook look = ovListRowLook(false, false, true, OvTheme::current());
            // Only the row's outer sides are indented, to keep text clear of the plate's rounded
            // ends; an open side has no end there. With a side inset of 6 and a padding of 8 the
            // lead would be 11, and the base style's own 3 bring the content to 14.
            const int lead = opensLeft(*item) ? 0 : look.sideInset + look.textPadding - fusionItemMargin;
            const int trail = opensRight(*item) ? 0 : look.sideInset + look.textPadding - fusionItemMargin;
            QStyleOptionViewItem inner(*item);
            inner.rect = item->rect.adjusted(lead, 0, -trail, 0);
            // The base style lays out text, icon and check mark inside the narrowed copy, so all
            // three move together and keep their distances.
            return QProxyStyle::subElementRect(element, &inner, widget);
        }
        break;
    case SE_LineEditContents:
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0)
            return option->rect.adjusted(8, 1, -8, -1);
        break;
    case SE_CheckBoxIndicator:
    case SE_CheckBoxContents:
    case SE_CheckBoxFocusRect:
    case SE_CheckBoxClickRect:
        // Room at the leading side for the ring the keyboard's focus draws around the box.
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option); button && qobject_cast<const QCheckBox *>(widget)) {
            QStyleOptionButton inner(*button);
            // Moving only the left edge shifts box, label and click area as one, so the place that
            // reacts to the mouse is the place that is drawn.
            inner.rect = button->rect.adjusted(checkBoxRingRoom, 0, 0, 0);
            return QProxyStyle::subElementRect(element, &inner, widget);
        }
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

int OvStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // One pixel for the edge that PE_FrameMenu draws.
    case PM_MenuPanelWidth: return 1;
    case PM_MenuHMargin: return 0;
    // The panel's 1-pixel edge comes on top of this margin, so taking it off makes the distance
    // from the menu's outer edge to its first row equal to verticalPadding.
    case PM_MenuVMargin: return ovMenuLook(OvTheme::current()).verticalPadding - 1;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int OvStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    switch (hint) {
    // Answers no for an editable box, which then opens a plain list instead of a menu-like one.
    case SH_ComboBox_Popup:
        // A choice opens as a menu with the chosen row checked and placed over the box.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) return !combo->editable;
        return 1;
    case SH_Menu_SupportsSections: return 1;
    case SH_Menu_AllowActiveAndDisabled: return 0;
    case SH_Menu_MouseTracking:
    case SH_ComboBox_ListMouseTracking: return 1;
    case SH_ItemView_ShowDecorationSelected: return 0;
    // A styled panel makes the pop-up's frame come through PE_Frame, where drawPrimitive() gives
    // it the menu's edge.
    case SH_ComboBox_PopupFrameStyle: return QFrame::StyledPanel | QFrame::Plain;
    case SH_DialogButtonBox_ButtonsHaveIcons: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon OvStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // The file dialog's tool buttons and the folders it lists, as the design's symbols.
    QString symbol;
    switch (icon) {
    case SP_ArrowBack:
    case SP_ArrowLeft: symbol = QStringLiteral("arrow.left"); break;
    case SP_ArrowForward:
    case SP_ArrowRight: symbol = QStringLiteral("arrow.right"); break;
    case SP_FileDialogToParent:
    case SP_ArrowUp: symbol = QStringLiteral("chevron.up"); break;
    case SP_FileDialogNewFolder: symbol = QStringLiteral("plus"); break;
    case SP_FileDialogListView: symbol = QStringLiteral("text.alignleft"); break;
    case SP_FileDialogDetailedView: symbol = QStringLiteral("checklist"); break;
    case SP_DirIcon:
    case SP_DirClosedIcon:
    case SP_DirOpenIcon: symbol = QStringLiteral("folder"); break;
    case SP_ComputerIcon: symbol = QStringLiteral("laptopcomputer"); break;
    default: return QProxyStyle::standardIcon(icon, option, widget);
    }
    const OvTheme theme = OvTheme::current();
    // Without a widget the application's ratio stands in, so the symbols are still drawn finely
    // enough for a high-density screen.
    const qreal ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
    QIcon drawn;
    // The icon holds two sizes for Qt to choose from. The disabled form is supplied as well,
    // because Qt would otherwise derive a greyed one by itself. The theme's colours are fixed in
    // the pixmaps at this moment; an icon in new colours takes a new call.
    for (const int side : {16, 24}) {
        drawn.addPixmap(QPixmap::fromImage(OvSymbol::image(symbol, side, theme.text(), ratio)), QIcon::Normal);
        drawn.addPixmap(QPixmap::fromImage(OvSymbol::image(symbol, side, withOpacity(theme.secondary(), 0.6), ratio)), QIcon::Disabled);
    }
    return drawn;
}

void applyDesignStyle(QApplication &application)
{
    // The application takes ownership of the style. The palette is set after it, so the design's
    // colours and not the style's standard ones are in force.
    QApplication::setStyle(new OvStyle);
    QApplication::setFont(OvTheme::bodyFont());
    QApplication::setPalette(ovPalette(OvTheme::current()));
    // A new palette makes the widgets repaint, and the style then reads the changed theme. The
    // connection is tied to the appearance that is current at this call, and having the
    // application as its context ends it when the application goes.
    QObject::connect(&Appearance::current(), &Appearance::changed, &application,
                     [] { QApplication::setPalette(ovPalette(OvTheme::current())); });
}

} // namespace orvane
