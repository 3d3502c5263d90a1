#pragma once
// The sheet that shows another app's address as a QR code to scan with a phone or tablet.
#include "TavrinCore/PromotedApp.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace orvane {

class OvButton;

// What the sheet shows: the code encodes `code`; the text below it names `url`.
struct ShownCode {
    QString app;
    tavrin::OurAppDestination destination = tavrin::OurAppDestination::appStore;
    QUrl code;
    QUrl url;
    // The sheet's identity: values with the same `code` are the same sheet, though unequal when `url` differs.
    QString id() const { return code.toString(QUrl::FullyEncoded); }
    bool operator==(const ShownCode &) const = default;
};

namespace QRCode {
// The code of `text` at level M in 8-bit mode, each module `scale` pixels, black on white with no quiet
// zone (the sheet's white card gives it). None when the text does not fit or the scale is not positive.
std::optional<QImage> image(const QString &text, int scale);
} // namespace QRCode

class QRCodeSheet final : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeSheet(ShownCode code, int side = 240, QWidget *parent = nullptr);

    const ShownCode &code() const { return m_code; }
    QString title() const;
    // The white card with the code, or nullptr when no code could be made.
    QWidget *card() const { return m_card; }
    OvButton *doneButton() const { return m_done; }

Q_SIGNALS:
    // "Done": whoever presented the sheet closes it.
    void done();

private:
    void restyle();

    ShownCode m_code;
    QLabel *m_title;
    QWidget *m_card = nullptr;
    QLabel *m_caption;
    OvButton *m_done;
};

} // namespace orvane
