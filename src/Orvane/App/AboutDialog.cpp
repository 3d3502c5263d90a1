/*
 * Builds the About window once, in its constructor: the mark beside three labels, with a Close
 * button below them. The two line functions turn bundle values into text, and bundleText()
 * supplies "unknown" for a value the bundle lacks, so a line reads whole whatever is missing. The
 * bundle is read during construction and not kept.
 */
#include "Orvane/App/AboutDialog.h"

#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// Only an absent value is replaced: an empty string returned by infoText() is shown as it is.
QString bundleText(const platform::Bundle &bundle, const char *key)
{
    return bundle.infoText(QString::fromLatin1(key)).value_or(QStringLiteral("unknown"));
}

QLabel *aboutLabel(const QString &text, const char *name, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Bundle values are shown literally; with Qt's automatic detection a value such as "<b>1</b>"
    // would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    return label;
}

} // namespace

QString AboutDialog::versionLine(const platform::Bundle &bundle)
{
    // Each value falls back by itself: version 1.4 without a build reads "Version 1.4 (unknown)".
    return QStringLiteral("Version ") + bundleText(bundle, "CFBundleShortVersionString") + QStringLiteral(" (")
           + bundleText(bundle, "CFBundleVersion") + QLatin1Char(')');
}

QString AboutDialog::channelLine(const platform::Bundle &bundle)
{
    return QStringLiteral("Channel: ") + bundleText(bundle, "TavrinDistributionChannel");
}

AboutDialog::AboutDialog(const platform::Bundle &bundle, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about-orvane"));
    setWindowTitle(QStringLiteral("About Orvane"));
    setMinimumWidth(340);
    applyPageBackground(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    auto *header = new QHBoxLayout();
    header->setSpacing(16);
    auto *mark = new OrvaneMark(this);
    mark->setFixedSize(48, 48);
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(aboutLabel(QStringLiteral("Orvane"), "about-name", OvTheme::systemFont(24, QFont::DemiBold), this));
    texts->addWidget(aboutLabel(versionLine(bundle), "about-version", OvTheme::systemFont(12), this));
    texts->addWidget(aboutLabel(channelLine(bundle), "about-channel", OvTheme::systemFont(12), this));
    header->addLayout(texts, 1);
    layout->addLayout(header);

    auto *close = new OvButton(QStringLiteral("Close"), OvActionRole::secondary, false, this);
    close->setObjectName(QStringLiteral("about-close"));
    // Escape in a QDialog also ends in reject(), so both ways out take the same path.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
}

} // namespace orvane
