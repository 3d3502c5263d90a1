#include "Orvane/Settings/SettingsParts.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvHairline.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// A row laid out that much further to the leading side than it is given (layouts take no negative
// margins); its widgets are the card's, so the card's padding has room for it.
class LeadingOverhangRow final : public QHBoxLayout {
public:
    explicit LeadingOverhangRow(int overhang) : m_overhang(overhang) {}
    void setGeometry(const QRect &rect) override { QHBoxLayout::setGeometry(rect.adjusted(-m_overhang, 0, 0, 0)); }

private:
    int m_overhang;
};

} // namespace

QVBoxLayout *settingsColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

OvSurface *settingsCard(QWidget *parent, int spacing)
{
    auto *card = new OvSurface(16, parent);
    card->contentLayout()->setSpacing(spacing);
    card->contentLayout()->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return card;
}

QLabel *settingsText(const QString &text, SettingsTextKind kind, QWidget *parent)
{
    return styleSettingsText(new QLabel(parent), text, kind);
}

QLabel *styleSettingsText(QLabel *label, const QString &text, SettingsTextKind kind)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    switch (kind) {
    case SettingsTextKind::heading: label->setFont(OvTheme::systemFont(13, QFont::DemiBold)); break;
    case SettingsTextKind::body:
    case SettingsTextKind::primary: label->setFont(OvTheme::systemFont(13)); break;
    case SettingsTextKind::emphasis: label->setFont(OvTheme::systemFont(13, QFont::Medium)); break;
    case SettingsTextKind::small: label->setFont(OvTheme::systemFont(12)); break;
    case SettingsTextKind::path: {
        QFont font = OvTheme::monoFont();
        font.setPixelSize(12);
        label->setFont(font);
        // A long path breaks anywhere rather than widening the page.
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        break;
    }
    }
    const bool secondary = kind == SettingsTextKind::body || kind == SettingsTextKind::small || kind == SettingsTextKind::path;
    const auto restyle = [label, secondary] {
        const OvTheme theme = OvTheme::current();
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary ? theme.secondary() : theme.text());
        label->setPalette(palette);
    };
    restyle();
    followAppearance(label, restyle);
    return label;
}

QCheckBox *settingsSwitch(const QString &label, std::function<bool()> value, std::function<void(bool)> toggled, QWidget *parent)
{
    // Drawn by the design style: an accent box with a check when on, an edge in the secondary colour
    // when off, and the accent ring of every control while the keyboard is on it.
    auto *box = new QCheckBox(label, parent);
    box->setFont(OvTheme::systemFont(13, QFont::Medium));
    box->setChecked(value());
    QObject::connect(box, &QCheckBox::clicked, box, [box, value = std::move(value), toggled = std::move(toggled)](bool on) {
        toggled(on);
        const QSignalBlocker blocker(box);
        box->setChecked(value());
    });
    return box;
}

QHBoxLayout *settingsLinkRow(const QList<QWidget *> &links, int spacing)
{
    auto *row = new LeadingOverhangRow(ovButtonLook(OvActionRole::quiet, false, {}, OvTheme::current()).sidePadding);
    row->setSpacing(spacing);
    for (QWidget *link : links) {
        if (auto *button = qobject_cast<OvButton *>(link)) button->setLink(true);
        row->addWidget(link);
    }
    row->addStretch(1);
    return row;
}

QWidget *settingsRule(QWidget *parent) { return new OvHairline(0.6, parent); }

} // namespace orvane
