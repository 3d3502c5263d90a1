#pragma once
#include <QtWidgets/QMainWindow>

class QUndoStack;

namespace orvane {
class KeyboardFocusFrame;
}

namespace orvane {

// The application's one window, "Orvane". Closing it is a request to quit, which the application
// answers; the first time it is shown the application starts its work.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1280, 820};
    // Small enough that the window, framed, fits a 900×600 screen beside a title bar and a panel: as
    // narrow as the content allows (the narrowest rail beside the workspace column), and the drawer keeps
    // what its pane needs while the main area scrolls.
    static constexpr QSize minimumContentSize{861, 540};

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Before the window is first shown: the default size at most, within the available area of the
    // screen it opens on (its frame included), and centred there. Where a window manager frames the
    // window only as it maps it, the window is placed again once it is first shown, with the real frame.
    void fitToScreen();

    // Once the application has decided to end, the window closes when asked (ending the event loop
    // closes every window first).
    void allowClosing() { m_closingAllowed = true; }

    // The window's one undo stack, for the named edits of notes and tasks (Edit > Undo and Redo). Text
    // editors keep their own.
    QUndoStack *undoStack() const { return m_undoStack; }

Q_SIGNALS:
    void closeRequested();
    void firstShown();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    // The default size at most, framed by `frame`, centred within the screen's available area.
    void place(const QMargins &frame);

    QUndoStack *m_undoStack = nullptr;
    // Until the window is first exposed, with the frame margins it was placed with.
    bool m_placing = false;
    QMargins m_placedWith;
    KeyboardFocusFrame *m_focusFrame = nullptr;
    bool m_shown = false;
    bool m_closingAllowed = false;
};

} // namespace orvane
