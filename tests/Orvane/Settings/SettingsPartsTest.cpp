// The pieces the settings sections are made of.
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Settings/SettingsParts.h"

#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QStyleOptionButton>

#include <gtest/gtest.h>

namespace {

using namespace orvane;

// The share of the switch's box, or of the band just around it, drawn near `colour`.
double shareNear(QCheckBox *box, const QColor &colour, bool around = false)
{
    box->resize(box->sizeHint());
    const QImage image = box->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QRect area = around ? indicator.adjusted(-3, -3, 3, 3) & box->rect() : indicator;
    int near = 0, counted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (around && indicator.adjusted(1, 1, -1, -1).contains(x, y)) continue;
            ++counted;
            const QColor seen = image.pixelColor(x * image.width() / box->width(), y * image.height() / box->height());
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) + std::abs(seen.blue() - colour.blue()) < 24) ++near;
        }
    return double(near) / double(std::max(counted, 1));
}

// A switch as the window draws it, with the design style.
struct StyledSwitch {
    explicit StyledSwitch(const QString &label)
    {
        box = settingsSwitch(label, [this] { return on; }, [this](bool value) { on = value; }, &card);
        auto *layout = new QVBoxLayout(&card);
        layout->addWidget(new QPushButton(QStringLiteral("Before"), &card));
        layout->addWidget(box);
        card.show();
        QApplication::setActiveWindow(&card);
        QCoreApplication::processEvents();
    }
    orvane::testing::DesignStyleScope designStyle;
    QWidget card;
    bool on = false;
    QCheckBox *box = nullptr;
};

// Off, the box is edged in the secondary text colour (the default style's edge vanishes on a dark card)
// and holds no accent; on, it is filled with the accent.
TEST(SettingsParts, AnOffSwitchIsEdgedInTheSecondaryColourAndAnOnOneFilledWithTheAccent)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        orvane::testing::ScopedAppearance appearance(Appearance::Values{dark});
        StyledSwitch shown(QStringLiteral("Enable Diagnostic Logging"));
        EXPECT_GT(shareNear(shown.box, OvTheme::current().secondary()), 0.08);
        EXPECT_LT(shareNear(shown.box, OvTheme::current().accent()), 0.05);
        shown.box->click();
        EXPECT_TRUE(shown.on);
        ASSERT_TRUE(shown.box->isChecked());
        EXPECT_GT(shareNear(shown.box, OvTheme::current().accent()), 0.4);
    }
}

// Reached by Tab, a switch draws the accent ring of every control around its box and nothing else;
// clicked, no ring.
TEST(SettingsParts, ASwitchReachedByTabDrawsTheAccentRingAroundItsBox)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        orvane::testing::ScopedAppearance appearance(Appearance::Values{dark});
        StyledSwitch shown(QStringLiteral("Enable Diagnostic Logging"));
        // The window gave it the focus on opening; that is no key's.
        shown.box->clearFocus();
        QCoreApplication::processEvents();
        const QImage plain = shown.box->grab().toImage();
        EXPECT_LT(shareNear(shown.box, OvTheme::current().accent(), true), 0.05);
        shown.box->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(shown.box->hasFocus());
        EXPECT_GT(shareNear(shown.box, OvTheme::current().accent(), true), 0.3) << "no accent ring around the box";
        // Every pixel the focus changed is the ring's: near the accent, around the box, not a box round the label.
        const QImage ringed = shown.box->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(shown.box);
        const QRect indicator = shown.box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, shown.box);
        const QRect band = indicator.adjusted(-4, -4, 4, 4);
        const qreal ratio = ringed.devicePixelRatio();
        // Whole on every side, the leading one too: the box keeps room for it.
        const QColor accent = OvTheme::current().accent();
        for (const QPoint &side : {QPoint(indicator.left() - 1, indicator.center().y()), QPoint(indicator.right() + 1, indicator.center().y()),
                                   QPoint(indicator.center().x(), indicator.top() - 1), QPoint(indicator.center().x(), indicator.bottom() + 1)}) {
            const QColor seen = ringed.pixelColor(int(side.x() * ratio), int(side.y() * ratio));
            EXPECT_LT(std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) + std::abs(seen.blue() - accent.blue()), 60)
                << "no ring at " << side.x() << "," << side.y();
        }
        for (int y = 0; y < ringed.height(); ++y)
            for (int x = 0; x < ringed.width(); ++x)
                if (ringed.pixel(x, y) != plain.pixel(x, y)) ASSERT_TRUE(band.contains(int(x / ratio), int(y / ratio))) << x << "," << y << " changed outside the ring";
        shown.box->clearFocus();
        QTest::mouseClick(shown.box, Qt::LeftButton, {}, QPoint(shown.box->width() - 4, shown.box->height() / 2));
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown.box->hasFocus());
        shown.box->click(); // back to off, with the mouse's focus
        EXPECT_LT(shareNear(shown.box, OvTheme::current().accent(), true), 0.05) << "a click draws no ring";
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
