/*
 * Checks row breaking first on plain sizes, where computeRows and flowSize can be tested without
 * widgets, then the same sums on a real OvFlowLayout. The widget test reads heightForWidth before
 * setGeometry, so measuring and placing have to agree on the same rows.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvFlowLayout.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

std::vector<std::vector<int>> itemsOf(const std::vector<OvFlowRow> &rows)
{
    std::vector<std::vector<int>> items;
    for (const OvFlowRow &row : rows) items.push_back(row.items);
    return items;
}

QWidget *fixed(int width, int height)
{
    auto *widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

} // namespace

TEST(OvFlowRows, WrapWhenTheNextItemDoesNotFit)
{
    const std::vector<QSizeF> three(3, QSizeF(40, 20));
    // Two 40-wide items and one 8-wide gap take 88, and the third brings the row to 136. At 128 it
    // therefore wraps, while 136 is an exact fit and stays on one row.
    EXPECT_EQ(itemsOf(computeRows(three, 128, 8)), (std::vector<std::vector<int>>{{0, 1}, {2}}));
    EXPECT_EQ(itemsOf(computeRows(three, 136, 8)), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(itemsOf(computeRows(three, std::numeric_limits<double>::infinity(), 8)), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(flowSize(computeRows(three, 1e9, 8), 8), QSizeF(136, 20));

    // Too wide for the width: a row of its own, and the next item starts another.
    const std::vector<QSizeF> wide{QSizeF(200, 10), QSizeF(20, 10), QSizeF(20, 10)};
    EXPECT_EQ(itemsOf(computeRows(wide, 150, 8)), (std::vector<std::vector<int>>{{0}, {1, 2}}));

    // 100 + 6 + 100 is more than 150, so each item gets its own row. The height is then 20 + 6 +
    // 30 = 56 and the width is that of the widest row, not the width offered.
    const std::vector<OvFlowRow> rows = computeRows({QSizeF(100, 20), QSizeF(100, 30)}, 150, 6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(flowSize(rows, 6), QSizeF(100, 56));
    EXPECT_EQ(flowSize(computeRows({}, 100, 6), 6), QSizeF(0, 0));
}

TEST(OvFlowLayout, MeasuresAndPlacesRealWidgets)
{
    ScopedAppearance appearance;
    auto *host = new QWidget;
    auto *flow = new OvFlowLayout(8, host);
    QWidget *a = fixed(40, 20), *b = fixed(40, 30), *c = fixed(40, 20);
    flow->addWidget(a);
    flow->addWidget(b);
    flow->addWidget(c);
    EXPECT_EQ(flow->sizeHint(), QSize(136, 30));
    EXPECT_EQ(flow->heightForWidth(128), 30 + 8 + 20);
    EXPECT_EQ(flow->heightForWidth(136), 30);
    host->resize(128, 58);
    flow->setGeometry(QRect(0, 0, 128, 58));
    EXPECT_EQ(a->geometry(), QRect(0, 5, 40, 20)); // centred in its 30-high row
    EXPECT_EQ(b->geometry(), QRect(48, 0, 40, 30));
    // The second row starts below the tallest item of the first plus the gap: 30 + 8 = 38.
    EXPECT_EQ(c->geometry(), QRect(0, 38, 40, 20));
    flow->setGeometry(QRect(0, 0, 136, 30));
    EXPECT_EQ(c->geometry(), QRect(96, 5, 40, 20));
    delete host;

    OvFlowLayout empty(6);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    EXPECT_EQ(empty.heightForWidth(100), 0);

    auto *rows = new QWidget;
    auto *two = new OvFlowLayout(6, rows);
    two->addWidget(fixed(100, 20));
    two->addWidget(fixed(100, 30));
    EXPECT_EQ(two->heightForWidth(150), 56);
    delete rows;
}
