/*
 * Builds the build tools and storage sections as cards whose controls call the window's model
 * directly. The model's change signals lead to each section's refresh(), which reads the values
 * again and writes them into the labels and switches. The constructors end with the same
 * refresh(), so first display and later updates share one path. Both sections show a model notice
 * through replaceNotice(), which keeps, replaces or removes the banner.
 */
#include "Orvane/Settings/BuildStorageSections.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Settings/SettingsParts.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// The model's notice as a banner without action or dismiss button; none without a notice.
OvNotice *replaceNotice(OvNotice *shown, const std::optional<AppNotice> &notice, const QString &identifier, QVBoxLayout *layout, int index,
                        QWidget *parent)
{
    // refresh() also runs for signals that have nothing to do with the notice. A banner with the
    // same text and flags is kept, so such a refresh does not recreate it.
    if (shown && notice && shown->text() == notice->text && shown->fault() == notice->fault && shown->success() == notice->success) return shown;
    // Deleting a widget also takes it out of its layout, and deleting null does nothing. The
    // caller's old pointer is invalid from here on, so it must store the returned one.
    delete shown;
    if (!notice) return nullptr;
    auto *banner = new OvNotice(notice->text, notice->fault, notice->success, std::nullopt, {}, parent);
    banner->setObjectName(identifier);
    // A negative index means the end, counted after the old banner has gone. Inserting also
    // reparents the banner to the widget that carries the layout, whatever `parent` it was built
    // with.
    layout->insertWidget(index < 0 ? layout->count() : index, banner);
    return banner;
}

} // namespace

BuildToolsSection::BuildToolsSection(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("settings-build"));
    // Kept as a member because refresh() later inserts the notice above the card.
    m_column = settingsColumn(this);
    auto *card = settingsCard(this, 16);
    m_choose = new OvButton(QStringLiteral("Choose Xcode\u2026"), OvActionRole::secondary, false);
    m_choose->setObjectName(QStringLiteral("settings-choose-xcode"));
    connect(m_choose, &QAbstractButton::clicked, this, [this] { m_model.pickXcodeApplication(); });
    card->addContent(new OvSectionHeading(QStringLiteral("Xcode"), m_choose, card));
    m_folder = settingsText(QString(), SettingsTextKind::path, card);
    m_folder->setObjectName(QStringLiteral("settings-developer-directory"));
    card->addContent(m_folder);
    card->addContent(settingsText(QStringLiteral("Orvane runs this Xcode's build tools and debugger as its own processes, under your user account."),
                                  SettingsTextKind::small, card));
    card->addContent(settingsRule(card));
    // The switch gets a reader and a writer for the same model value, so the section holds no copy
    // of the setting.
    m_signing = settingsSwitch(
        QStringLiteral("Allow signing updates"), [this] { return m_model.allowProvisioningUpdates(); },
        [this](bool on) { m_model.setAllowProvisioningUpdates(on); }, card);
    m_signing->setObjectName(QStringLiteral("settings-allow-signing-updates"));
    card->addContent(m_signing);
    card->addContent(settingsText(QStringLiteral("Use the configured account to update development profiles, app identifiers, and certificates."),
                                  SettingsTextKind::small, card));
    m_column->addWidget(card);
    // The braced list needs a single pointer type, so a signal with different parameters would
    // need a connect of its own.
    for (auto signal : {&OrvaneAppModel::developerDirectoryChanged, &OrvaneAppModel::allowProvisioningUpdatesChanged,
                        &OrvaneAppModel::legacyCompanionNoticeChanged})
        connect(&m_model, signal, this, &BuildToolsSection::refresh);
    refresh();
}

void BuildToolsSection::refresh()
{
    m_folder->setText(m_model.developerDirectory());
    m_signing->setChecked(m_model.allowProvisioningUpdates());
    // Index 0 puts the notice above the Xcode card. The result is assigned each time because the
    // previous banner may just have been deleted.
    m_notice = replaceNotice(m_notice, m_model.legacyCompanionNotice(), QStringLiteral("legacy-companion-notice"), m_column, 0, this);
}

StorageSection::StorageSection(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("settings-storage"));
    QVBoxLayout *column = settingsColumn(this);

    auto *cache = settingsCard(this, 16);
    cache->addContent(settingsText(QStringLiteral("Build cache"), SettingsTextKind::heading, cache));
    // The switch is the inverse of the model's value: on means that no custom location is set. Its
    // writer goes through setUsesXcodeLocation(), since turning it off needs a folder rather than
    // a plain value.
    m_sameAsXcode = settingsSwitch(
        QStringLiteral("Use the default location"), [this] { return !m_model.customDerivedDataLocation().has_value(); },
        [this](bool on) { setUsesXcodeLocation(on); }, cache);
    m_sameAsXcode->setObjectName(QStringLiteral("settings-use-xcode-location"));
    cache->addContent(m_sameAsXcode);
    auto *pathRow = new QWidget(cache);
    auto *row = new QHBoxLayout(pathRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_location = settingsText(QString(), SettingsTextKind::path, pathRow);
    m_location->setObjectName(QStringLiteral("settings-derived-data-location"));
    // The path's middle on the button's.
    row->addWidget(m_location, 1, Qt::AlignVCenter);
    m_choose = new OvButton(QStringLiteral("Choose Folder\u2026"), OvActionRole::secondary, false, pathRow);
    m_choose->setObjectName(QStringLiteral("settings-choose-derived-data"));
    connect(m_choose, &QAbstractButton::clicked, this, [this] { m_model.chooseDerivedDataLocation(); });
    row->addWidget(m_choose, 0, Qt::AlignVCenter);
    cache->addContent(pathRow);
    cache->addContent(settingsText(QStringLiteral("Orvane keeps its DerivedData and package checkouts in an Orvane folder at this location."),
                                   SettingsTextKind::small, cache));
    column->addWidget(cache);

    auto *evidence = settingsCard(this, 12);
    // The notice goes inside this card, not into the section's column, so refresh() needs the
    // card's own layout.
    m_evidence = evidence->contentLayout();
    m_reveal = new OvButton(QStringLiteral("Show in File Manager"), OvActionRole::secondary, false);
    m_reveal->setObjectName(QStringLiteral("reveal-data-folder"));
    connect(m_reveal, &QAbstractButton::clicked, this, [this] { m_model.revealStorage(); });
    evidence->addContent(new OvSectionHeading(QStringLiteral("Run evidence"), m_reveal, evidence));
    m_dataFolder = settingsText(QString(), SettingsTextKind::path, evidence);
    m_dataFolder->setObjectName(QStringLiteral("settings-data-folder"));
    evidence->addContent(m_dataFolder);
    evidence->addContent(settingsText(QStringLiteral("Every run keeps a separate log. Copy Log Path is available from the run summary and history."),
                                      SettingsTextKind::small, evidence));
    column->addWidget(evidence);

    // Either signal refreshes the whole section, the data folder's path included.
    for (auto signal : {&OrvaneAppModel::customDerivedDataLocationChanged, &OrvaneAppModel::dataMigrationNoticeChanged})
        connect(&m_model, signal, this, &StorageSection::refresh);
    refresh();
}

// The two directions differ. On takes effect at once by clearing the custom location, while off
// only starts the folder choice. As long as the model still has no custom location, a refresh()
// sets the switch back to on.
void StorageSection::setUsesXcodeLocation(bool on)
{
    if (on) m_model.setDerivedDataLocation(std::nullopt);
    else m_model.chooseDerivedDataLocation();
}

void StorageSection::refresh()
{
    m_sameAsXcode->setChecked(!m_model.customDerivedDataLocation().has_value());
    // Shows the location the model reports as in use, which is filled in with or without a custom
    // one; only the switch above tests for the custom value.
    m_location->setText(filePath(m_model.derivedDataLocation()));
    m_dataFolder->setText(filePath(m_model.displayedStorageRoot()));
    // The index of -1 appends the notice below the card's last text.
    m_notice = replaceNotice(m_notice, m_model.dataMigrationNotice(), QStringLiteral("data-migration-notice"), m_evidence, -1, this);
}

} // namespace orvane
