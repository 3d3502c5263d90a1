// The pieces the settings sections are made of.
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Settings/SettingsParts.h"

#include <QtWidgets/QCheckBox>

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

} // namespace
