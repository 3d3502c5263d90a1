#pragma once
// Small pieces the inspection panes share: labels that show outside text literally, a coloured
// foreground and a one-point rule.
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace orvane {

namespace inspection_text {

// A label that never reads its text as markup.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent);
// The same, selectable with the mouse and wrapping at the width it is given.
QLabel *selectableLabel(const QString &text, const QFont &font, QWidget *parent);
// Sets the text colour of a label (or any widget's foreground).
void setForeground(QWidget *widget, const QColor &color);
// Takes a widget out of its window and deletes it once control is back in the event loop, so that a
// row can go while its own button is still reporting the click.
void discard(QWidget *widget);
// Sets the background a widget fills behind its children.
void setBackground(QWidget *widget, const QColor &color);

// A filled rectangle one point high, `inset` points from the leading edge, in a colour the caller
// supplies at every paint (the theme can change).
class Rule : public QWidget {
public:
    Rule(std::function<QColor()> color, int inset, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_color;
    int m_inset;
};

} // namespace inspection_text

} // namespace orvane
