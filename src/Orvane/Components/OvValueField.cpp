/*
 * Shows a value as a button that can shrink, cutting the text to the room it has, and runs an
 * action or opens a menu when clicked. Widths are measured once per value and then shared by the
 * size hints, the cut test, the tooltip and painting. The cut text is made lazily and cached for
 * one width. Colours come from a pure function of the state, evaluated with and without hover and
 * blended by the running hover motion.
 */
#include "Orvane/Components/OvValueField.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr int fieldSpacing = 6;
constexpr int inset = 8;
constexpr int fieldSymbolPixelSize = 9;

const QChar ellipsis(0x2026);

// The text's real width in the font, rounded up: what the painter needs to draw it whole.
int wholeWidth(const QFont &font, const QString &text) { return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))); }

} // namespace

// Focus outranks hover, and a disabled field shows no hover. A quiet field at rest has neither
// fill nor stroke; hovered while enabled and unfocused, it gets the raised fill and a 1 pixel
// accent stroke at 0.55. A field that is not quiet keeps its canvas fill, and hover changes only
// its stroke.
OvValueFieldLook ovValueFieldLook(bool quiet, bool enabled, bool hovered, bool focused, const OvTheme &theme)
{
    const bool hoverShown = hovered && enabled;
    OvValueFieldLook look;
    look.fill = quiet ? (hoverShown ? theme.raised() : QColor(Qt::transparent)) : theme.canvas();
    if (focused) {
        look.stroke = theme.accent();
        look.strokeWidth = 2;
    } else if (!quiet || hoverShown) {
        look.stroke = hoverShown ? withOpacity(theme.accent(), 0.55)
                                 : withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7);
        look.strokeWidth = 1;
    } else {
        look.stroke = QColor(Qt::transparent);
        look.strokeWidth = 0;
    }
    look.value = enabled ? theme.text() : theme.secondary();
    return look;
}

OvValueField::OvValueField(const QString &label, const QString &value, const std::optional<QString> &prefix, bool quiet,
                           const QList<OvMenuOption> &options, const QString &symbol, std::function<void()> action,
                           QWidget *parent)
    : QAbstractButton(parent), m_value(value), m_prefix(prefix), m_quiet(quiet), m_options(options),
      m_action(std::move(action)), m_hover(new OvMotion([this] { update(); }, this))
{
    installOvAccessibility();
    setAccessibleName(label);
    setProperty(OvSymbol::property, symbol);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Needs m_value and m_prefix, which the initialiser list has already set; until it runs, the
    // size hints would be 0 wide.
    measure();
    connect(this, &QAbstractButton::clicked, this, &OvValueField::activate);
    followAppearance(this);
}

void OvValueField::setValue(const QString &value)
{
    m_value = value;
    // Must come first: the layout reads the new widths through the size hints, and
    // refreshToolTip() tests the cut against them.
    measure();
    updateGeometry();
    refreshToolTip();
    update();
}

void OvValueField::setHelp(const QString &help)
{
    m_help = help;
    refreshToolTip();
}

void OvValueField::refreshToolTip()
{
    // Cut or whole follows from the widths alone; the cut text is made when painted.
    const QString tip = isCut() ? m_value : m_help;
    // Runs on every resize, so an unchanged tooltip is left alone.
    if (toolTip() != tip) setPlainToolTip(this, tip);
}

void OvValueField::activate()
{
    // An action replaces the menu altogether; the options are used only when none was given.
    if (m_action) {
        m_action();
        return;
    }
    presentMenu(m_options, this, true);
}

OvValueFieldLook OvValueField::currentLook() const
{
    const OvTheme theme = OvTheme::current();
    const bool focused = hasFocus() && m_keyboardFocus.active;
    const OvValueFieldLook rest = ovValueFieldLook(m_quiet, isEnabled(), false, focused, theme);
    const OvValueFieldLook hovered = ovValueFieldLook(m_quiet, isEnabled(), true, focused, theme);
    const double h = m_hover->fraction();
    OvValueFieldLook look = rest;
    look.fill = blend(rest.fill, hovered.fill, h);
    look.stroke = blend(rest.stroke, hovered.stroke, h);
    // The width is not blended: a quiet field's stroke is 1 pixel wide as soon as the motion
    // leaves 0, and only its colour fades in. At a fraction of 0.25 that is the accent at 0.55 *
    // 0.25, about 0.14.
    look.strokeWidth = std::max(rest.strokeWidth, h > 0 ? hovered.strokeWidth : 0);
    return look;
}

void OvValueField::measure()
{
    qreal chrome = 2 * inset + fieldSpacing + OvSymbol::sideFor(fieldSymbolPixelSize);
    if (m_prefix) chrome += QFontMetricsF(OvTheme::captionFont()).horizontalAdvance(*m_prefix) + fieldSpacing;
    m_chromeWidth = int(std::ceil(chrome));
    m_valueWidth = wholeWidth(OvTheme::monoMediumFont(), m_value);
    // A value of 7 characters or fewer must fit whole. A longer one needs its first 6 characters
    // and the ellipsis, or its whole width if that is smaller, as when the characters left out are
    // narrower than the ellipsis.
    m_leastWidth = m_value.size() <= wholeLength
                       ? m_valueWidth
                       : std::min(m_valueWidth, wholeWidth(OvTheme::monoMediumFont(), m_value.left(wholeLength - 1) + ellipsis));
    // Drops the cached cut, which belongs to the old value. Room is never negative, so -1 matches
    // no width.
    m_cutFor = -1;
}

// At exactly this width the value is whole: with 60 for the surroundings and 100 for the value,
// isCut() is false at 160 and true at 159.
QSize OvValueField::sizeHint() const
{
    const int height = std::max(32, QFontMetrics(OvTheme::monoMediumFont()).height());
    return QSize(m_chromeWidth + m_valueWidth, height);
}

QSize OvValueField::minimumSizeHint() const { return QSize(m_chromeWidth + m_leastWidth, sizeHint().height()); }

QString OvValueField::shownValue() const
{
    if (!isCut()) return m_value;
    const int room = std::max(0, width() - m_chromeWidth);
    if (m_cutFor == room) return m_cut;
    // The longest leading part that fits with the ellipsis; at the very least the ellipsis, never nothing.
    const QFont &font = OvTheme::monoMediumFont();
    // Binary search: `fits` characters are taken to fit and `over` characters are too many. With
    // 10 characters and room for 6, the middles tried are 5 (fits), 7 (too wide) and 6 (fits), and
    // the search ends at 6.
    qsizetype fits = 0, over = m_value.size();
    while (over - fits > 1) {
        const qsizetype middle = (fits + over) / 2;
        if (wholeWidth(font, m_value.left(middle) + ellipsis) <= room) fits = middle;
        else over = middle;
    }
    // A character outside the basic plane takes two QChars; cutting between them would leave half
    // a pair, so the first half goes too.
    if (fits > 0 && m_value.at(fits - 1).isHighSurrogate()) --fits;
    m_cutFor = room;
    m_cut = m_value.left(fits) + ellipsis;
    return m_cut;
}

void OvValueField::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    const OvValueFieldLook look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 8, look.fill);
    qreal x = inset;
    if (m_prefix) {
        painter.setFont(OvTheme::captionFont());
        painter.setPen(theme.secondary());
        const qreal prefixWidth = QFontMetricsF(OvTheme::captionFont()).horizontalAdvance(*m_prefix);
        painter.drawText(QRectF(x, 0, prefixWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         *m_prefix);
        x += prefixWidth + fieldSpacing;
    }
    painter.setFont(OvTheme::monoMediumFont());
    painter.setPen(look.value);
    const int side = OvSymbol::sideFor(fieldSymbolPixelSize);
    // Narrower than its text (a layout shrank it): the value keeps its leading part, the symbol stays.
    const QString shown = shownValue();
    // The symbol follows the text as drawn, so a cut value is measured again; a whole one uses the
    // stored width.
    const int valueWidth = isCut() ? wholeWidth(OvTheme::monoMediumFont(), shown) : m_valueWidth;
    painter.drawText(QRectF(x, 0, valueWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
    x += valueWidth + fieldSpacing;
    OvSymbol::paint(painter, property(OvSymbol::property).toString(), QRectF(x, (height() - side) / 2.0, side, side),
                    theme.secondary());
    strokeRounded(painter, rect(), 8, look.stroke, look.strokeWidth);
}

// Clicks in the cut-off corners miss the button. The radius must match the 8 used in paintEvent(),
// and the half pixel tests the pixel's centre instead of its top left corner.
bool OvValueField::hitButton(const QPoint &pos) const
{
    return roundedPath(rect(), 8).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void OvValueField::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    // The reduced motion setting is read at each crossing, so a change of it applies from the next
    // enter or leave.
    m_hover->set(true, !Appearance::current().reduceMotion());
    QAbstractButton::enterEvent(event);
}

void OvValueField::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->set(false, !Appearance::current().reduceMotion());
    QAbstractButton::leaveEvent(event);
}

void OvValueField::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void OvValueField::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

void OvValueField::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Whether the value is cut depends on the width, so the tooltip may have to switch between
    // value and help. The cached cut needs no reset, being keyed by its room.
    refreshToolTip();
}

void OvValueField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

} // namespace orvane
