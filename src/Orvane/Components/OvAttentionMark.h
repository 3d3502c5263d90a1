/*
 * Declares a small painted widget that shows a symbol in a theme its owner supplies.
 */
#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QWidget>

namespace orvane {

// The bell that says something needs the user's attention.
class OvAttentionMark : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    explicit OvAttentionMark(OvTheme theme, QWidget *parent = nullptr);

    void setTheme(OvTheme theme);
    QSize sizeHint() const override;
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
    // Hidden from assistive technologies, so whatever the bell stands for has to be told by
    // another element.
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OvTheme m_theme;
};

} // namespace orvane
