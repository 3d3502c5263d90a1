#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvMenuOption.h"

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>

namespace orvane {

class OvMotion;

struct OvValueFieldLook {
    QColor fill;
    QColor stroke;
    qreal strokeWidth = 0;
    QColor value;
};
OvValueFieldLook ovValueFieldLook(bool quiet, bool enabled, bool hovered, bool focused, const OvTheme &theme);

// A compact labelled value (optional prefix, the value in the monospaced font, a small trailing symbol).
// Clicking runs its action when it has one; otherwise it opens its menu with the chosen row over it.
class OvValueField : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    OvValueField(const QString &label, const QString &value, const std::optional<QString> &prefix, bool quiet,
                 const QList<OvMenuOption> &options, const QString &symbol, std::function<void()> action = {},
                 QWidget *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    void setOptions(const QList<OvMenuOption> &options) { m_options = options; }
    bool quiet() const { return m_quiet; }
    OvValueFieldLook currentLook() const;

    QSize sizeHint() const override;
    // Room for the prefix, an ellipsis and the symbol: a field a layout may shrink cuts its value.
    QSize minimumSizeHint() const override;

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::ButtonMenu; }
    QString ovAccessibleValue() const override { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void activate();

    QString m_value;
    std::optional<QString> m_prefix;
    bool m_quiet;
    QList<OvMenuOption> m_options;
    std::function<void()> m_action;
    bool m_hovered = false;
    KeyboardFocus m_keyboardFocus;
    OvMotion *m_hover;
};

} // namespace orvane
