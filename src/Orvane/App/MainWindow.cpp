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
    const QScreen *shownOn = screen();
    if (!shownOn) return;
    const QRect available = shownOn->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = defaultSize.boundedTo(room).expandedTo(minimumSize());
    resize(size);
    const QSize framed = size.grownBy(frame);
    move(available.x() + (available.width() - framed.width()) / 2, available.y() + (available.height() - framed.height()) / 2);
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
