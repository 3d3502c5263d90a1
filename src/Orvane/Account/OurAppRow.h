#pragma once
// One of the maker's other apps as a card (icon, name, platforms, badge, description, buttons), the card
// without buttons, and the pulse the list's placeholder cards wear while the first list loads.
#include "Orvane/Account/AppIconCache.h"
#include "TavrinCore/OurApps.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QSequentialAnimationGroup;

namespace orvane {

class OvButton;
class OvMotion;

// The placeholders' opacity pulse: 1.0 and 0.45 in turn, each change eased in and out over 0.9 s, without
// end; a steady 0.7 while motion is reduced. Follows the appearance's reduce-motion switch.
class Pulse final : public QObject {
public:
    static constexpr double bright = 1.0;
    static constexpr double dim = 0.45;
    static constexpr double still = 0.7;
    static constexpr int phaseMilliseconds = 900;

    explicit Pulse(QWidget *target);

    double opacity() const;
    bool animating() const;
    // The endless cycle (bright to dim, dim to bright); tests step it by time.
    QAbstractAnimation *cycle() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *m_target;
    QGraphicsOpacityEffect *m_effect;
    QSequentialAnimationGroup *m_cycle;
};

// The card's 60-point icon: the app's image, else a rounded square with the name's first character (no
// character on a placeholder card).
class OurAppIcon final : public QWidget {
public:
    static constexpr int side = 60;
    static constexpr qreal radius = 13.422;
    // The shadow under the icon: black at 14 %, blur radius 60 / 14, 60 / 32 below.
    static constexpr qreal shadowOpacity = 0.14;
    static constexpr qreal shadowRadius = 60.0 / 14;
    static constexpr qreal shadowOffset = 60.0 / 32;

    OurAppIcon(QString name, QWidget *parent = nullptr);

    void setImage(std::optional<QImage> image);
    // How far the image has faded in over the empty square (the card drives it).
    void setImageOpacity(double opacity);
    double imageOpacity() const { return m_imageOpacity; }
    // The blurred shadow to draw behind the icon, `shadowMargin` larger on every side than the icon.
    static const QImage &shadow();
    static constexpr int shadowMargin = 12;
    const std::optional<QImage> &image() const { return m_image; }
    void setRedacted(bool redacted);
    // The character drawn without an image: empty with an image, on a placeholder or for an empty name.
    QString monogram() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    std::optional<QImage> m_image;
    bool m_redacted = false;
    double m_imageOpacity = 1;
};

// A card's text; on a placeholder card each line is a neutral block of the text's size.
class OurAppText final : public QLabel {
public:
    OurAppText(const QString &text, QWidget *parent);
    void setRedacted(bool redacted);
    bool redacted() const { return m_redacted; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_redacted = false;
};

// The buttons of a card: all in one row when they fit, else the first on a row of its own above the
// rest, else one above the other; every button stretched to the width its row gives it.
class OurAppButtonsLayout final : public QLayout {
public:
    enum class Arrangement { row, firstAbove, column };
    static constexpr int spacing = 10;

    explicit OurAppButtonsLayout(QWidget *parent = nullptr);
    ~OurAppButtonsLayout() override;

    Arrangement arrangementFor(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QList<QLayoutItem *>> rowsFor(int width) const;
    QList<QLayoutItem *> m_items;
};

// One app of the catalogue as a card. The list decides whether it is this application's own entry and
// which actions it offers; the card draws them and hands a pressed button's action to `perform`.
class OurAppRow final : public QWidget {
    Q_OBJECT
public:
    using Perform = std::function<void(const tavrin::OurAppAction &)>;
    static constexpr int padding = 18;
    static constexpr qreal cardRadius = 18;
    // A loaded icon and its glow fade in together, eased out.
    static constexpr int fadeMilliseconds = 250;

    OurAppRow(tavrin::PromotedApp app, bool isThisApp, QList<tavrin::OurAppAction> actions, Perform perform,
              AppIconCache &icons = AppIconCache::shared(), QWidget *parent = nullptr);

    static QString actionTitle(tavrin::OurAppDestination destination);
    static QString actionHint(const tavrin::OurAppAction &action);
    // Known platforms first in their own order, unknown codes after them; ties keep the app's order.
    static QStringList sortedPlatformCodes(const QStringList &platforms);
    // The display names joined by no-break space, middle dot and space, with no-break spaces inside names.
    static QString platformLine(const QStringList &platforms);
    // The same names with ordinary spaces, joined by ", ".
    static QString platformAccessibleName(const QStringList &platforms);

    const tavrin::PromotedApp &app() const { return m_app; }
    bool isThisApp() const { return m_isThisApp; }
    const QList<tavrin::OurAppAction> &actions() const { return m_actions; }
    // The icon the card's own load brought, else the one the cache already holds.
    std::optional<AppIcon> icon() const;

    // Placeholder cards: texts and the icon's letter become neutral blocks.
    void setRedacted(bool redacted);
    bool redacted() const { return m_redacted; }

    OurAppIcon *iconView() const { return m_icon; }
    QWidget *titleBlock() const { return m_titleBlock; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *platformLabel() const { return m_platforms; }
    QLabel *badge() const { return m_badge; }
    QLabel *descriptionLabel() const { return m_description; }
    const QList<OvButton *> &buttons() const { return m_buttons; }
    OvButton *button(tavrin::OurAppDestination destination) const;
    OurAppButtonsLayout::Arrangement arrangement() const;
    // The glow drawn behind the card now, or none when the card shows the tint wash.
    std::optional<QImage> glow() const;
    // The icon's and the glow's fade: 0 before an icon is shown, 1 once it is in; the tint wash fades
    // out as the glow fades in.
    OvMotion *iconReveal() const { return m_reveal; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadIcon();
    void showIcon();

    tavrin::PromotedApp m_app;
    bool m_isThisApp;
    QList<tavrin::OurAppAction> m_actions;
    Perform m_perform;
    AppIconCache &m_icons;
    std::optional<AppIcon> m_loadedIcon;
    bool m_loading = false;
    bool m_redacted = false;
    OurAppIcon *m_icon;
    OvMotion *m_reveal;
    QWidget *m_titleBlock;
    OurAppText *m_name;
    OurAppText *m_platforms = nullptr;
    QLabel *m_badge = nullptr;
    OurAppText *m_description = nullptr;
    OurAppButtonsLayout *m_buttonsLayout = nullptr;
    QList<OvButton *> m_buttons;
};

// A single app's card without buttons or badge.
class OtherAppRow final : public QWidget {
public:
    explicit OtherAppRow(tavrin::PromotedApp app, AppIconCache &icons = AppIconCache::shared(), QWidget *parent = nullptr);
    OurAppRow *row() const { return m_row; }

private:
    OurAppRow *m_row;
};

} // namespace orvane
