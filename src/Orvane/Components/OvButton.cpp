/*
 * Draws a push button whose whole appearance comes from one function of role, size, state and
 * theme. ovButtonLook gives the look of a settled state; currentLook evaluates it at rest, hovered
 * and pressed and blends the three by the progress of two motions, and paintEvent draws the
 * result. Enter, leave and press events only set a motion's target, and the motions request the
 * repaints. Sizes come from the same look function, so layout and painting agree on font and
 * padding.
 */
#include "Orvane/Components/OvButton.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QFontMetrics>

namespace orvane {

namespace {

const QColor clear(Qt::transparent);
// Applied between symbol and title, so it counts towards the width only when both are present.
constexpr int symbolSpacing = 6;

} // namespace

// Depends on nothing but its arguments, which lets currentLook and sizeFor ask about states the
// button is not in. Font, padding and minimum height must stay independent of the state, because
// sizeFor measures with the default one.
OvButtonLook ovButtonLook(OvActionRole role, bool compact, const OvButtonState &state, const OvTheme &theme)
{
    const bool hoverShown = state.hovered && state.enabled;
    const bool pressShown = state.pressed && state.enabled;
    const bool bordered = role == OvActionRole::secondary || role == OvActionRole::destructive;
    OvButtonLook look;
    look.font = role == OvActionRole::primary ? OvTheme::buttonFont() : OvTheme::labelFont();
    if (!state.enabled) {
        // Faded on the plates a press deepens, so a disabled button never reads as a pressed one; a
        // disabled primary button already loses its accent plate.
        const bool faded = role != OvActionRole::primary && !theme.increasedContrast;
        look.foreground = withOpacity(theme.secondary(), faded ? 0.8 : 1.0);
    } else {
        switch (role) {
        case OvActionRole::primary: look.foreground = theme.onAccent(); break;
        case OvActionRole::destructive: look.foreground = theme.fault(); break;
        case OvActionRole::secondary:
        case OvActionRole::quiet: look.foreground = theme.text(); break;
        }
    }
    look.sidePadding = compact ? 8 : 12;
    look.minimumHeight = role == OvActionRole::primary ? 44 : 32;

    switch (role) {
    case OvActionRole::primary: look.plate = state.enabled ? theme.accent() : theme.raised(); break;
    case OvActionRole::secondary:
    case OvActionRole::destructive: look.plate = state.enabled ? theme.raised() : withOpacity(theme.raised(), 0.5); break;
    case OvActionRole::quiet: look.plate = hoverShown || pressShown ? theme.raised() : clear; break;
    }
    // A press deepens the plate; hovering washes it faintly.
    if (pressShown)
        look.wash = withOpacity(theme.text(), 0.1);
    else
        look.wash = withOpacity(theme.text(), hoverShown && role != OvActionRole::quiet ? 0.035 : 0);

    // The focus ring takes the place of the role's own border, so a focused button shows no hover
    // or press change in its stroke. It also gives roles without a border, primary and quiet, a
    // stroke.
    if (state.focused) {
        look.stroke = theme.accent();
        look.strokeWidth = 2;
        if (role == OvActionRole::primary && state.enabled) look.innerRing = theme.onAccent();
    } else if (bordered) {
        if (!state.enabled)
            look.stroke = withOpacity(theme.border(), theme.increasedContrast ? 0.6 : 0.35);
        else if (hoverShown || pressShown)
            look.stroke = withOpacity(theme.accent(), 0.55);
        else
            look.stroke = withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7);
        look.strokeWidth = 1;
    } else {
        look.stroke = clear;
        look.strokeWidth = 0;
    }
    look.opacity = state.pressed ? 0.78 : 1;
    look.scale = state.pressed && !state.reduceMotion ? 0.985 : 1;
    return look;
}

// Both motions are children of the button and call update() on it, so each step of an animation
// leads to a new paintEvent.
OvButton::OvButton(const QString &title, OvActionRole role, bool compact, QWidget *parent)
    : QAbstractButton(parent), m_role(role), m_compact(compact),
      m_hover(new OvMotion([this] { update(); }, this)), m_press(new OvMotion([this] { update(); }, this))
{
    installOvAccessibility();
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, this, &OvButton::pressedChanged);
    connect(this, &QAbstractButton::released, this, &OvButton::pressedChanged);
    followAppearance(this);
}

void OvButton::setRole(OvActionRole role)
{
    // An unchanged role returns early and costs no new layout. A real change needs
    // updateGeometry() as well as a repaint, since font, minimum height and hence sizeHint depend
    // on the role.
    if (role == m_role) return;
    m_role = role;
    updateGeometry();
    update();
}

void OvButton::setCompact(bool compact)
{
    if (compact == m_compact) return;
    m_compact = compact;
    updateGeometry();
    update();
}

QString OvButton::symbol() const
{
    // The name is kept in a dynamic property, not in a member. While it is unset, the conversion
    // gives an empty string, which sizing and painting take as no symbol.
    return property(OvSymbol::property).toString();
}

void OvButton::setLeadingLabel(bool leading)
{
    m_leadingLabel = leading;
    update();
}

void OvButton::setLink(bool link)
{
    m_link = link;
    if (link) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    update();
}

void OvButton::setSymbol(const QString &name)
{
    setProperty(OvSymbol::property, name);
    updateGeometry();
    update();
}

OvButtonState OvButton::state() const
{
    OvButtonState state;
    state.enabled = isEnabled();
    state.hovered = m_hovered;
    // Both conditions are needed: KeyboardFocus stays active while the window is inactive or a
    // pop-up is open, and hasFocus() hides the ring when the focus is really elsewhere.
    state.focused = hasFocus() && m_keyboardFocus.active;
    state.pressed = isDown();
    state.reduceMotion = Appearance::current().reduceMotion();
    return state;
}

OvButtonLook OvButton::currentLook() const
{
    const OvTheme theme = OvTheme::current();
    const OvButtonState now = state();
    // The copies differ from the present state only in hover and press, so enabled, focus and
    // reduced motion act alike on all three looks.
    OvButtonState rest = now, hovered = now, pressed = now;
    rest.hovered = false;
    rest.pressed = false;
    hovered.hovered = true;
    hovered.pressed = false;
    pressed.pressed = true;
    const OvButtonLook atRest = ovButtonLook(m_role, m_compact, rest, theme);
    const OvButtonLook atHover = ovButtonLook(m_role, m_compact, hovered, theme);
    const OvButtonLook atPress = ovButtonLook(m_role, m_compact, pressed, theme);
    const double h = m_hover->fraction();
    // setDown() changes the state without the pressed signal: draw it as reached.
    const double p = m_press->target() == now.pressed ? m_press->fraction() : (now.pressed ? 1 : 0);

    OvButtonLook look = atRest;
    // Hover is blended first and press over it, so a full press shows the pressed colours however
    // far the hover has come.
    look.plate = blend(blend(atRest.plate, atHover.plate, h), atPress.plate, p);
    look.wash = blend(blend(atRest.wash, atHover.wash, h), atPress.wash, p);
    if (!now.focused) look.stroke = blend(blend(atRest.stroke, atHover.stroke, h), atPress.stroke, p);
    // At rest both opacity and scale are 1, so the change is measured from there: with p = 0.5 and
    // a pressed opacity of 0.78, the result is 1 − 0.22 × 0.5 = 0.89.
    look.opacity = 1 + (atPress.opacity - 1) * p;
    look.scale = 1 + (atPress.scale - 1) * p;
    // Set after the blending so that it replaces the role's colour; a disabled link keeps the
    // disabled foreground.
    if (m_link && now.enabled) look.foreground = theme.accent();
    return look;
}

QSize OvButton::contentSize(const QString &title, const QString &symbol, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int symbolSide = symbol.isEmpty() ? 0 : OvSymbol::sideFor(font.pixelSize());
    int width = title.isEmpty() ? 0 : metrics.horizontalAdvance(title);
    // A title 50 wide with a symbol of side 16 gives 50 + 16 + 6 = 72; the symbol alone gives 16.
    if (symbolSide > 0) width += symbolSide + (title.isEmpty() ? 0 : symbolSpacing);
    return QSize(width, std::max(metrics.height(), symbolSide));
}

QSize OvButton::sizeFor(const QString &title, const QString &symbol, OvActionRole role, bool compact)
{
    const OvButtonLook look = ovButtonLook(role, compact, OvButtonState{}, OvTheme::current());
    const QSize content = contentSize(title, symbol, look.font);
    // A compact button with content 60 wide asks for 60 + 2 × 8 = 76. The minimum height gives way
    // only to taller content.
    return QSize(content.width() + 2 * look.sidePadding, std::max(look.minimumHeight, content.height()));
}

QSize OvButton::sizeHint() const
{
    return sizeFor(text(), symbol(), m_role, m_compact);
}

QSize OvButton::minimumSizeHint() const
{
    // Equal to the size hint, so a layout does not squeeze the button below its label.
    return sizeHint();
}

void OvButton::paintEvent(QPaintEvent *)
{
    const OvButtonLook look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    const QRectF bounds = rect();
    if (look.scale != 1) {
        // Painter scaling works from the origin, so the origin is moved to the centre and back;
        // otherwise the pressed button would shrink towards its top left corner.
        painter.translate(bounds.center());
        painter.scale(look.scale, look.scale);
        painter.translate(-bounds.center());
    }
    fillRounded(painter, bounds, look.radius, look.plate);
    fillRounded(painter, bounds, look.radius, look.wash);

    const QSize content = contentSize(text(), symbol(), look.font);
    // Centred content 60 wide in a button 100 wide starts at 50 − 30 = 20.
    qreal x = m_leadingLabel ? bounds.left() + look.sidePadding : bounds.center().x() - content.width() / 2.0;
    const qreal middle = bounds.center().y();
    if (!symbol().isEmpty()) {
        const int side = OvSymbol::sideFor(look.font.pixelSize());
        OvSymbol::paint(painter, symbol(), QRectF(x, middle - side / 2.0, side, side), look.foreground);
        x += side + symbolSpacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(look.foreground);
        // The box starts after the symbol and runs to the button's right edge, without the side
        // padding.
        painter.drawText(QRectF(x, bounds.top(), bounds.right() - x, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    strokeRounded(painter, bounds, look.radius, look.stroke, look.strokeWidth);
    // A default QColor is invalid, which is how a look says it has no inner ring. The ring moves
    // in by the stroke width and its radius shrinks as much, from 8 to 6 for a stroke of 2, so
    // both curves share their centres.
    if (look.innerRing.isValid())
        strokeRounded(painter, bounds.adjusted(look.strokeWidth, look.strokeWidth, -look.strokeWidth, -look.strokeWidth),
                      std::max<qreal>(0, look.radius - look.strokeWidth), look.innerRing, 2);
}

bool OvButton::hitButton(const QPoint &pos) const
{
    // Clicks count only inside the rounded plate; 8 matches the default radius of OvButtonLook and
    // has to change with it. The half-point shift tests the pixel's centre: pixel (0, 0) becomes
    // (0.5, 0.5), about 10.6 from the corner's centre at (8, 8), and so misses.
    return roundedPath(rect(), 8).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void OvButton::enterEvent(QEnterEvent *event)
{
    // A button that is disabled when the pointer enters does not become hovered.
    m_hovered = isEnabled();
    m_hover->set(m_hovered, !Appearance::current().reduceMotion());
    QAbstractButton::enterEvent(event);
}

void OvButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->set(false, !Appearance::current().reduceMotion());
    QAbstractButton::leaveEvent(event);
}

void OvButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void OvButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

void OvButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Hover effects need the button enabled, so the wash and accents go with it; the pointer's
        // next entry decides again.
        update();
    }
    QAbstractButton::changeEvent(event);
}

void OvButton::pressedChanged()
{
    // Reads isDown() rather than relying on which signal arrived, so one slot serves both pressed
    // and released.
    m_press->set(isDown(), !Appearance::current().reduceMotion());
}

} // namespace orvane
