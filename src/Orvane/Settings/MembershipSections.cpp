#include "Orvane/Settings/MembershipSections.h"

#include "Orvane/App/ZembraServices.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Settings/SettingsParts.h"

#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

void pending(QWidget *section, const QString &text)
{
    auto *card = settingsCard(section);
    card->addContent(settingsText(text, SettingsTextKind::body, card));
    settingsColumn(section)->addWidget(card);
}

} // namespace

MembershipAccountView::MembershipAccountView(ZembraServices &services, QWidget *parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("settings-account"));
    pending(this, QStringLiteral("The account is not part of this build yet."));
}

MembershipDiagnosticsView::MembershipDiagnosticsView(ZembraServices &services, QWidget *parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("settings-diagnostics"));
    pending(this, QStringLiteral("Diagnostics are not part of this build yet."));
}

MembershipAboutView::MembershipAboutView(ZembraServices &services, QWidget *parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("settings-about"));
    pending(this, QStringLiteral("About and updates are not part of this build yet."));
}

} // namespace orvane
