#pragma once
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QProxyStyle>

class QApplication;

namespace orvane {

// How a pop-up menu draws: a surface panel with a thin edge; rows of their own for section headers;
// the highlighted row on a rounded accent plate; a plain check mark (never a box) before a chosen row.
struct OvMenuLook {
    QColor panel;
    QColor edge;
    QColor separator;
    QColor header;
    int itemHeight = 24;
    int headerHeight = 24;
    int separatorHeight = 11;
    int verticalPadding = 5;   // above the first row and below the last
    int plateInset = 5;        // between the panel's sides and a highlighted row's plate
    int checkColumn = 22;      // before every title, whether a row is chosen or not
    int sidePadding = 14;      // after the title, the shortcut or the submenu arrow
    int shortcutGap = 28;      // between a title and its shortcut
    qreal plateRadius = 5;
};
OvMenuLook ovMenuLook(const OvTheme &theme);

// One row of a menu in a state. A disabled row is never highlighted.
struct OvMenuItemLook {
    QColor text;
    QColor plate;    // clear unless highlighted
    QColor check;    // clear unless chosen
    QColor shortcut; // the shortcut text and the submenu arrow
};
OvMenuItemLook ovMenuItemLook(bool enabled, bool highlighted, bool checked, const OvTheme &theme);

// One row of a list: rows are at least 32 high, their plate inset 6 at the sides and 2 above and below;
// the selected row is a raised plate outlined in the accent colour, the outline full while the list has
// focus and fainter without it.
struct OvListRowLook {
    QColor plate;   // clear unless selected
    QColor outline; // clear unless selected
    QColor text;
    int minimumHeight = 32;
    int sideInset = 6;
    int verticalInset = 2;
    int textPadding = 8; // between the plate's side and the row's icon or text
    qreal radius = 8;
};
OvListRowLook ovListRowLook(bool selected, bool focused, bool enabled, const OvTheme &theme);

// The frame of a text field: canvas, a border, the accent ring while it has focus.
struct OvFieldLook {
    QColor fill;
    QColor stroke;
    qreal strokeWidth = 1;
    QColor text;
    qreal radius = 8;
};
OvFieldLook ovFieldLook(bool focused, bool enabled, const OvTheme &theme);

// Fusion with the design's looks for the widgets Qt draws itself: menus, combo boxes and their pop-ups,
// list and tree rows, push and tool buttons and framed text fields (file dialogs, message boxes).
// Colours come from the current theme at every paint.
class OvStyle : public QProxyStyle {
    Q_OBJECT
public:
    OvStyle();

    // The widget property that says its focus came from the keyboard, kept for the buttons and combo
    // boxes this style draws; their rings are drawn only then (text fields and lists show focus however
    // it came).
    static constexpr auto keyboardFocusProperty = "ovKeyboardFocus";
    // Set true on a framed multi-line text box to draw its frame as a field (rounded, filled).
    static constexpr auto fieldFrameProperty = "ovFieldFrame";

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Runs the application in the design style with a palette and font from the theme tokens; follows
// changes of the appearance.
void applyDesignStyle(QApplication &application);

} // namespace orvane
