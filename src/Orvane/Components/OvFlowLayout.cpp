/*
 * Breaks items into rows and places them. The free functions do the arithmetic on plain sizes; the
 * layout feeds them the size hints of its non-empty items, both when it is asked for a height or a
 * hint and when it sets the geometry, so measured and placed rows follow the same rules. Rows hold
 * indices into the shown items, not into m_items.
 */
#include "Orvane/Components/OvFlowLayout.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace orvane {

std::vector<OvFlowRow> computeRows(const std::vector<QSizeF> &sizes, double available, double spacing)
{
    std::vector<OvFlowRow> rows;
    for (int index = 0; index < int(sizes.size()); ++index) {
        const QSizeF size = sizes[size_t(index)];
        // With widths 40, 50 and 30, 100 available and spacing 8, the second item makes 40 + 8 +
        // 50 = 98 and stays; the third would need 98 + 8 + 30 = 136 and starts a new row. A new
        // row takes its first item whatever its width.
        if (!rows.empty() && !rows.back().items.empty() &&
            available >= rows.back().width + spacing + size.width()) {
            OvFlowRow &row = rows.back();
            row.items.push_back(index);
            row.width += spacing + size.width();
            row.height = std::max(row.height, size.height());
        } else {
            rows.push_back(OvFlowRow{{index}, size.width(), size.height()});
        }
    }
    return rows;
}

QSizeF flowSize(const std::vector<OvFlowRow> &rows, double spacing)
{
    // Without this exit the unsigned rows.size() - 1 below would wrap round to a huge number.
    if (rows.empty()) return QSizeF(0, 0);
    double width = 0;
    double height = spacing * double(rows.size() - 1);
    for (const OvFlowRow &row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    return QSizeF(width, height);
}

OvFlowLayout::OvFlowLayout(double spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt(0) answers nullptr once the list is empty, which ends the
// loop.
OvFlowLayout::~OvFlowLayout()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void OvFlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
    invalidate();
}

int OvFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *OvFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// Ownership of the item passes to the caller; an index out of range gives nullptr.
QLayoutItem *OvFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> OvFlowLayout::shownItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items) {
        // The item of a hidden widget counts as empty, so it takes neither room nor spacing.
        if (!item->isEmpty()) shown.push_back(item);
    }
    return shown;
}

std::vector<QSizeF> OvFlowLayout::idealSizes() const
{
    std::vector<QSizeF> sizes;
    for (QLayoutItem *item : shownItems()) sizes.push_back(QSizeF(item->sizeHint()));
    return sizes;
}

QSizeF OvFlowLayout::measure(double available) const
{
    return flowSize(computeRows(idealSizes(), available, m_spacing), m_spacing);
}

int OvFlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const double available = width - margins.left() - margins.right();
    // The height is rounded up so that a fractional row is not cut off.
    return int(std::ceil(measure(available).height())) + margins.top() + margins.bottom();
}

QSize OvFlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = measure();
    return QSize(int(std::ceil(size.width())) + margins.left() + margins.right(),
                 int(std::ceil(size.height())) + margins.top() + margins.bottom());
}

QSize OvFlowLayout::minimumSize() const
{
    // Never narrower than the widest item, which always has a row of its own.
    const QMargins margins = contentsMargins();
    double widest = 0;
    for (const QSizeF &size : idealSizes()) widest = std::max(widest, size.width());
    // The height stays 0 because it depends on the width; heightForWidth() answers that.
    return QSize(int(std::ceil(widest)) + margins.left() + margins.right(), 0);
}

void OvFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect bounds = rect.marginsRemoved(contentsMargins());
    // Both lists come from the same filter in the same order, so an index from a row fits either.
    const QList<QLayoutItem *> items = shownItems();
    const std::vector<QSizeF> sizes = idealSizes();
    double y = bounds.top();
    for (const OvFlowRow &row : computeRows(sizes, bounds.width(), m_spacing)) {
        double x = bounds.left();
        for (int index : row.items) {
            const QSizeF size = sizes[size_t(index)];
            // In a row 30 high, an item 20 high starts 5 below the row's top. The running x and y
            // stay fractional and are rounded only here, so rounding errors do not add up.
            items[index]->setGeometry(QRect(QPoint(int(std::lround(x)), int(std::lround(y + (row.height - size.height()) / 2))),
                                            size.toSize()));
            x += size.width() + m_spacing;
        }
        y += row.height + m_spacing;
    }
}

} // namespace orvane
