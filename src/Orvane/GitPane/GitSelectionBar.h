#pragma once
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace orvane {

class OvButton;

// The bar over the change lists while files are picked: how many, and staging, unstaging or clearing
// them. It shows one row with full titles, one with short titles, or two rows, whichever fits first.
class GitSelectionBar final : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { full, short_, twoRows };

    GitSelectionBar(std::function<void()> stage, std::function<void()> unstage, std::function<void()> clear, QWidget *parent = nullptr);

    // The picks now: unstaged and staged counts, and whether the project is busy.
    void setPicks(int unstaged, int staged, bool busy);
    Arrangement arrangement() const { return m_arrangement; }
    // The arrangement that fits a bar of that width.
    Arrangement arrangementFor(int width) const;

    QLabel *count() const { return m_count; }
    OvButton *stageButton() const { return m_stage; }
    OvButton *unstageButton() const { return m_unstage; }
    OvButton *clearButton() const { return m_clear; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    int rowWidth(bool full) const;
    void setTitles(bool full);

    int m_unstaged = 0;
    int m_staged = 0;
    Arrangement m_arrangement = Arrangement::full;
    QLabel *m_count;
    OvButton *m_stage;
    OvButton *m_unstage;
    OvButton *m_clear;
};

} // namespace orvane
