/*
 * Shows how many files are picked and offers to stage, unstage or clear them through callbacks
 * given at construction. New counts arrive through setPicks and new widths through resizeEvent;
 * both end in arrange, which chooses an arrangement, sets the button titles and places the
 * children by hand, without a Qt layout. The size questions of a parent layout are answered from
 * the same measurements that arrange uses, so the two agree. The counts have to be stored before
 * measuring, because they decide which buttons take up room.
 */
#include "Orvane/GitPane/GitSelectionBar.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/InspectionText.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace orvane {

namespace git_selection_bar {

// Outside the raised plate: 8 left and right, 8 below; inside it: 8 left and right, 4 above and below.
constexpr int outer = 8;
constexpr int inner = 8;
constexpr int vertical = 4;
constexpr int gap = 4;

// Just 1 takes the singular, so 0 gives "files".
QString files(int n)
{
    return n == 1 ? QStringLiteral("file") : QStringLiteral("files");
}

} // namespace git_selection_bar

GitSelectionBar::GitSelectionBar(std::function<void()> stage, std::function<void()> unstage, std::function<void()> clear, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("git-selection-bar"));
    setAccessibleName(QStringLiteral("Selected files"));
    m_count = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), this);
    m_count->setObjectName(QStringLiteral("git-selection-count"));
    m_stage = new OvButton(QString(), OvActionRole::secondary, true, this);
    m_stage->setObjectName(QStringLiteral("git-stage-selected"));
    m_unstage = new OvButton(QString(), OvActionRole::quiet, true, this);
    m_unstage->setObjectName(QStringLiteral("git-unstage-selected"));
    m_clear = new OvButton(QStringLiteral("Clear"), OvActionRole::quiet, true, this);
    m_clear->setObjectName(QStringLiteral("git-clear-selection"));
    setPlainToolTip(m_clear, QStringLiteral("Clear the file selection"));
    // The three callbacks are called unchecked, and an empty std::function throws when called, so
    // each must be set.
    connect(m_stage, &QAbstractButton::clicked, this, [stage = std::move(stage)] { stage(); });
    connect(m_unstage, &QAbstractButton::clicked, this, [unstage = std::move(unstage)] { unstage(); });
    connect(m_clear, &QAbstractButton::clicked, this, [clear = std::move(clear)] { clear(); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followAppearance(this, [this] {
        inspection_text::setForeground(m_count, OvTheme::current().secondary());
        update();
    });
    inspection_text::setForeground(m_count, OvTheme::current().secondary());
}

void GitSelectionBar::setPicks(int unstaged, int staged, bool busy)
{
    m_unstaged = unstaged;
    m_staged = staged;
    m_count->setText(QString::number(unstaged + staged) + QStringLiteral(" selected"));
    m_stage->setVisible(unstaged > 0);
    m_unstage->setVisible(staged > 0);
    setPlainToolTip(m_stage, QStringLiteral("Stage ") + QString::number(unstaged) + QStringLiteral(" selected ") + git_selection_bar::files(unstaged));
    setPlainToolTip(m_unstage,
                    QStringLiteral("Unstage ") + QString::number(staged) + QStringLiteral(" selected ") + git_selection_bar::files(staged));
    // Busy disables the buttons but does not hide them; visibility follows the counts alone.
    for (OvButton *button : {m_stage, m_unstage, m_clear}) button->setEnabled(!busy);
    // Needed even at an unchanged width, since new counts change the titles and which buttons take
    // part.
    arrange();
    updateGeometry();
}

void GitSelectionBar::setTitles(bool full)
{
    // A count of 1 is left out: 3 gives "Stage 3" in full, 1 gives "Stage" either way. With one
    // unstaged file and no staged one, both title forms are therefore equally wide.
    m_stage->setText(full && m_unstaged != 1 ? QStringLiteral("Stage ") + QString::number(m_unstaged) : QStringLiteral("Stage"));
    m_unstage->setText(full && m_staged != 1 ? QStringLiteral("Unstage ") + QString::number(m_staged) : QStringLiteral("Unstage"));
}

int GitSelectionBar::rowWidth(bool full) const
{
    using namespace git_selection_bar;
    // A size hint depends on the text shown, so the titles are swapped for the measurement and put
    // back afterwards. The const_cast lets the const size functions do this.
    auto *self = const_cast<GitSelectionBar *>(this);
    const QString stageText = m_stage->text();
    const QString unstageText = m_unstage->text();
    self->setTitles(full);
    // With hints of 70 for the count, 50 for Clear and 80 for Stage, and nothing staged, this
    // gives 70 + 4 + 50 + 4 + 80 = 208, and 240 with the margins.
    int width = m_count->sizeHint().width() + gap + m_clear->sizeHint().width();
    if (m_unstaged > 0) width += gap + m_stage->sizeHint().width();
    if (m_staged > 0) width += gap + m_unstage->sizeHint().width();
    self->m_stage->setText(stageText);
    self->m_unstage->setText(unstageText);
    return width + 2 * outer + 2 * inner;
}

GitSelectionBar::Arrangement GitSelectionBar::arrangementFor(int width) const
{
    // If the full row needs 240 and the short one 226, a width of 230 gives short_ and 200 gives
    // twoRows, the fallback however narrow the bar is.
    if (rowWidth(true) <= width) return Arrangement::full;
    if (rowWidth(false) <= width) return Arrangement::short_;
    return Arrangement::twoRows;
}

int GitSelectionBar::heightForWidth(int width) const
{
    using namespace git_selection_bar;
    const int line = m_clear->sizeHint().height();
    const int rows = arrangementFor(width) == Arrangement::twoRows ? 2 * line + gap : line;
    // The outer margin counts once because the plate touches the top edge. With a line of 24, one
    // row is 24 + 8 + 8 = 40 high and two rows are 52 + 16 = 68.
    return rows + 2 * vertical + outer;
}

QSize GitSelectionBar::sizeHint() const
{
    // Before the bar has a width, the height is that of the full row.
    return QSize(rowWidth(true), heightForWidth(width() > 0 ? width() : rowWidth(true)));
}

QSize GitSelectionBar::minimumSizeHint() const
{
    // A minimum width of 0 lets the parent shrink the bar until it changes to two rows.
    return QSize(0, heightForWidth(width()));
}

void GitSelectionBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void GitSelectionBar::arrange()
{
    using namespace git_selection_bar;
    const Arrangement chosen = arrangementFor(width());
    const bool changed = chosen != m_arrangement;
    m_arrangement = chosen;
    setTitles(chosen == Arrangement::full);
    const int line = m_clear->sizeHint().height();
    const int left = outer + inner;
    const int right = width() - outer - inner;
    const auto place = [line](QWidget *widget, int x, int y) {
        const QSize hint = widget->sizeHint();
        // Centres the widget in the line: a hint 16 high in a line of 24 starts 4 lower. The
        // result is the x for the next widget.
        widget->setGeometry(x, y + (line - hint.height()) / 2, hint.width(), hint.height());
        return x + hint.width() + gap;
    };
    int y = vertical;
    if (chosen != Arrangement::twoRows) {
        int x = place(m_count, left, y);
        if (m_unstaged > 0) x = place(m_stage, x, y);
        if (m_staged > 0) x = place(m_unstage, x, y);
        place(m_clear, x, y);
    } else {
        place(m_count, left, y);
        place(m_clear, right - m_clear->sizeHint().width(), y);
        y += line + gap;
        int x = left;
        if (m_unstaged > 0) x = place(m_stage, x, y);
        if (m_staged > 0) place(m_unstage, x, y);
    }
    const int wanted = heightForWidth(width());
    // setFixedHeight can bring a resizeEvent and so another arrange. That one finds the height
    // right and m_arrangement already stored, so it stops here.
    if (height() != wanted || changed) {
        setFixedHeight(wanted);
        updateGeometry();
    }
    update();
}

void GitSelectionBar::paintEvent(QPaintEvent *)
{
    using namespace git_selection_bar;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A bar of 300 by 40 gets a plate of 284 by 32, starting at x 8 and y 0.
    fillRounded(painter, QRectF(rect()).adjusted(outer, 0, -outer, -outer), 8, OvTheme::current().raised());
}

} // namespace orvane
