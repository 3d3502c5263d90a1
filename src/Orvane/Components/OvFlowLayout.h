#pragma once
#include <QtCore/QSizeF>
#include <QtWidgets/QLayout>

#include <limits>
#include <vector>

namespace orvane {

// One row of a flow: its items (indices, in order), width and height.
struct OvFlowRow {
    std::vector<int> items;
    double width = 0;
    double height = 0;
    bool operator==(const OvFlowRow &) const = default;
};

// Items left to right at their ideal sizes, a new row whenever the next one does not fit (an item that
// exactly fills the rest stays); an item wider than the width takes a row of its own.
std::vector<OvFlowRow> computeRows(const std::vector<QSizeF> &sizes, double available, double spacing);
// The greatest row width, and the row heights with the spacing between rows; 0 × 0 without rows.
QSizeF flowSize(const std::vector<OvFlowRow> &rows, double spacing);

// Places its items like words in a paragraph: rows from the left edge, each item centred vertically
// in its row. Keeps nothing between passes.
class OvFlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit OvFlowLayout(double spacing, QWidget *parent = nullptr);
    ~OvFlowLayout() override;

    double flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The flow measured for an available width (infinity: one row), margins excluded.
    QSizeF measure(double available = std::numeric_limits<double>::infinity()) const;

private:
    std::vector<QSizeF> idealSizes() const;
    QList<QLayoutItem *> shownItems() const;

    double m_spacing;
    QList<QLayoutItem *> m_items;
};

} // namespace orvane
