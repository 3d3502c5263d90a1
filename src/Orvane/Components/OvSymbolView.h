#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace orvane {

// One symbol beside text of a given pixel size, tinted from the current theme; decorative, so hidden
// from accessibility.
class OvSymbolView : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    using Tint = std::function<QColor(const OvTheme &)>;

    OvSymbolView(const QString &symbol, int pixelSize, Tint tint, QWidget *parent = nullptr);

    QString symbol() const;
    void setSymbol(const QString &symbol);
    void setTint(Tint tint);

    QSize sizeHint() const override;
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_pixelSize;
    Tint m_tint;
};

} // namespace orvane
