#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

class OvMotion;

// One segment: its identity (reported through `select`), title, symbol and optional count.
struct OvSegmentChoice {
    QString id;
    QString title;
    QString symbol;
    std::optional<qint64> count;
    bool operator==(const OvSegmentChoice &) const = default;
};

// What a segment shows, widest first.
enum class OvSegmentLayout { symbolTitleBadge, titleBadge, title };

// The ideal widths of the three layouts of one segment.
struct OvSegmentWidths {
    int symbolTitleBadge = 0;
    int titleBadge = 0;
    int title = 0;
};

// The first layout whose ideal width fits the offered width; the title alone when none does.
OvSegmentLayout chooseSegmentLayout(double offered, const OvSegmentWidths &widths);
// The segments' shares of the row: even, except that no segment gets less than its minimum.
std::vector<double> divideSegmentWidths(double available, const std::vector<int> &minimums);
// The width of a layout.
int segmentWidth(const OvSegmentWidths &widths, OvSegmentLayout layout);
// Each segment's share of `available` (the gaps between segments taken off) and the layout it shows in
// it: the shares are even as far as every title fits, and each segment takes the first of its own
// layouts that fits its share.
struct OvSegmentPlacement {
    double width = 0;
    OvSegmentLayout layout = OvSegmentLayout::symbolTitleBadge;
};
std::vector<OvSegmentPlacement> placeSegmentLayouts(double available, const std::vector<OvSegmentWidths> &widths);

// The colours of a segment in a state.
struct OvSegmentLook {
    QColor foreground;
    QColor fill;
    QColor badgeText;
    QColor badgeFill;
    QColor badgeOutline;
    QColor outline; // the selected segment's edge, so it stands out on the canvas; clear otherwise
    QColor ring;    // clear without keyboard focus
};
OvSegmentLook ovSegmentLook(bool selected, bool hovered, bool focused, const OvTheme &theme);

// One clickable segment of an OvSegmentedControl.
class OvSegmentButton : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    OvSegmentButton(const OvSegmentChoice &choice, const QString &identifier, QWidget *parent = nullptr);

    const OvSegmentChoice &choice() const { return m_choice; }
    // A new title, symbol or count for the same segment.
    void setChoice(const OvSegmentChoice &choice);
    // Whether it holds the focus from the keyboard, and so draws its ring.
    bool keyboardFocused() const { return hasFocus() && m_keyboardFocus.active; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool hovered() const { return m_hovered; }
    bool badgeShown() const;

    // What the segment shows, as its row chose.
    OvSegmentLayout layout() const { return m_layout; }
    void setLayout(OvSegmentLayout layout);
    OvSegmentWidths widths() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::RadioButton; }
    QString ovAccessibleValue() const override;
    bool ovAccessibleSelected() const override { return m_selected; }

    static constexpr int minimumHeight = 28;
    static constexpr int inset = 8;
    static constexpr int gap = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    OvSegmentChoice m_choice;
    bool m_selected = false;
    bool m_hovered = false;
    OvSegmentLayout m_layout = OvSegmentLayout::symbolTitleBadge;
    KeyboardFocus m_keyboardFocus;
    OvMotion *m_selection;
    OvMotion *m_hover;
};

// A framed row of segments, one of them chosen. The owner holds the selection: activating a segment
// calls `select` with its id (also when it is already chosen), and the owner passes the new selection
// back with setSelection(). New choices with the same ids change the segments in place, so the one that
// holds the focus keeps it, and its ring.
class OvSegmentedControl : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    OvSegmentedControl(const QString &label, const QString &identifier, const QList<OvSegmentChoice> &choices,
                       const QString &selection, std::function<void(const QString &)> select,
                       QWidget *parent = nullptr);

    QString identifier() const { return objectName(); }
    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    void setChoices(const QList<OvSegmentChoice> &choices);
    const QList<OvSegmentButton *> &segments() const { return m_segments; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Grouping; }

    static constexpr int padding = 3;
    static constexpr int spacing = 2;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSegments();

    QString m_selection;
    std::function<void(const QString &)> m_select;
    QList<OvSegmentButton *> m_segments;
};

} // namespace orvane
