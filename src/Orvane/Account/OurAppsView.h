#pragma once
// "Our Apps": the maker's other apps from the promotion model as a grid of cards, with pulsing
// placeholders while the first list comes, an empty state and an unavailable state with "Try Again".
#include "Orvane/Account/OurAppRow.h"
#include "Orvane/Account/QRCodeSheet.h"
#include "OrvanePresentation/Account/PromoModel.h"
#include "Platform/DesktopOpener.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QDialog;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace orvane {

class OvEmptyState;
class OvNotice;

using platform::AddressOpener;
// The addresses the list lets reach an opener: https pages, and the store addresses the actions build
// ("macappstore" and the TV App Store's). The service names the rest; they count as refused.
bool isOpenableAddress(const QUrl &url);

// Says the desktop did not open `url` and offers Copy Link; `dismiss` takes it away.
OvNotice *refusedLinkNotice(const QUrl &url, std::function<void()> dismiss, QWidget *parent);

// The grid of cards: as many columns of at least 300 points, 16 apart, as fit (at least one), sharing
// the width; the cards of a row share its height.
class OurAppsGridLayout final : public QLayout {
public:
    static constexpr int minimumColumnWidth = 300;
    static constexpr int spacing = 16;

    explicit OurAppsGridLayout(QWidget *parent = nullptr);
    ~OurAppsGridLayout() override;

    static int columnCount(int gridWidth);
    int columns() const { return columnCount(contentsRect().width()); }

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
    // Lays the items out in `rect` (margins included) when `place`; answers the height used.
    int arrange(const QRect &rect, bool place) const;
    QList<QLayoutItem *> m_items;
};

class OurAppsView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { placeholders, empty, unavailable, grid };
    static constexpr int sidePadding = 20;
    static constexpr int endPadding = 16;

    // Addresses reach `opener` only in their safe form; cards take their icons from `icons`.
    OurAppsView(PromoModel &model, std::optional<QString> thisBundleID, tavrin::AppPlatform platform, AddressOpener opener = platform::desktopOpener(),
                AppIconCache &icons = AppIconCache::shared(), QWidget *parent = nullptr);
    ~OurAppsView() override;

    // No list has arrived and none has failed yet, or a load runs.
    bool showsLoading() const;
    Content content() const { return m_content; }
    // The cards of the screen shown now (placeholders or apps), in order.
    QList<OurAppRow *> rows() const;
    // The columns of the grid shown now.
    int columns() const;
    QWidget *placeholderGrid() const { return m_placeholderGrid; }
    Pulse *pulse() const { return m_pulse; }
    OvEmptyState *emptyState() const { return m_empty; }
    OvEmptyState *unavailableState() const { return m_unavailable; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Shown after the desktop refused a link, until dismissed or the next link opens.
    OvNotice *refusedLink() const { return m_refusedLink; }

    // The code the QR sheet shows; the sheet is up exactly while there is one.
    const std::optional<ShownCode> &shownCode() const { return m_shownCode; }
    QRCodeSheet *codeSheet() const;

    // What a card's button does for its app.
    void perform(const tavrin::OurAppAction &action, const tavrin::PromotedApp &app);
    // Loads the list again (the refresh command, F5).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startLoad();
    void follow();
    void rebuildGrid(const QList<tavrin::PromotedApp> &apps);
    void setShownCode(std::optional<ShownCode> code);
    // Hands a safe address to the opener; `outcome` hears whether it was taken while the view lives and no
    // later link was followed.
    void open(const QUrl &url, std::function<void(bool opened)> outcome);
    void setRefusedLink(std::optional<QUrl> url);

    PromoModel &m_model;
    const std::optional<QString> m_thisBundleID;
    const tavrin::AppPlatform m_platform;
    AddressOpener m_opener;
    AppIconCache &m_icons;
    Content m_content = Content::placeholders;
    QStackedLayout *m_stack;
    QScrollArea *m_scroll;
    QWidget *m_scrollContent;
    QWidget *m_placeholderGrid;
    Pulse *m_pulse;
    QWidget *m_appGrid;
    QList<OurAppRow *> m_placeholders;
    QList<OurAppRow *> m_cards;
    QList<tavrin::PromotedApp> m_shownApps;
    OvEmptyState *m_empty;
    OvEmptyState *m_unavailable;
    std::optional<ShownCode> m_shownCode;
    QPointer<QDialog> m_sheet;
    QVBoxLayout *m_column;
    OvNotice *m_refusedLink = nullptr;
    // Counts the links followed: an answer about an older one changes nothing.
    quint64 m_follows = 0;
};

// The list from a model alone: this application's own entry found by the running program's bundle
// identifier (none without one), the buttons those of the Mac.
class OtherAppsView final : public QWidget {
    Q_OBJECT
public:
    explicit OtherAppsView(PromoModel &model, AddressOpener opener = platform::desktopOpener(), AppIconCache &icons = AppIconCache::shared(),
                           QWidget *parent = nullptr);
    ~OtherAppsView() override;

    OurAppsView *list() const { return m_list; }

private:
    OurAppsView *m_list;
};

} // namespace orvane
