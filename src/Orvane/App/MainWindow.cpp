#include "Orvane/App/MainWindow.h"

#include <QtGui/QCloseEvent>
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
}

MainWindow::~MainWindow() = default;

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

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    Q_EMIT firstShown();
}

} // namespace orvane
