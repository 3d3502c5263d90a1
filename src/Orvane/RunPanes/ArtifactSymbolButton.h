#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbolView.h"

#include <QtWidgets/QAbstractButton>

namespace orvane {

// A borderless button that is only a symbol in a fixed frame: the log actions menu and the dismiss
// control of the artifact feedback. The focus ring shows for keyboard focus only.
class ArtifactSymbolButton final : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    ArtifactSymbolButton(const QString &symbol, int symbolSize, QSize frame, OvSymbolView::Tint tint, QAccessible::Role role,
                         QWidget *parent = nullptr);

    QString symbol() const;
    void setTint(OvSymbolView::Tint tint);
    QColor tintColor() const;

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }
    QAccessible::Role ovAccessibleRole() const override { return m_role; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int m_symbolSize;
    QSize m_frame;
    OvSymbolView::Tint m_tint;
    QAccessible::Role m_role;
    KeyboardFocus m_keyboardFocus;
};

} // namespace orvane
