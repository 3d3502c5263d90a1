/*
 * Declares a menu button around a supplied face and the ring drawn over it. The button serves as
 * its own accessibility source, reporting a menu button role and the current value, and the ring
 * is computed on request from focus and hover progress.
 */
#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvMenuOption.h"

#include <QtWidgets/QAbstractButton>

namespace orvane {

class OvMotion;

// The ring over a selector: 2-point accent with keyboard focus, 1-point accent at 0.45 when hovered,
// none otherwise.
struct OvRing {
    QColor color;
    qreal width = 0;
};
OvRing ovMenuSelectorRing(bool hovered, bool focused, const OvTheme &theme);

// A wide selector whose face the caller supplies; clicking opens its menu below it.
class OvMenuSelector : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    OvMenuSelector(const QString &label, const QString &value, const QList<OvMenuOption> &options, QWidget *face,
                   QWidget *parent = nullptr);

    // The label is kept only as the accessible name, so changing that name changes the label.
    QString label() const { return accessibleName(); }
    QString value() const { return m_value; }
    void setValue(const QString &value);
    // An open menu holds its own copy of the options; new ones show at the next click.
    void setOptions(const QList<OvMenuOption> &options) { m_options = options; }
    QWidget *face() const { return m_face; }
    OvRing ring() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::ButtonMenu; }
    QString ovAccessibleValue() const override { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_value;
    QList<OvMenuOption> m_options;
    // May be null; the size hints then fall back to fixed sizes.
    QWidget *m_face;
    QWidget *m_overlay;
    bool m_hovered = false;
    // Told the reason for each focus change; ring() reads whether it is active.
    KeyboardFocus m_keyboardFocus;
    // Supplies the hover progress from 0 to 1 and repaints the overlay as it moves.
    OvMotion *m_hover;
};

} // namespace orvane
