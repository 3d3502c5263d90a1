/*
 * Sets a splitter's minimum height to the largest minimum among its columns that are not hidden. A
 * helper object owned by the splitter watches the columns for layout, show and hide events and
 * measures all of them again after each one.
 */
#include "Orvane/Components/SplitterMinimum.h"

#include <QtCore/QEvent>
#include <QtWidgets/QSplitter>

#include <algorithm>

namespace orvane {

namespace {

class ColumnsMinimum final : public QObject {
public:
    explicit ColumnsMinimum(QSplitter *splitter) : QObject(splitter), m_splitter(splitter)
    {
        // Filters go on the columns present now, so the splitter must be filled before this runs.
        for (int i = 0; i < splitter->count(); ++i) splitter->widget(i)->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Hide:
            fit();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        int tallest = 0;
        for (int i = 0; i < m_splitter->count(); ++i) {
            const QWidget *column = m_splitter->widget(i);
            // isHidden is about the column's own state: columns in a window not yet shown still
            // count.
            if (column->isHidden()) continue;
            // A column with a hint of 120 and a set minimum of 200 counts as 200. Starting from 0
            // also absorbs the -1 of an invalid hint.
            tallest = std::max({tallest, column->minimumSizeHint().height(), column->minimumHeight()});
        }
        if (m_splitter->minimumHeight() != tallest) m_splitter->setMinimumHeight(tallest);
    }

    QSplitter *m_splitter;
};

} // namespace

void keepColumnsMinimum(QSplitter *splitter)
{
    // The splitter is the parent and deletes the helper, so its pointer to the splitter stays
    // valid.
    new ColumnsMinimum(splitter);
}

} // namespace orvane
