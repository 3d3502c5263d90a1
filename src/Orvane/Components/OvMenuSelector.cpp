/*
 * Makes a button out of a face widget, with a ring drawn by an overlay child above it. Face and
 * overlay let the mouse through, so hover and clicks arrive at the button itself. Hover drives a
 * motion whose fraction ring() blends into a colour, while focus changes go to the keyboard focus
 * state; either way the overlay is repainted and asks ring() again. A click pops up a menu built
 * from the options held at that moment.
 */
#include "Orvane/Components/OvMenuSelector.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace orvane {

namespace {

// The ring lies over the face, so it is a child of its own above it.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(OvMenuSelector *selector) : QWidget(selector), m_selector(selector)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Asked for at each paint, so the overlay keeps no state that could differ from the
        // selector's.
        const OvRing ring = m_selector->ring();
        QPainter painter(this);
        strokeRounded(painter, rect(), 12, ring.color, ring.width);
    }

private:
    OvMenuSelector *m_selector;
};

} // namespace

// Focus is tested first and so wins over hover. The resting ring has the same width as the hovered
// one, which leaves only the colour to change between them.
OvRing ovMenuSelectorRing(bool hovered, bool focused, const OvTheme &theme)
{
    if (focused) return {theme.accent(), 2};
    if (hovered) return {withOpacity(theme.accent(), 0.45), 1};
    return {QColor(Qt::transparent), 1};
}

OvMenuSelector::OvMenuSelector(const QString &label, const QString &value, const QList<OvMenuOption> &options,
                               QWidget *face, QWidget *parent)
    : QAbstractButton(parent), m_value(value), m_options(options), m_face(face), m_overlay(new RingOverlay(this)),
      m_hover(new OvMotion([this] { m_overlay->update(); }, this))
{
    installOvAccessibility();
    setAccessibleName(label);
    setPlainToolTip(this, QStringLiteral("Choose ") + label.toLower());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_face) {
        // Reparenting hides a widget, so the face has to be shown again explicitly.
        m_face->setParent(this);
        m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_face->show();
    }
    // The overlay was created in the initialiser list, before the face became a child, so without
    // this the face would cover the ring.
    m_overlay->raise();
    connect(this, &QAbstractButton::clicked, this, [this] { presentMenu(m_options, this, false); });
    followAppearance(this, [this] { m_overlay->update(); });
}

// Changes the stored value that value() and the accessibility source report; the face is not
// touched.
void OvMenuSelector::setValue(const QString &value)
{
    m_value = value;
}

OvRing OvMenuSelector::ring() const
{
    const OvTheme theme = OvTheme::current();
    const OvRing focused = ovMenuSelectorRing(false, true, theme);
    // Focus alone is not enough: the focus state must also be active. This ring appears at once,
    // without passing through the hover blend.
    if (hasFocus() && m_keyboardFocus.active) return focused;
    const OvRing rest = ovMenuSelectorRing(false, false, theme);
    const OvRing hovered = ovMenuSelectorRing(true, false, theme);
    return {blend(rest.color, hovered.color, m_hover->fraction()), hovered.width};
}

// A face of a fixed size has no size hint of its own: its minimum says how big it is.
QSize OvMenuSelector::sizeHint() const
{
    // The larger of hint and minimum is taken for each dimension: a plain face without a layout
    // hints -1 × -1, so a minimum of 200 × 44 gives 200 × 44.
    return m_face ? m_face->sizeHint().expandedTo(m_face->minimumSize()) : QSize(120, 44);
}

QSize OvMenuSelector::minimumSizeHint() const
{
    return m_face ? m_face->minimumSizeHint().expandedTo(m_face->minimumSize()) : QSize(40, 32);
}

// QAbstractButton leaves this method pure virtual, so the override is needed even though it draws
// nothing.
void OvMenuSelector::paintEvent(QPaintEvent *)
{
    // No fill of its own: the face carries the look; the ring is drawn above the face.
}

void OvMenuSelector::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // No layout manages the two children, so both are stretched over the button here.
    if (m_face) m_face->setGeometry(rect());
    m_overlay->setGeometry(rect());
}

void OvMenuSelector::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    // The reduced motion setting is read at each hover change, so a new setting applies from the
    // next one.
    m_hover->set(true, !Appearance::current().reduceMotion());
    QAbstractButton::enterEvent(event);
}

void OvMenuSelector::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->set(false, !Appearance::current().reduceMotion());
    QAbstractButton::leaveEvent(event);
}

void OvMenuSelector::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    // The ring is drawn by the overlay, so the overlay needs its own repaint; the state was
    // updated first, before ring() reads it.
    m_overlay->update();
}

void OvMenuSelector::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    m_overlay->update();
}

} // namespace orvane
