/*
 * Builds an app's card out of labels, an icon, a hand-written button layout and a painted
 * background, and runs the opacity pulse for placeholder widgets. The card creates its children
 * once in its constructor, then asks the icon cache for the image when it is shown and keeps what
 * arrives. One reveal fraction drives the icon's opacity and the exchange of tint wash for glow,
 * so the two stay in step. Redacting leaves texts and sizes in place and changes only what is
 * drawn, apart from the buttons, whose titles are blanked at a held width. Pressed buttons leave
 * the card through the callback it was given.
 */
#include "Orvane/Account/OurAppRow.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvTheme.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QFutureWatcher>
#include <QtCore/QSequentialAnimationGroup>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QVariantAnimation>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane {

namespace {

using tavrin::OurAppAction;
using tavrin::OurAppDestination;

// The ease-in-out timing curve of the pulse (control points 0.42, 0 and 0.58, 1).
QEasingCurve pulseEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The third point is the end of the segment; an easing spline has to finish at (1, 1) for an
    // animation to land on its end value.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// "This app": caption text in the tint on a capsule of the tint at 15 %.
class OurAppBadgeLabel final : public QLabel {
public:
    explicit OurAppBadgeLabel(QWidget *parent) : QLabel(QStringLiteral("This app"), parent)
    {
        setObjectName(QStringLiteral("our-app-badge"));
        setTextFormat(Qt::PlainText);
        QFont font = OvTheme::captionFont();
        font.setWeight(QFont::DemiBold);
        setFont(font);
        // Contents margins count towards the label's size hint, so the capsule gets its room
        // around the text without any size being set.
        setContentsMargins(8, 3, 8, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        restyle();
        // The palette stores a copy of the accent colour, so it has to be written again when the
        // appearance changes; the capsule reads the theme on each paint.
        followAppearance(this, [this] { restyle(); });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own: a widget can't have
            // two active painters at once. The capsule must also come first, or it would cover the
            // text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            fillRounded(painter, QRectF(rect()), height() / 2.0, withOpacity(OvTheme::current().accent(), 0.15));
        }
        QLabel::paintEvent(event);
    }

private:
    void restyle()
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, OvTheme::current().accent());
        setPalette(palette);
    }
};

// `revealed`: how far the glow has faded in over the tint wash it replaces.
void paintOurAppCardBackground(QPainter &painter, const QRectF &card, const std::optional<QImage> &glow, double revealed)
{
    const OvTheme theme = OvTheme::current();
    const QPainterPath shape = roundedPath(card, OurAppRow::cardRadius);
    painter.fillPath(shape, theme.raised());

    // The glow, or a wash of the tint without one, fading out towards the bottom.
    QImage layer(card.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is blended onto
    // it.
    layer.fill(Qt::transparent);
    {
        // The wash and glow get a layer of their own because the fade below erases by alpha; done
        // directly on the card it would eat into the raised fill too.
        QPainter wash(&layer);
        const QRectF area(QPointF(0, 0), card.size());
        const bool glows = glow && !glow->isNull();
        // Wash and glow cross-fade. In the dark theme at revealed 0.25 the wash has opacity 0.2 *
        // 0.75 = 0.15 and the glow 0.45 * 0.25 = 0.1125. Without a usable glow the wash stays at
        // full strength whatever `revealed` says.
        const double tint = glows ? 1 - revealed : 1;
        if (tint > 0) wash.fillRect(area, withOpacity(theme.accent(), (theme.dark ? 0.2 : 0.1) * tint));
        if (glows && revealed > 0) {
            wash.setRenderHint(QPainter::SmoothPixmapTransform);
            wash.setOpacity((theme.dark ? 0.45 : 0.32) * revealed);
            // Fills the card and crops the excess evenly. A 48 x 48 glow on a 400 x 200 card grows
            // to 400 x 400 and is drawn from y = -100, losing 100 at the top and at the bottom.
            const QSizeF filled = QSizeF(glow->size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
            wash.drawImage(QRectF(area.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), *glow);
        }
        QLinearGradient fade(area.topLeft(), area.bottomLeft());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(0.45, QColor::fromRgbF(0, 0, 0, 0.35f));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        // DestinationIn keeps what is already painted, multiplied by the gradient's alpha, so the
        // gradient's black never shows. It has to be the last step on the layer: anything painted
        // afterwards would not fade out.
        wash.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        wash.fillRect(area, fade);
    }
    painter.save();
    // The layer is a plain rectangle, so the clip rounds its corners. Restoring afterwards keeps
    // the clip away from the border stroke.
    painter.setClipPath(shape);
    painter.drawImage(card.topLeft(), layer);
    painter.restore();
    // Moving the one-unit line in by half its width keeps all of it inside the card, and the
    // radius shrinks by the same half so the curves stay parallel.
    strokeRounded(painter, card.adjusted(0.5, 0.5, -0.5, -0.5), OurAppRow::cardRadius - 0.5,
                  withOpacity(theme.text(), theme.dark ? 0.12 : 0.07), 1);
}

} // namespace

// Pulse

Pulse::Pulse(QWidget *target) : QObject(target), m_target(target), m_effect(new QGraphicsOpacityEffect(target)), m_cycle(new QSequentialAnimationGroup(this))
{
    // A widget has a single graphics effect and owns it: this call deletes any effect the target
    // had, and a later setGraphicsEffect on the target would leave m_effect dangling.
    target->setGraphicsEffect(m_effect);
    // The second phase starts where the first ends and ends where the first starts, so the 1.8 s
    // loop has no jump at either seam.
    for (const auto &[from, to] : {std::pair(bright, dim), std::pair(dim, bright)}) {
        auto *phase = new QVariantAnimation(m_cycle);
        phase->setStartValue(from);
        phase->setEndValue(to);
        phase->setDuration(phaseMilliseconds);
        phase->setEasingCurve(pulseEasing());
        connect(phase, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { m_effect->setOpacity(value.toDouble()); });
        m_cycle->addAnimation(phase);
    }
    // -1 repeats without end; follow() is what stops it.
    m_cycle->setLoopCount(-1);
    connect(&Appearance::current(), &Appearance::changed, this, &Pulse::follow);
    target->installEventFilter(this);
    // The target may be visible already, and reduced motion may already be on, so the state is
    // settled once without waiting for an event.
    follow();
}

// Only listens in: returning false lets the target handle the event as usual.
bool Pulse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) follow();
    return false;
}

double Pulse::opacity() const { return m_effect->opacity(); }

bool Pulse::animating() const { return m_cycle->state() == QAbstractAnimation::Running; }

QAbstractAnimation *Pulse::cycle() const { return m_cycle; }

// Settles the pulse from the current state alone, so it can be called at any time and any number
// of times. Reduced motion is tested first and therefore decides the opacity for hidden targets as
// well.
void Pulse::follow()
{
    if (Appearance::current().reduceMotion()) {
        m_cycle->stop();
        m_effect->setOpacity(still);
        return;
    }
    // Runs only while the placeholders are on screen.
    if (!m_target->isVisible()) {
        m_cycle->stop();
        m_effect->setOpacity(bright);
        return;
    }
    // A cycle that is already running is left alone, so a repeated call does not throw the pulse
    // back to its start.
    if (m_cycle->state() == QAbstractAnimation::Stopped) {
        m_effect->setOpacity(bright);
        m_cycle->start();
    }
}

// Icon

OurAppIcon::OurAppIcon(QString name, QWidget *parent) : QWidget(parent), m_name(std::move(name))
{
    setObjectName(QStringLiteral("our-app-icon"));
    setFixedSize(side, side);
    followAppearance(this);
}

void OurAppIcon::setImageOpacity(double opacity)
{
    // The card calls this from its reveal callback; an unchanged value costs no repaint.
    if (opacity == m_imageOpacity) return;
    m_imageOpacity = opacity;
    update();
}

const QImage &OurAppIcon::shadow()
{
    // Computed on the first call and then shared by every icon, which works because the shape
    // depends on constants only.
    static const QImage blurred = [] {
        // 60 + 2 * 12 = 84 pixels on each side.
        const int extent = side + 2 * shadowMargin;
        QImage shape(extent, extent, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(roundedPath(QRectF(shadowMargin, shadowMargin, side, side), radius), QColor(0, 0, 0));
        }
        // A Gaussian of the alpha with sigma half the blur radius, rows then columns.
        const double sigma = shadowRadius / 2;
        // Sigma is 60 / 14 / 2, about 2.14, so three sigmas are 6.43 and the reach is 7, giving 15
        // weights. The reach must stay below shadowMargin (12), or the blur would be cut off at
        // the image's edge.
        const int reach = int(std::ceil(3 * sigma));
        std::vector<double> kernel(std::size_t(2 * reach + 1));
        double sum = 0;
        // The inner assignment stores the raw weight and its value is then added to the sum.
        // Dividing by that sum makes the weights total 1, so the middle of the shape keeps its
        // full alpha.
        for (int i = -reach; i <= reach; ++i) sum += kernel[std::size_t(i + reach)] = std::exp(-(i * i) / (2 * sigma * sigma));
        for (double &weight : kernel) weight /= sum;
        std::vector<double> alpha(std::size_t(extent * extent)), pass(alpha.size());
        for (int y = 0; y < extent; ++y)
            for (int x = 0; x < extent; ++x) alpha[std::size_t(y * extent + x)] = qAlpha(shape.pixel(x, y)) / 255.0;
        // A Gaussian splits into a horizontal and a vertical pass, so a pixel needs 15 + 15
        // samples, not 15 * 15. The swap feeds the first pass into the second and leaves the final
        // result in `alpha`.
        for (int step = 0; step < 2; ++step) {
            for (int y = 0; y < extent; ++y)
                for (int x = 0; x < extent; ++x) {
                    double total = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        const int u = step == 0 ? std::clamp(x + i, 0, extent - 1) : x;
                        const int v = step == 0 ? y : std::clamp(y + i, 0, extent - 1);
                        total += kernel[std::size_t(i + reach)] * alpha[std::size_t(v * extent + u)];
                    }
                    pass[std::size_t(y * extent + x)] = total;
                }
            std::swap(alpha, pass);
        }
        // Fully covered pixels get qRound(255 * 0.14) = 36. The colour is black, so its channels
        // are zero and premultiplying changes nothing.
        QImage result(extent, extent, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < extent; ++y)
            for (int x = 0; x < extent; ++x) result.setPixel(x, y, qRgba(0, 0, 0, qRound(255 * shadowOpacity * alpha[std::size_t(y * extent + x)])));
        return result;
    }();
    return blurred;
}

// No image brings back the empty square and its letter. The image opacity is left as it was last
// set, so the caller sets that separately.
void OurAppIcon::setImage(std::optional<QImage> image)
{
    m_image = std::move(image);
    update();
}

// Affects the letter alone: paintEvent still draws an image that has been set.
void OurAppIcon::setRedacted(bool redacted)
{
    m_redacted = redacted;
    update();
}

QString OurAppIcon::monogram() const
{
    if (m_image || m_redacted || m_name.isEmpty()) return {};
    // Cuts at a grapheme boundary, not after one QChar, so a surrogate pair or a letter with a
    // combining accent stays whole: "e" followed by U+0301 gives both code units. If no boundary
    // is found, one code unit is taken.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, m_name);
    const qsizetype end = characters.toNextBoundary();
    return m_name.left(end > 0 ? end : 1);
}

void OurAppIcon::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(rect());
    const QPainterPath shape = roundedPath(square, radius);
    if (m_image) {
        // Under a fading image the empty square shows through.
        if (m_imageOpacity < 1) painter.fillPath(shape, withOpacity(theme.text(), 0.09));
        painter.save();
        painter.setOpacity(m_imageOpacity);
        painter.setClipPath(shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled to cover the square and centred: a 120 x 60 image keeps that size, is drawn from
        // x = -30 and loses 30 on each side to the clip.
        const QSizeF filled = QSizeF(m_image->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(square.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), *m_image);
        painter.restore();
    } else {
        painter.fillPath(shape, withOpacity(theme.text(), 0.09));
        if (const QString letter = monogram(); !letter.isEmpty()) {
            painter.setFont(OvTheme::systemFont(25, QFont::DemiBold));
            painter.setPen(withOpacity(theme.text(), 0.3));
            painter.drawText(square, Qt::AlignCenter, letter);
        }
    }
    strokeRounded(painter, square.adjusted(0.25, 0.25, -0.25, -0.25), radius, withOpacity(theme.text(), 0.1), 0.5);
}

// Text

OurAppText::OurAppText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Names and descriptions come from the service: shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
}

// The text itself stays in the label, so its size hint, and with it the card's layout, is the same
// with and without redaction.
void OurAppText::setRedacted(bool redacted)
{
    m_redacted = redacted;
    update();
}

void OurAppText::paintEvent(QPaintEvent *event)
{
    if (!m_redacted) {
        QLabel::paintEvent(event);
        return;
    }
    // The lines the text would take, each as a block of its width.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = contentsRect();
    // Lays the text out a second time with the label's own font and wrapping, because QLabel does
    // not expose where its lines break.
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    const QColor block = withOpacity(OvTheme::current().text(), 0.12);
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set first: it decides how much text the line takes, and so its
        // natural width and where the next line begins.
        line.setLineWidth(area.width());
        const QRectF bar(area.left(), area.top() + y + 2, std::min<qreal>(line.naturalTextWidth(), area.width()), line.height() - 4);
        // QRect::bottom() is top + height - 1, hence the + 1. Lines that no longer fit, such as a
        // third line of a name limited to two, get no bar.
        if (bar.bottom() > area.bottom() + 1) break;
        fillRounded(painter, bar, 3, block);
        y += line.height();
    }
    layout.endLayout();
}

// Buttons

OurAppButtonsLayout::OurAppButtonsLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items and deletes them here; the buttons inside them belong to their parent
// widget. takeAt(0) returns null once the list is empty, which ends the loop.
OurAppButtonsLayout::~OurAppButtonsLayout()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void OurAppButtonsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *OurAppButtonsLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

// Hands the item over to the caller, who must delete it. QLayout expects null for an index out of
// range.
QLayoutItem *OurAppButtonsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

// Tries the widest arrangement first. Hints of 120, 100 and 90 need 330 in one row; at 250 that
// fails, but max(120, 100 + 10 + 90) = 200 fits, so the first goes above. At 150 neither fits and
// the result is a column.
OurAppButtonsLayout::Arrangement OurAppButtonsLayout::arrangementFor(int width) const
{
    const auto together = [](const QList<QLayoutItem *> &items) {
        int sum = 0;
        for (const QLayoutItem *item : items) sum += item->sizeHint().width();
        return sum + spacing * std::max(0, int(items.size()) - 1);
    };
    // A lone button counts as a row even when it is wider than the width, since no other
    // arrangement would help it.
    if (m_items.size() <= 1 || together(m_items) <= width) return Arrangement::row;
    if (std::max(m_items.first()->sizeHint().width(), together(m_items.mid(1))) <= width) return Arrangement::firstAbove;
    return Arrangement::column;
}

// Measuring and placing both go through this split, so the height promised for a width is the one
// setGeometry uses. No returned row is empty: firstAbove is chosen only with two or more items.
QList<QList<QLayoutItem *>> OurAppButtonsLayout::rowsFor(int width) const
{
    if (m_items.isEmpty()) return {};
    switch (arrangementFor(width)) {
    case Arrangement::row: return {m_items};
    case Arrangement::firstAbove: return {m_items.mid(0, 1), m_items.mid(1)};
    case Arrangement::column: break;
    }
    QList<QList<QLayoutItem *>> rows;
    for (QLayoutItem *item : m_items) rows.append({item});
    return rows;
}

int OurAppButtonsLayout::heightForWidth(int width) const
{
    int height = 0;
    const QList<QList<QLayoutItem *>> rows = rowsFor(width);
    for (const QList<QLayoutItem *> &row : rows) {
        int tallest = 0;
        for (const QLayoutItem *item : row) tallest = std::max(tallest, item->sizeHint().height());
        height += tallest;
    }
    return height + spacing * std::max(0, int(rows.size()) - 1);
}

// The preferred width holds all buttons side by side, so the height asked for here is that of a
// single row.
QSize OurAppButtonsLayout::sizeHint() const
{
    int width = 0;
    for (const QLayoutItem *item : m_items) width += item->sizeHint().width();
    width += spacing * std::max(0, int(m_items.size()) - 1);
    return QSize(width, heightForWidth(width));
}

// The narrowest width that cuts no button is that of the widest one; the height is whatever
// arrangement results from it.
QSize OurAppButtonsLayout::minimumSize() const
{
    int widest = 0;
    for (const QLayoutItem *item : m_items) widest = std::max(widest, item->sizeHint().width());
    return QSize(widest, heightForWidth(widest));
}

void OurAppButtonsLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle that geometry() returns, which OurAppRow::arrangement()
    // reads later.
    QLayout::setGeometry(rect);
    int y = rect.top();
    for (const QList<QLayoutItem *> &row : rowsFor(rect.width())) {
        int tallest = 0;
        for (const QLayoutItem *item : row) tallest = std::max(tallest, item->sizeHint().height());
        const int count = int(row.size());
        // Rows are never empty, so the division is defined. At width 304 with three buttons the
        // share is 284 / 3 = 94; the last starts at 208 and takes 96.
        const int share = (rect.width() - spacing * (count - 1)) / count;
        int x = rect.left();
        for (int i = 0; i < count; ++i) {
            // The last takes what rounding left over, so the row ends at the edge.
            const int width = i == count - 1 ? rect.right() + 1 - x : share;
            row[i]->setGeometry(QRect(x, y, width, tallest));
            x += width + spacing;
        }
        y += tallest + spacing;
    }
}

// Card

OurAppRow::OurAppRow(tavrin::PromotedApp app, bool isThisApp, QList<OurAppAction> actions, Perform perform, AppIconCache &icons, QWidget *parent)
    : QWidget(parent), m_app(std::move(app)), m_isThisApp(isThisApp), m_actions(std::move(actions)), m_perform(std::move(perform)), m_icons(icons)
{
    setObjectName(QStringLiteral("our-app-row"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    m_icon = new OurAppIcon(m_app.name, this);
    header->addWidget(m_icon, 0, Qt::AlignTop);
    // Ease-out: control points 0, 0 and 0.58, 1.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    // The callback reads m_reveal and m_icon, so both must be assigned before it first runs.
    // update() repaints the card because its background depends on the same fraction as the icon.
    m_reveal = new OvMotion(
        [this] {
            m_icon->setImageOpacity(m_reveal->fraction());
            update();
        },
        fadeMilliseconds, easeOut, this);
    m_titleBlock = new QWidget(this);
    // With the stretches above and below, a short title is centred beside the icon, while a longer
    // one makes the header grow.
    m_titleBlock->setMinimumHeight(OurAppIcon::side);
    auto *title = new QVBoxLayout(m_titleBlock);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(4);
    title->addStretch(1);
    m_name = new OurAppText(m_app.name, m_titleBlock);
    m_name->setObjectName(QStringLiteral("our-app-name"));
    m_name->setWordWrap(true);
    QFont nameFont = OvTheme::largeTitleFont();
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    // At most two lines of the name.
    m_name->setMaximumHeight(2 * QFontMetrics(nameFont).lineSpacing());
    title->addWidget(m_name);
    QString accessibleTitle = m_app.name;
    // Platforms, badge, description and button layout exist only when there is something to show;
    // otherwise their pointers stay null and later code has to test them.
    if (!m_app.platforms.isEmpty()) {
        m_platforms = new OurAppText(platformLine(m_app.platforms), m_titleBlock);
        m_platforms->setObjectName(QStringLiteral("our-app-platforms"));
        m_platforms->setWordWrap(true);
        m_platforms->setAccessibleName(platformAccessibleName(m_app.platforms));
        title->addWidget(m_platforms);
        accessibleTitle += QStringLiteral(", ") + platformAccessibleName(m_app.platforms);
    }
    title->addStretch(1);
    m_titleBlock->setAccessibleName(accessibleTitle);
    header->addWidget(m_titleBlock, 1);
    if (m_isThisApp) {
        m_badge = new OurAppBadgeLabel(this);
        header->addWidget(m_badge, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (!m_app.shortDescription.isEmpty()) {
        m_description = new OurAppText(m_app.shortDescription, this);
        m_description->setObjectName(QStringLiteral("our-app-description"));
        m_description->setWordWrap(true);
        m_description->setFont(OvTheme::bodyFont());
        column->addWidget(m_description);
    }

    if (!m_actions.isEmpty()) {
        // The stretch takes up spare height, so the buttons stay at the bottom edge when the card
        // is made taller than it needs.
        column->addStretch(1);
        column->addSpacing(2);
        // Created without a parent; adding it to the column below hands over ownership.
        m_buttonsLayout = new OurAppButtonsLayout;
        for (const OurAppAction &action : std::as_const(m_actions)) {
            const bool prominent = action == m_actions.constFirst();
            auto *button = new OvButton(actionTitle(action.destination), prominent ? OvActionRole::primary : OvActionRole::secondary, false, this);
            button->setAccessibleDescription(actionHint(action));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The action is captured by copy, so the handler does not depend on the list. An empty
            // callback makes the click do nothing.
            connect(button, &QAbstractButton::clicked, this, [this, action] {
                if (m_perform) m_perform(action);
            });
            m_buttonsLayout->addWidget(button);
            // Buttons are appended in the order of m_actions, one for one; button() and
            // setRedacted() pair the two lists by index.
            m_buttons.append(button);
        }
        // One (large) control size for every button of the card, the prominent one's.
        int tallest = 0;
        for (const OvButton *button : std::as_const(m_buttons)) tallest = std::max(tallest, button->sizeHint().height());
        for (OvButton *button : std::as_const(m_buttons)) button->setFixedHeight(tallest);
        column->addLayout(m_buttonsLayout);
    } else {
        column->addStretch(1);
    }

    const auto restyle = [this] {
        // The casts give the braced list one element type. Either label may be null.
        for (QLabel *label : {static_cast<QLabel *>(m_platforms), static_cast<QLabel *>(m_description)}) {
            if (!label) continue;
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, OvTheme::current().secondary());
            label->setPalette(palette);
        }
    };
    restyle();
    followAppearance(this, restyle);
    // At this point only the cache can supply an icon; a download waits until the card is shown.
    showIcon();
    // An icon the cache already holds is there from the first frame.
    if (icon()) m_reveal->set(true, false);
}

QString OurAppRow::actionTitle(OurAppDestination destination)
{
    switch (destination) {
    case OurAppDestination::appStore: return QStringLiteral("App Store");
    case OurAppDestination::testFlight: return QStringLiteral("TestFlight");
    case OurAppDestination::website: return QStringLiteral("Website");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString OurAppRow::actionHint(const OurAppAction &action)
{
    // The order of the tests matters: the kind of action is looked at before its destination, so a
    // code to scan for the website is described as a code.
    if (std::holds_alternative<OurAppAction::StoreSheet>(action.kind) || std::holds_alternative<OurAppAction::OpenOrShowCode>(action.kind))
        return QStringLiteral("Shows the app in the App Store");
    if (std::holds_alternative<OurAppAction::QRCode>(action.kind)) return QStringLiteral("Shows a code to scan with your iPhone or iPad");
    if (action.destination == OurAppDestination::website) return QStringLiteral("Opens the website");
    return QStringLiteral("Opens ") + actionTitle(action.destination);
}

QStringList OurAppRow::sortedPlatformCodes(const QStringList &platforms)
{
    // The rank is the position in allAppPlatforms, or the list's size for an unknown code, which
    // puts it behind all known ones. The stable sort then keeps unknown codes in the order given.
    const auto rank = [](const QString &code) {
        for (std::size_t i = 0; i < tavrin::allAppPlatforms.size(); ++i)
            if (tavrin::toString(tavrin::allAppPlatforms[i]) == code) return int(i);
        return int(tavrin::allAppPlatforms.size());
    };
    QStringList sorted = platforms;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) { return rank(a) < rank(b); });
    return sorted;
}

namespace {
QStringList ourAppPlatformNames(const QStringList &platforms)
{
    // A throwaway app carries the sorted codes, so the names come from the same lookup the app
    // type uses.
    tavrin::PromotedApp named;
    named.platforms = OurAppRow::sortedPlatformCodes(platforms);
    return named.platformDisplayNames();
}
} // namespace

QString OurAppRow::platformLine(const QStringList &platforms)
{
    QStringList names = ourAppPlatformNames(platforms);
    // The only ordinary space left is the one after the dot, so a wrapped line breaks just there:
    // "One Two" and "Three" can split into "One Two ·" and "Three", but never inside "One Two".
    for (QString &name : names) name.replace(QChar(u' '), QChar(0x00A0));
    return names.join(QStringLiteral("\u00A0\u00B7 "));
}

QString OurAppRow::platformAccessibleName(const QStringList &platforms) { return ourAppPlatformNames(platforms).join(QStringLiteral(", ")); }

std::optional<AppIcon> OurAppRow::icon() const
{
    if (m_loadedIcon) return m_loadedIcon;
    if (m_app.iconURL) return m_icons.cachedIcon(*m_app.iconURL);
    return std::nullopt;
}

// Also none when there is an icon but no glow was made for it; the background then keeps its tint
// wash.
std::optional<QImage> OurAppRow::glow() const
{
    const std::optional<AppIcon> shown = icon();
    return shown ? shown->glow : std::nullopt;
}

// The first action with this destination wins; null when the card has none.
OvButton *OurAppRow::button(OurAppDestination destination) const
{
    for (int i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].destination == destination) return m_buttons[i];
    return nullptr;
}

OurAppButtonsLayout::Arrangement OurAppRow::arrangement() const
{
    if (!m_buttonsLayout) return OurAppButtonsLayout::Arrangement::row;
    // Based on the width from the last layout pass, so the answer means something only after the
    // card has been laid out.
    return m_buttonsLayout->arrangementFor(m_buttonsLayout->geometry().width());
}

void OurAppRow::setRedacted(bool redacted)
{
    m_redacted = redacted;
    m_icon->setRedacted(redacted);
    for (OurAppText *text : {m_name, m_platforms, m_description})
        if (text) text->setRedacted(redacted);
    for (int i = 0; i < m_buttons.size(); ++i) {
        OvButton *button = m_buttons[i];
        // A blank plate of the titled button's size.
        const QString title = actionTitle(m_actions[i].destination);
        if (redacted) {
            // A temporary button with the title is measured because the real one is about to lose
            // its text. The accessible name keeps the title available to assistive tools while the
            // plate is blank.
            button->setMinimumWidth(OvButton(title).sizeHint().width());
            button->setText(QString());
            button->setAccessibleName(title);
        } else {
            button->setMinimumWidth(0);
            button->setText(title);
        }
    }
}

// Loading starts on showing, so a card that is never shown requests nothing. It also runs on each
// later show, which gives a failed load another try.
void OurAppRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadIcon();
}

void OurAppRow::loadIcon()
{
    if (m_loading || !m_app.iconURL) return;
    if (icon()) {
        // Another card brought it into the cache since this one was made.
        if (!m_icon->image()) {
            showIcon();
            m_reveal->set(true, false);
        }
        return;
    }
    // Stops a hide and show during the download from adding a second watcher.
    m_loading = true;
    auto *watcher = new QFutureWatcher<std::optional<AppIcon>>(this);
    // Connected before setFuture, so the end of a future that has already finished is not missed.
    // The watcher is a child of the card, and the card is the connection's context, so the handler
    // can't run after the card is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_loading = false;
        // A cancelled future finishes without a result, and asking it for one is not allowed; it
        // counts as no icon.
        const std::optional<AppIcon> loaded = watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        // Deletion is deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        // A missing icon leaves the monogram and the tint wash.
        if (!loaded) return;
        // Stored first, because showIcon() and glow() read it through icon().
        m_loadedIcon = loaded;
        // The icon widget starts at opacity 1, so it is set to the reveal's fraction before the
        // image goes in; otherwise the image could appear at full strength before its fade.
        m_icon->setImageOpacity(m_reveal->fraction());
        showIcon();
        // The icon and the glow come in together; at once when motion is reduced.
        m_reveal->set(true, !Appearance::current().reduceMotion());
    });
    watcher->setFuture(m_icons.icon(*m_app.iconURL));
}

void OurAppRow::showIcon()
{
    const std::optional<AppIcon> shown = icon();
    m_icon->setImage(shown ? std::optional<QImage>(shown->image) : std::nullopt);
    // setImage repaints the icon widget only; the glow is painted by the card itself.
    update();
}

void OurAppRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOurAppCardBackground(painter, QRectF(rect()), glow(), m_reveal->fraction());
    const QRect icon = m_icon->geometry();
    // The card draws the shadow because it reaches beyond the icon widget, which would clip it;
    // child widgets paint after their parent, so the icon lands on top. For an icon at (18, 18)
    // the shadow image starts at (6, 7.875).
    painter.drawImage(QPointF(icon.x() - OurAppIcon::shadowMargin, icon.y() - OurAppIcon::shadowMargin + OurAppIcon::shadowOffset), OurAppIcon::shadow());
}

// Card without buttons

OtherAppRow::OtherAppRow(tavrin::PromotedApp app, AppIconCache &icons, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No actions means that no buttons are built, so the empty callback is never reached; `false`
    // leaves out the badge.
    m_row = new OurAppRow(std::move(app), false, {}, {}, icons, this);
    layout->addWidget(m_row);
}

} // namespace orvane
