// The pieces the settings sections are made of.
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Settings/SettingsParts.h"

#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

using namespace orvane;

// The style draws the box's edge from the window colour; the default one vanishes on a dark card.
TEST(SettingsParts, ASwitchsBoxIsEdgedInTheSecondaryTextColourOfEitherAppearance)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        orvane::testing::ScopedAppearance appearance(Appearance::Values{dark});
        QWidget card;
        bool on = false;
        QCheckBox *box = settingsSwitch(QStringLiteral("Allow remote control"), [&on] { return on; }, [&on](bool value) { on = value; }, &card);
        EXPECT_EQ(box->palette().color(QPalette::Window), OvTheme::current().secondary());
        EXPECT_NE(box->palette().color(QPalette::Window), card.palette().color(QPalette::Window));
        box->click();
        EXPECT_TRUE(on);
        EXPECT_TRUE(box->isChecked());
    }
}

// The share of the switch's box drawn in the accent colour.
double accentShare(QCheckBox *box)
{
    box->resize(box->sizeHint());
    const QImage image = box->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QColor accent = OvTheme::current().accent();
    int near = 0;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            const QColor seen = image.pixelColor(x * image.width() / box->width(), y * image.height() / box->height());
            if (std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) + std::abs(seen.blue() - accent.blue()) < 24) ++near;
        }
    return double(near) / double(indicator.width() * indicator.height());
}

TEST(SettingsParts, AnOnSwitchIsFilledWithTheAccentAndAnOffOneIsNot)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        orvane::testing::ScopedAppearance appearance(Appearance::Values{dark});
        QWidget card;
        bool on = false;
        QCheckBox *box = settingsSwitch(QStringLiteral("Enable Diagnostic Logging"), [&on] { return on; }, [&on](bool value) { on = value; }, &card);
        EXPECT_LT(accentShare(box), 0.05);
        box->click();
        ASSERT_TRUE(box->isChecked());
        EXPECT_GT(accentShare(box), 0.4);
    }
}

TEST(SettingsParts, ALinksTitleLinesUpWithTheTextAboveIt)
{
    orvane::testing::ScopedAppearance appearance(Appearance::Values{false});
    QWidget section;
    auto *column = settingsColumn(&section);
    OvSurface *card = settingsCard(&section);
    column->addWidget(card);
    QLabel *text = settingsText(QStringLiteral("Disconnect removes the token from this computer."), SettingsTextKind::small, card);
    card->addContent(text);
    auto *link = new OvButton(QStringLiteral("Open Sentry Authorized Applications"), OvActionRole::quiet, false, card);
    card->contentLayout()->addLayout(settingsLinkRow({link}));
    section.resize(600, 300);
    section.show();
    QCoreApplication::processEvents();
    const int titleLeft = link->mapTo(card, QPoint(link->currentLook().sidePadding, 0)).x();
    EXPECT_EQ(titleLeft, text->mapTo(card, QPoint(text->contentsRect().left(), 0)).x());
    EXPECT_GE(link->mapTo(card, QPoint(0, 0)).x(), 0) << "the plate stays inside the card";
}

} // namespace
