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
// Given less width than its text needs, it keeps the value's leading part and an ellipsis, never less,
// and its tooltip is then the whole value instead of its help.
class OvValueField : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    OvValueField(const QString &label, const QString &value, const std::optional<QString> &prefix, bool quiet,
                 const QList<OvMenuOption> &options, const QString &symbol, std::function<void()> action = {},
                 QWidget *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    void setOptions(const QList<OvMenuOption> &options) { m_options = options; }
    // The tooltip while the whole value shows.
    void setHelp(const QString &help);
    QString help() const { return m_help; }
    // The value as painted at the current width, and whether it is cut.
    QString shownValue() const;
    bool isCut() const { return width() - m_chromeWidth < m_valueWidth; }
    // The keyboard focus and its ring.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus.active; }
    bool quiet() const { return m_quiet; }
    OvValueFieldLook currentLook() const;

    QSize sizeHint() const override;
    // Room for the prefix, the value's leading part with an ellipsis (a short value whole) and the
    // symbol: a field a layout may shrink cuts its value no further.
    QSize minimumSizeHint() const override;
    // Values up to this many characters are never cut; longer ones keep at least one less and "…".
    static constexpr int wholeLength = 7;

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
    void resizeEvent(QResizeEvent *event) override;

private:
    void activate();
    // The widths the value and everything around it (insets, prefix, spacing, symbol) take whole, and
    // the least width: worked out once per value, as a table of fields is laid out often.
    void measure();
    void refreshToolTip();

    QString m_value;
    int m_chromeWidth = 0;
    int m_valueWidth = 0;
    int m_leastWidth = 0;
    // The value as cut at the width it was last cut for.
    mutable int m_cutFor = -1;
    mutable QString m_cut;
    QString m_help;
    std::optional<QString> m_prefix;
    bool m_quiet;
    QList<OvMenuOption> m_options;
    std::function<void()> m_action;
    bool m_hovered = false;
    KeyboardFocus m_keyboardFocus;
    OvMotion *m_hover;
};

} // namespace orvane
