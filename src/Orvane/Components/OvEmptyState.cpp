/*
 * Lays out a centred column of symbol tile, title, wrapped detail and an optional button for a
 * pane with nothing to show. The tile reads the current theme each time it paints, while the two
 * labels hold their colours in palettes that restyle refreshes on every appearance change.
 * DetailLabel works out its own width, so that short text stays narrow and long text wraps.
 */
#include "Orvane/Components/OvEmptyState.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// The 64-point tile holding the symbol.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString &symbol, QWidget *parent) : QWidget(parent)
    {
        // paintEvent reads the name back from this property, so no member holds it.
        setProperty(OvSymbol::property, symbol);
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        fillRounded(painter, rect(), 16, theme.raised());
        const int side = OvSymbol::sideFor(28);
        const QRectF box(QRectF(rect()).center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
        OvSymbol::paint(painter, property(OvSymbol::property).toString(), box, theme.accent());
    }
};

// The detail: as wide as its text up to 380 points, as tall as its wrapped lines.
class DetailLabel : public QLabel {
public:
    using QLabel::QLabel;
    static constexpr int widest = 380;

    QSize sizeHint() const override
    {
        const int width = shownWidth(widest);
        // The height must be asked for at the same width that is returned, or the wrapped lines
        // would not fit.
        return QSize(width, QLabel::heightForWidth(width));
    }
    // A centred label is given its own width, not the column's: its height is that of its lines there.
    int heightForWidth(int width) const override { return QLabel::heightForWidth(shownWidth(width)); }
    // The width may shrink to 120, or to the text's own width when that is less: a hint of 300
    // gives 120, a hint of 80 stays 80. The height remains that of the hint.
    QSize minimumSizeHint() const override { return QSize(std::min(sizeHint().width(), 120), sizeHint().height()); }

private:
    // Text 100 wide asks for 102 and text 500 wide is held to 380; a narrower column lowers
    // either. The 2 extra leave slack around a line that just fits.
    int shownWidth(int available) const { return std::min({available, widest, fontMetrics().horizontalAdvance(text()) + 2}); }
};

} // namespace

OvEmptyState::OvEmptyState(const QString &symbol, const QString &title, const QString &detail,
                           std::optional<QString> actionTitle, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the vertical middle.
    column->addStretch(1);

    auto *tile = new SymbolTile(symbol, this);
    column->addWidget(tile, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    // With plain text set, markup characters in the title appear as written instead of being
    // interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setFont(OvTheme::titleFont());
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_detail = new DetailLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setText(detail);
    m_detail->setFont(OvTheme::bodyFont());
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_detail->setMaximumWidth(DetailLabel::widest);
    column->addWidget(m_detail, 0, Qt::AlignHCenter);

    // A button is made only when there is both a title and something to call; calling an empty
    // std::function would throw.
    if (actionTitle && action) {
        m_action = new OvButton(*actionTitle, OvActionRole::secondary, false, this);
        connect(m_action, &QAbstractButton::clicked, this, [action] { action(); });
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // followAppearance reacts only to later changes, so the first colours are set here, once both
    // labels exist.
    restyle();
    followAppearance(this, [this] { restyle(); });
}

void OvEmptyState::restyle()
{
    const OvTheme theme = OvTheme::current();
    // Starts from the label's own palette and replaces only the text colour, leaving its other
    // colours as they were.
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, theme.text());
    m_title->setPalette(title);
    QPalette detail = m_detail->palette();
    detail.setColor(QPalette::WindowText, theme.secondary());
    m_detail->setPalette(detail);
}

} // namespace orvane
