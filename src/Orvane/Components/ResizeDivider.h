#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/ResizeModel.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace orvane {

// The handle with which the user resizes a panel along one axis: by dragging, with the arrow keys once
// it has keyboard focus, or by assistive increment and decrement. It owns no size: the owner passes the
// value and range in and stores what `changed` reports. Draws nothing but its keyboard focus ring.
class ResizeDivider : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    using Axis = ResizeModel::Axis;

    explicit ResizeDivider(QWidget *parent = nullptr);

    Axis axis() const { return m_model.axis; }
    void setAxis(Axis axis);
    double value() const { return m_model.value; }
    // Taken as given, not clamped: the next move reports a clamped value.
    void setValue(double value) { m_model.value = value; }
    void setRange(double minimum, double maximum);
    void setChanged(std::function<void(double)> changed) { m_changed = std::move(changed); }
    void setActiveChanged(std::function<void(bool)> activeChanged) { m_activeChanged = std::move(activeChanged); }
    void setLabel(const QString &label) { setAccessibleName(label); }
    void setIdentifier(const QString &identifier) { setObjectName(identifier); }
    // Spoken by assistive technologies only; the handle shows no tooltip.
    void setHelp(const QString &help) { m_help = help; }

    const ResizeModel &model() const { return m_model; }
    // The keyboard focus ring in the handle's coordinates; empty without keyboard focus.
    QRectF focusRing() const { return m_model.focusRing(rect()); }

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Splitter; }
    QString ovAccessibleValue() const override { return QString::number(m_model.accessibleValue()); }
    QString ovAccessibleHelp() const override { return m_help; }
    bool ovAccessibleStep(int direction) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double coordinate(const QMouseEvent *event) const;
    void report(std::optional<double> value);
    void reportActivity(std::optional<bool> active);

    ResizeModel m_model;
    std::function<void(double)> m_changed;
    std::function<void(bool)> m_activeChanged;
    QString m_help;
};

} // namespace orvane
