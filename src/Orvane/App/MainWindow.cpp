#include "Orvane/App/MainWindow.h"

#include "Orvane/Components/KeyboardFocusFrame.h"
#include "Orvane/Window/ContentView.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/QShowEvent>
#include <QtGui/QUndoStack>

namespace orvane {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvane"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    m_undoStack = new QUndoStack(this);
    m_undoStack->setObjectName(QStringLiteral("main-undo-stack"));
    m_focusFrame = new KeyboardFocusFrame(this);
}

void MainWindow::fitToScreen()
{
    // The native window first: its frame, where the platform knows it before the window maps.
    winId();
    if (!m_placing && windowHandle()) {
        // A window manager frames the window only once it maps it: its real margins are known when the
        // window is first exposed, and the window is placed again with them then.
        m_placing = true;
        windowHandle()->installEventFilter(this);
    }
    place(windowHandle() ? windowHandle()->frameMargins() : QMargins());
}

void MainWindow::place(const QMargins &frame)
{
    const QScreen *shownOn = screen();
    if (!shownOn) return;
    m_placedWith = frame;
    const QRect available = shownOn->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = defaultSize.boundedTo(room).expandedTo(minimumSize());
    const QSize framed = size.grownBy(frame);
    // The frame's corner, and the window inside it (a geometry without the frame, as the platform takes it).
    const QPoint corner(available.x() + (available.width() - framed.width()) / 2, available.y() + (available.height() - framed.height()) / 2);
    setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_placing && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        m_placing = false;
        windowHandle()->removeEventFilter(this);
        // Placed with margins the frame turned out not to have (none, before a window manager framed
        // it): its title bar could be above the screen.
        if (const QMargins frame = windowHandle()->frameMargins(); frame != m_placedWith && !isMaximized() && !isFullScreen()) place(frame);
    }
    return QMainWindow::eventFilter(watched, event);
}

MainWindow::~MainWindow()
{
    // Before the widgets go, whose focus it follows.
    delete m_focusFrame;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closingAllowed) {
        event->accept();
        return;
    }
    // The application decides: it may ask first, and it quits only once everything has stopped.
    event->ignore();
    Q_EMIT closeRequested();
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // With the focus on the window itself, Tab enters the content in its own order.
    if (auto *content = qobject_cast<ContentView *>(centralWidget()); content && !content->isAncestorOf(focusWidget()))
        return content->moveFocus(next);
    return QMainWindow::focusNextPrevChild(next);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    Q_EMIT firstShown();
}

} // namespace orvane
