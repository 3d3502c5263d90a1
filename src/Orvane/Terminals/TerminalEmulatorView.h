#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "Orvane/Terminals/TerminalMouse.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace orvane {

// A terminal screen over libvterm's screen layer in UTF-8 mode. libvterm, its cells and the scrollback
// live on one emulator thread per view ("orvane.terminal.view." + label): feed() queues from any thread;
// that thread filters the bytes, writes them to libvterm and copies the damaged rows into a frame under
// the view's mutex. The GUI thread paints the frame at most every 16 ms; keys, pastes, mouse and sizes go
// to the emulator thread, whose replies leave through `sender`.
class TerminalEmulatorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int scrollbackLimit = 10000;
    static constexpr int fontPoints = 13;

    struct ProgramStatus {
        enum class State { idle, working, done, blocked, error };
        QString id;
        State state = State::idle;
        bool operator==(const ProgramStatus &) const = default;
    };

    // Combining characters a cell keeps after its first (libvterm keeps six characters a cell).
    static constexpr int combiningLimit = 5;
    // One cell as painted: the character (0 for blank), its combining ones (0 after the last), colours,
    // flags, and the link that wrote it (0 for none).
    struct Cell {
        char32_t ch = 0;
        std::array<char32_t, combiningLimit> combining{};
        std::uint32_t link = 0;
        QRgb fg = 0;
        QRgb bg = 0;
        std::uint16_t flags = 0;
        std::int8_t width = 1;
    };
    using Line = std::vector<Cell>;

    explicit TerminalEmulatorView(const QString &label, QWidget *parent = nullptr);
    ~TerminalEmulatorView() override;

    // Bytes for the process (typed keys, pastes, the emulator's replies); called on the emulator thread.
    void setSender(std::function<void(const QByteArray &)> sender);

    // Any thread: queues output. `completion` says the chunk is taken: at once while fewer than
    // `feedAheadBytes` wait to be written, otherwise on the emulator thread once everything fed before is
    // on the screen, just before this chunk is written (so the next chunk is read meanwhile). A feeder
    // that waits for it so keeps at most feedAheadBytes and one chunk in the view.
    static constexpr qsizetype feedAheadBytes = 256 * 1024;
    void feed(const QByteArray &bytes, std::function<void()> completion = {});
    void feedText(const QString &text) { feed(text.toUtf8()); }
    // The thread-safe feed entry for sinks that may outlive the view: after shutdown it only completes.
    class Feeder {
    public:
        void feed(const QByteArray &bytes, std::function<void()> completion);

    private:
        friend class TerminalEmulatorView;
        std::mutex lock;
        TerminalEmulatorView *view = nullptr;
    };
    std::shared_ptr<Feeder> feeder() const { return m_feeder; }
    // A new process: a blank screen and an empty scrollback (a program's own ESC c keeps the scrollback).
    void restart();
    // Clears the program-status records and reports the empty list.
    void programExited();
    // Stops painting and the emulator thread; later feeds are dropped.
    void shutdown();

    // The paste operation: the clipboard through `acceptPaste`, in the safe form.
    void paste(bool primarySelection = false);
    // The paste-text operation (text from other panes), in the safe form; several lines into a program
    // without bracketed paste are refused (false), so outside text never runs as commands.
    bool pasteText(const QString &text);
    // Asked with the clipboard's text before a paste; none allows every paste.
    std::function<bool(const QString &text)> acceptPaste;

    // Colours: default foreground and background, caret, selection, links.
    void setColors(const QColor &foreground, const QColor &background, const QColor &caret, const QColor &selection,
                   const QColor &link);
    QColor nativeForeground() const { return m_foreground; }
    QColor nativeBackground() const { return m_background; }
    QColor caretColor() const { return m_caret; }
    QColor selectionColor() const { return m_selectionColor; }
    QColor linkColor() const { return m_link; }
    static constexpr double minimumContrast = 4.5;

    // What is shown, for the controller and tests. Waits for everything queued so far.
    void waitUntilIdle() const;
    int columns() const;
    int rows() const;
    int scrollbackLines() const;
    // Bytes the filter holds for an unfinished string.
    qsizetype heldOutput() const;
    // A screen row (0 at the top) or a scrollback line (-1 the newest), trailing blanks dropped.
    QString lineText(int line) const;
    std::optional<Cell> cellAt(int line, int column) const;
    // The link that wrote a cell, if the cell still holds what it wrote.
    QString linkAt(int line, int column) const;
    std::pair<int, int> cursor() const;
    bool cursorVisible() const;
    int scrolledBack() const { return m_scrolledBack; }
    void scrollLines(int up);
    QList<ProgramStatus> programStatus() const { return m_status; }

    // Selection in view lines (scrollback as negative lines), inclusive of both ends. A line the program
    // wrote on past its last column is copied without a break before the next.
    void select(int fromLine, int fromColumn, int toLine, int toColumn);
    void clearSelection();
    QString selectedText() const;
    void copySelection();

    QSize cellSize() const { return m_cell; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void gridSizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    void bellRang();
    void linkActivated(const QString &uri);
    void clipboardWriteRequested(const QByteArray &bytes);
    void programStatusChanged(const QList<ProgramStatus> &list);
    // A key chord the view leaves to the application (Ctrl+Shift with a character, Ctrl+Alt+arrows) and
    // no shortcut took.
    void applicationChord(const QKeySequence &chord);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Batch;
    struct Emulator;
    struct Frame;
    struct Glyphs;
    struct Position {
        qint64 line = 0; // absolute: lines ever pushed into the scrollback count from 0
        int column = 0;
        auto operator<=>(const Position &) const = default;
    };

    void onEmulator(std::function<void(Emulator &)> work) const;
    void schedulePaint();
    void applyGrid();
    void typed();
    void setStatus(const QString &id, std::optional<ProgramStatus::State> state);
    void ringBell();
    // Whose a chord is: the program's before any shortcut; the program's unless a shortcut of the
    // application takes it (Ctrl+Shift with keys that type no character); or the application's.
    enum class KeyOwner { program, programUnlessBound, application };
    static KeyOwner keyOwner(const QKeyEvent *event);
    // Reports the mouse to a program that asked for it (Shift keeps selecting); true when the program
    // has the mouse.
    bool reportMouse(const QMouseEvent *event, TerminalMouse::Event::Kind kind);
    std::pair<int, int> cellOf(const QPointF &point) const; // column and row on the screen
    bool wrappedAt(qint64 absolute) const; // under m_frameLock
    Position positionAt(const QPointF &point) const;
    qint64 absoluteLine(int viewLine) const;
    const Line *lineAt(qint64 absolute) const; // under m_frameLock
    QString linkUnder(const QPointF &point) const;
    QString textBetween(Position from, Position to) const;
    void selectWord(Position at);
    void selectLine(Position at);
    QByteArray safePaste(const QString &text) const;
    void sendPaste(const QString &text);

    const QString m_label;
    QSize m_cell;
    QFont m_font;
    QColor m_foreground;
    QColor m_background;
    QColor m_caret;
    QColor m_selectionColor;
    QColor m_link;

    mutable std::mutex m_frameLock;
    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<Glyphs> m_glyphs;
    std::unique_ptr<Emulator> m_emulator;
    std::unique_ptr<platform::SerialQueue> m_queue;
    std::shared_ptr<Feeder> m_feeder;
    std::atomic<bool> m_paintPosted{false};
    std::atomic<bool> m_bellPosted{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_mouseMode{0}; // the tracking the program asked for (TerminalMouse::Tracking); 0 none
    mutable std::mutex m_feedLock;
    mutable std::shared_ptr<Batch> m_openBatch; // the last item queued, while it is a batch not yet started
    qsizetype m_bytesWaiting = 0; // fed and not yet being written; under m_feedLock
    std::atomic<int> m_postedProgress{-1}; // the progress state last posted to the GUI thread; -1 none
    QTimer m_paintTimer;
    int m_columns = 0;
    int m_rows = 0;
    int m_scrolledBack = 0;
    int m_wheelPending = 0; // eighths of a degree not yet reported as a notch
    int m_wheelPendingAcross = 0; // the same for the horizontal wheel
    std::optional<std::pair<int, int>> m_mouseCell; // the cell of the last mouse report
    std::optional<qint64> m_pinnedTop; // the absolute top line while scrolled back

    std::optional<Position> m_anchor;
    std::optional<Position> m_extent;
    bool m_selecting = false;
    qint64 m_doubleClickAt = -1; // for a triple click

    QList<ProgramStatus> m_status;
};

} // namespace orvane
