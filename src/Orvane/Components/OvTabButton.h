#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvDrawing.h"

#include <QtWidgets/QAbstractButton>

#include <utility>

namespace orvane {

class OvAttentionMark;
class OvWorkingMark;

// One tab of a tab strip: symbol and title, then the working and attention marks; the caller owns
// which tab is selected.
class OvTabButton : public QAbstractButton, public OvAccessibleSource {
    Q_OBJECT
public:
    static constexpr int tabHeight = 34;

    OvTabButton(const QString &title, const QString &symbol, bool selected = false, bool attention = false,
                bool working = false, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool attention() const { return m_attention; }
    void setAttention(bool attention);
    bool working() const { return m_working; }
    void setWorking(bool working);
    QString symbol() const;
    // The title as drawn: whole when it fits, else cut with an ellipsis.
    QString shownTitle() const;

    // "Working, needs attention", "Working", "Needs attention" or empty.
    static QString accessibleValue(bool working, bool attention);
    // Accent plate at 0.13 (dark) or 0.08 (light) when selected, clear otherwise.
    static QColor plate(const OvTheme &theme, bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QAccessible::Role ovAccessibleRole() const override { return QAccessible::PageTab; }
    QString ovAccessibleValue() const override { return accessibleValue(m_working, m_attention); }
    bool ovAccessibleSelected() const override { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int labelWidth() const;
    int marksWidth() const;
    // Where the symbol starts and how wide the title may be at the current width.
    std::pair<qreal, int> labelLayout() const;
    void placeMarks();

    bool m_selected;
    bool m_attention;
    bool m_working;
    KeyboardFocus m_keyboardFocus;
    OvWorkingMark *m_workingMark;
    OvAttentionMark *m_attentionMark;
};

} // namespace orvane
