#pragma once
#include "Orvane/Components/OvAccessible.h"

#include <QtWidgets/QWidget>

class QPainter;

namespace orvane {

// The logo: a chevron and a triangle in `color`, scaled to `frame` (the stroke follows the width).
void paintOrvaneMark(QPainter &painter, const QRectF &frame, const QColor &color);

// The logo in the accent colour, at whatever size its owner gives it; hidden from accessibility.
class OrvaneMark : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    explicit OrvaneMark(QWidget *parent = nullptr);

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
