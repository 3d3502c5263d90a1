/*
 * Turns an address into a QR image and builds the sheet that shows it with a title, a caption, the
 * written address and a button. The constructor sets everything up once from the ShownCode: its
 * `code` goes into the image, its `url` is what people read. Later only the caption's colour
 * changes, through restyle().
 */
#include "Orvane/Account/QRCodeSheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <qrencode.h>

#include <memory>

namespace orvane {

namespace {

// The code on a white card whatever the appearance, drawn with hard module edges.
class QRCodeCard final : public QWidget {
public:
    QRCodeCard(QImage image, int side, QWidget *parent) : QWidget(parent), m_image(std::move(image)), m_side(side)
    {
        // The image has no blank border of its own, so the white padding serves as one. For a side
        // of 240 it is 17 points, giving an edge of 274.
        const int edge = side + 2 * qRound(side / 14.0);
        setFixedSize(edge, edge);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), 20, Qt::white);
        // Smoothing would blur the modules when the larger image is scaled to the card.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const qreal padding = m_side / 14.0;
        painter.drawImage(QRectF(padding, padding, m_side, m_side), m_image);
    }

private:
    QImage m_image;
    int m_side;
};

} // namespace

std::optional<QImage> QRCode::image(const QString &text, int scale)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. The pointer frees the symbol on every return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    // Encoding fails, for instance, when the text is too long for any symbol.
    if (!code || scale <= 0) return std::nullopt;
    const int width = code->width;
    QImage image(width * scale, width * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The modules lie row by row, one byte each, with black in the lowest bit. At width 25 and
    // scale 16, module x 2, y 1 is byte 27 and fills the square at 32, 16.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1) painter.fillRect(x * scale, y * scale, scale, scale, Qt::black);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

QRCodeSheet::QRCodeSheet(ShownCode code, int side, QWidget *parent) : QWidget(parent), m_code(std::move(code))
{
    setObjectName(QStringLiteral("qr-code-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(28);
    m_title = new QLabel(title(), this);
    // Plain text, so markup in an app's name is shown as it is written.
    m_title->setTextFormat(Qt::PlainText);
    QFont font = OvTheme::titleFont();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    // Without an image the card is left out and the written address still leads there.
    if (const std::optional<QImage> image = QRCode::image(m_code.code.toString(QUrl::FullyEncoded), 16)) {
        m_card = new QRCodeCard(*image, side, this);
        m_card->setAccessibleName(QStringLiteral("QR code for ") + m_code.url.toString(QUrl::FullyEncoded));
        column->addWidget(m_card, 0, Qt::AlignHCenter);
    }
    m_caption = new QLabel(QStringLiteral("Scan with the camera on your iPhone or iPad, or go to:"), this);
    m_caption->setTextFormat(Qt::PlainText);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    auto *address = new QLabel(m_code.url.toString(QUrl::FullyEncoded), this);
    address->setObjectName(QStringLiteral("qr-code-address"));
    address->setTextFormat(Qt::PlainText);
    address->setFont(OvTheme::monoFont());
    address->setAlignment(Qt::AlignHCenter);
    address->setWordWrap(true);
    // At most three lines.
    address->setMaximumHeight(3 * QFontMetrics(address->font()).lineSpacing());
    // Added without an alignment, unlike the other parts, so the label gets the full width to wrap
    // in.
    column->addWidget(address);
    m_done = new OvButton(QStringLiteral("Done"), OvActionRole::secondary, false, this);
    // The sheet does not close itself; whoever holds it listens for done.
    connect(m_done, &QAbstractButton::clicked, this, &QRCodeSheet::done);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

QString QRCodeSheet::title() const { return m_code.app + QStringLiteral(" \u00B7 ") + tavrin::title(m_code.destination); }

void QRCodeSheet::restyle()
{
    // Starting from the label's own palette changes the text colour and nothing else.
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, OvTheme::current().secondary());
    m_caption->setPalette(palette);
}

} // namespace orvane
