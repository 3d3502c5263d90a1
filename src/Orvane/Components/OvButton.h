#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QAbstractButton>

namespace orvane {

class OvMotion;

enum class OvActionRole { primary, secondary, quiet, destructive };

struct OvButtonState {
    bool enabled = true;
    bool hovered = false;
    bool focused = false; // keyboard focus
    bool pressed = false;
    bool reduceMotion = false;
};

// Everything a button draws, for one role, size and state. Clear colours are transparent.
struct OvButtonLook {
    QFont font;
    QColor foreground;
    QColor plate;
    QColor wash;
    QColor stroke;
    qreal strokeWidth = 0;
    // Drawn just inside the stroke: on an accent plate an accent ring alone would not show.
    QColor innerRing;
    qreal opacity = 1;
    qreal scale = 1;
    int sidePadding = 12;
    int minimumHeight = 32;
    qreal radius = 8;
};

OvButtonLook ovButtonLook(OvActionRole role, bool compact, const OvButtonState &state, const OvTheme &theme);

// The button of every pane: a label (an optional symbol and a title) on a rounded plate that reacts to
// hover, press, keyboard focus and the disabled state.
class OvButton : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    explicit OvButton(const QString &title = {}, OvActionRole role = OvActionRole::secondary, bool compact = false,
                      QWidget *parent = nullptr);

    OvActionRole role() const { return m_role; }
    void setRole(OvActionRole role);
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    QString symbol() const;
    void setSymbol(const QString &name);
    // The label at the leading edge (after the side padding) rather than centred, for a button
    // stretched across a column.
    bool leadingLabel() const { return m_leadingLabel; }
    void setLeadingLabel(bool leading);
    // A quiet button that opens an address: its title in the accent colour, the pointing hand over it.
    bool isLink() const { return m_link; }
    void setLink(bool link);

    // The state drawn now: enabled, hovered, keyboard focus, pressed and reduce motion.
    OvButtonState state() const;
    // The look as drawn at this moment, animations included.
    OvButtonLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What a button of this title, symbol, role and size asks for, without making one.
    static QSize sizeFor(const QString &title, const QString &symbol, OvActionRole role, bool compact);

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Button; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void pressedChanged();
    static QSize contentSize(const QString &title, const QString &symbol, const QFont &font);

    OvActionRole m_role;
    bool m_compact;
    bool m_leadingLabel = false;
    bool m_link = false;
    bool m_hovered = false;
    KeyboardFocus m_keyboardFocus;
    OvMotion *m_hover;
    OvMotion *m_press;
};

} // namespace orvane
