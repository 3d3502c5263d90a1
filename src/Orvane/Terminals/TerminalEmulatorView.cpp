#include "Orvane/Terminals/TerminalEmulatorView.h"

#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Terminals/TerminalKeys.h"
#include "Orvane/Terminals/TerminalMouse.h"
#include "Orvane/Terminals/TerminalStreamFilter.h"
#include "Platform/SerialQueue.h"

#include <QtCore/QElapsedTimer>

#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRawFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <vterm.h>

#include <cstddef>
#include <cstring>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane {

namespace {

enum CellFlag : std::uint16_t {
    bold = 1,
    italic = 2,
    underline = 4,
    reverse = 8,
    strike = 16,
    defaultForeground = 32,
    defaultBackground = 64,
    doubleUnderline = 128,
    curlyUnderline = 256,
};

enum class Decorations { none, single, doubled, curly };

constexpr char32_t continuation = 0xFFFFFFFF; // the right half of a wide character, as libvterm marks it too

double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The foreground moved towards black or white until it reads on the background.
QRgb readable(QRgb foreground, QRgb background)
{
    if (contrast(foreground, background) >= TerminalEmulatorView::minimumContrast) return foreground;
    const QRgb target = luminance(background) > 0.5 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    QRgb best = target;
    for (int step = 1; step <= 10; ++step) {
        const double t = step / 10.0;
        const QRgb mixed = qRgb(int(qRed(foreground) + (qRed(target) - qRed(foreground)) * t),
                                int(qGreen(foreground) + (qGreen(target) - qGreen(foreground)) * t),
                                int(qBlue(foreground) + (qBlue(target) - qBlue(foreground)) * t));
        if (contrast(mixed, background) >= TerminalEmulatorView::minimumContrast) {
            best = mixed;
            break;
        }
    }
    return best;
}

bool isBlank(const TerminalEmulatorView::Cell &cell)
{
    return cell.ch == 0 || cell.ch == U' ';
}

QString cellText(const TerminalEmulatorView::Cell &cell)
{
    if (cell.ch == continuation) return QString();
    if (cell.ch == 0) return QStringLiteral(" ");
    QString text = QString::fromUcs4(&cell.ch, 1);
    for (const char32_t mark : cell.combining) {
        if (!mark) break;
        text += QString::fromUcs4(&mark, 1);
    }
    return text;
}

// A line scrolled off the screen, kept as it was pushed: its characters, where its pen changes and the
// few cells with combining characters or another width. Most lines of a flood fall off the ring
// unread, so their cells are built only when someone reads the line.
struct ScrolledLine {
    using Cell = TerminalEmulatorView::Cell;
    using Line = TerminalEmulatorView::Line;
    struct Pen {
        int column = 0; // from here to the next pen's column
        Cell cell;      // colours and flags; its character is unused
    };
    struct Odd {
        int column = 0;
        std::array<char32_t, TerminalEmulatorView::combiningLimit> combining{};
        std::int8_t width = 1;
    };
    // The characters, a byte each while they are ASCII (most lines), four bytes each from the first that
    // is not: a flood writes few cache lines per line.
    std::vector<char> narrow;
    std::vector<char32_t> wide;
    std::vector<Pen> pens;
    std::vector<Odd> odd;
    bool wrapped = false; // the program wrote on past its last column, into the next line
    mutable std::optional<Line> cells;

    // Keeps the storage for the next line.
    void clear()
    {
        narrow.clear();
        wide.clear();
        pens.clear();
        odd.clear();
        wrapped = false;
        cells.reset();
    }

    const Line &line() const
    {
        if (cells) return *cells;
        const size_t count = wide.empty() ? narrow.size() : wide.size();
        Line built(count);
        size_t pen = 0;
        for (size_t column = 0; column < count; ++column) {
            while (pen + 1 < pens.size() && pens[pen + 1].column <= int(column)) ++pen;
            Cell &cell = built[column];
            if (!pens.empty()) cell = pens[pen].cell;
            cell.ch = wide.empty() ? char32_t(narrow[column]) : wide[column];
            cell.combining = {};
            cell.width = 1;
        }
        for (const Odd &exception : odd) {
            built[size_t(exception.column)].combining = exception.combining;
            built[size_t(exception.column)].width = exception.width;
        }
        cells = std::move(built);
        return *cells;
    }
};

// The scrollback: a ring of slots that are reused, so once it is full a flood allocates nothing for it.
class ScrollbackRing {
public:
    explicit ScrollbackRing(size_t limit) : m_limit(limit) {}

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const ScrolledLine &operator[](size_t index) const { return m_slots[(m_first + index) % m_slots.size()]; }
    ScrolledLine &back() { return m_slots[(m_first + m_size - 1) % m_slots.size()]; }
    void pop_back() { --m_size; }
    void clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_first = 0;
        m_size = 0;
    }
    // Appends the line and hands back in it what its slot held: the line that fell off the front when the
    // ring was full (true), or an unused slot's old storage.
    bool push(ScrolledLine &line)
    {
        if (m_size < m_slots.size()) {
            std::swap(m_slots[(m_first + m_size) % m_slots.size()], line);
            ++m_size;
            return false;
        }
        if (m_slots.size() < m_limit) {
            // Not yet full: nothing was taken from the front, so the slots are in order.
            m_slots.push_back(std::move(line));
            line = ScrolledLine();
            ++m_size;
            return false;
        }
        std::swap(m_slots[m_first], line);
        m_first = (m_first + 1) % m_slots.size();
        return true;
    }

private:
    const size_t m_limit;
    std::vector<ScrolledLine> m_slots;
    size_t m_first = 0; // the oldest line's slot
    size_t m_size = 0;
};

} // namespace

// What the GUI thread paints, written by the emulator thread under the view's mutex.
struct TerminalEmulatorView::Frame {
    std::vector<Line> screen;
    std::vector<char> screenWrapped; // per screen row: it goes on in the next row
    ScrollbackRing scrollback{scrollbackLimit};
    qint64 dropped = 0; // lines that fell off the front of the scrollback
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = true;
    // The addresses of the links cells name, the newest ones.
    std::map<std::uint32_t, QString> linkURIs;
    static constexpr size_t linkLimit = 4096;
};

// The GUI thread's glyph indexes per face (plain, bold, italic, bold italic) and inks per colour pair.
struct TerminalEmulatorView::Glyphs {
    explicit Glyphs(const QFont &font)
    {
        for (int face = 0; face < 4; ++face) {
            QFont variant = font;
            variant.setBold(face & 1);
            variant.setItalic(face & 2);
            faces[size_t(face)] = QRawFont::fromFont(variant);
            ascii[size_t(face)].fill(unknown);
        }
        const QFontMetricsF metrics(font);
        const int cellHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
        baseline = (cellHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
        // Decoration lines in whole pixels, inside the cell.
        thickness = std::max(1, int(std::lround(metrics.lineWidth())));
        underlineTop = std::min(int(std::lround(baseline + std::max(1.0, metrics.underlinePos()))), cellHeight - thickness);
        strikeTop = std::clamp(int(std::lround(baseline - metrics.strikeOutPos())), 0, cellHeight - thickness);
    }

    const QRawFont &face(int index) const { return faces[size_t(index)]; }

    // 0 when the face has no glyph for the character.
    quint32 index(int face, char32_t ch)
    {
        if (ch < 128 && ascii[size_t(face)][ch] != unknown) return ascii[size_t(face)][ch];
        if (ch >= 128) {
            const auto found = others[size_t(face)].constFind(ch);
            if (found != others[size_t(face)].constEnd()) return *found;
        }
        quint32 glyph = 0;
        if (faces[size_t(face)].isValid()) {
            const QList<quint32> indexes = faces[size_t(face)].glyphIndexesForString(QString::fromUcs4(&ch, 1));
            if (indexes.size() == 1) glyph = indexes.first();
        }
        if (ch < 128) ascii[size_t(face)][ch] = glyph;
        else if (others[size_t(face)].size() < 65536) others[size_t(face)].insert(ch, glyph);
        return glyph;
    }

    QRgb readableInk(QRgb fg, QRgb bg)
    {
        const quint64 key = (quint64(fg) << 32) | bg;
        const auto found = inks.constFind(key);
        if (found != inks.constEnd()) return *found;
        if (inks.size() > 4096) inks.clear();
        const QRgb ink = readable(fg, bg);
        inks.insert(key, ink);
        return ink;
    }

    static constexpr quint32 unknown = 0xFFFFFFFF;
    std::array<QRawFont, 4> faces;
    std::array<std::array<quint32, 128>, 4> ascii{};
    std::array<QHash<char32_t, quint32>, 4> others;
    QHash<quint64, QRgb> inks;
    qreal baseline = 0;
    int thickness = 1;
    int underlineTop = 0; // from the cell's top
    int strikeTop = 0;
};

// Output fed and not yet written, with the completions of the chunks taken only when written.
struct TerminalEmulatorView::Batch {
    QByteArray bytes;
    std::vector<std::function<void()>> completions;
};

// The emulator thread's state.
struct TerminalEmulatorView::Emulator final : TerminalStreamFilter::Receiver {
    TerminalEmulatorView *view = nullptr;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    VTermState *state = nullptr;
    TerminalStreamFilter filter;
    std::vector<bool> dirty;
    int rows = 24;
    int columns = 80;
    QByteArray replies;
    std::function<void(const QByteArray &)> sender;
    // Cells a link wrote carry its alternate font (1 to 9, in turn); a cell's link is the newest link of
    // that font whose span, from where it was opened to where it was closed (or the cursor, while open),
    // holds the cell. Plain text, an erase or a clear writes the primary font, so those cells name no
    // link. The main screen's spans are in absolute lines, the alternate screen's in rows; each screen
    // has its own.
    struct LinkSpan {
        int font = 0;
        Position from;
        std::optional<Position> to; // inclusive; none while open
        std::uint32_t id = 0;
    };
    std::array<std::vector<LinkSpan>, 2> spans;
    static constexpr size_t spanLimit = 4096;
    bool altScreen = false;
    std::uint32_t lastLink = 0;
    int lastFont = 0;
    qint64 linesPushed = 0; // lines ever pushed off the main screen and kept, so the top row's absolute line
    QRgb defaultFg = qRgb(0, 0, 0);
    QRgb defaultBg = qRgb(255, 255, 255);
    std::array<QRgb, 256> palette{};
    // Lines scrolled off during one write, handed to the frame in one go by publish().
    std::vector<ScrolledLine> pushed;
    // Storage of lines that fell off the scrollback, which the next pushed lines reuse.
    std::vector<ScrolledLine> spare;
    static constexpr size_t spareLimit = 256; // kept between bursts
    static constexpr int charsReserved = 256;
    static constexpr size_t pensReserved = 8;
    // When the frame was last brought up to date.
    QElapsedTimer published;
    static constexpr qint64 publishInterval = 16; // ms, the paint interval
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorShown = true;
    bool cursorMoved = true;
    // The mouse reports the program asked for; the view keeps a copy of the tracking for the GUI thread.
    TerminalMouse mouse;
    // Soft wraps of the main screen, which libvterm 0.1.4 does not keep: per row, whether the program wrote
    // on past its last column into the next row. A text run that ends k rows below where it began, the
    // rows it pushed into the scrollback counted, wrapped k times, so the k rows above its end go on. The
    // marks move with the lines that scroll off the top, and within a scroll region with the rows it
    // scrolls. A row's mark is cleared when an erase takes its end (as xterm does: erasing its start, or all
    // of it as a line, keeps it), and an erase of the display that empties the top row clears the mark of
    // the scrollback's last line, which went on in it. Inserted and deleted lines and scrolls by sequence
    // clear the marks of the rows they move: a missing mark only breaks a copied line, a stale one would
    // join two.
    std::vector<char> wrapped;
    qint64 pushes = 0; // lines ever pushed into the scrollback
    // A scroll region smaller than the screen. Its scrolls reach the view only when the damage is flushed,
    // so while it is set the damage is flushed around each text run and the marks move with the rows
    // libvterm reports moved; a line pushed meanwhile takes the mark of the row it was.
    bool partialRegion = false;
    int pushesPending = 0; // lines pushed since the rows they came from last moved
    int regionScrolled = 0; // rows a region scrolled up by, as the flush reports them
    int regionTop = 0;

    static int damage(VTermRect rect, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        for (int row = std::max(0, rect.start_row); row < std::min(rect.end_row, self->rows); ++row) self->dirty[size_t(row)] = true;
        return 1;
    }
    static int moverect(VTermRect dest, VTermRect source, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        if (self->partialRegion && !self->altScreen) self->moveWraps(dest, source);
        return damage(dest, user);
    }
    // The cursor moves with every character written: it is kept here and reaches the frame in publish().
    static int movecursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        self->cursorRow = pos.row;
        self->cursorColumn = pos.col;
        self->cursorShown = visible;
        self->cursorMoved = true;
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue *value, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        if (prop == VTERM_PROP_ALTSCREEN) self->switchScreen(value->boolean);
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            self->cursorShown = value->boolean;
            self->cursorMoved = true;
        }
        return 1;
    }
    static int bell(void *user)
    {
        static_cast<Emulator *>(user)->view->ringBell();
        return 1;
    }
    static int resize(int, int, void *) { return 1; }
    static int pushline(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        ScrolledLine line;
        if (!self->spare.empty()) {
            line = std::move(self->spare.back());
            self->spare.pop_back();
            line.clear();
        }
        int used = cols;
        while (used > 0 && cells[used - 1].chars[0] == 0) --used;
        // Room for most lines, so a recycled line is seldom reallocated.
        line.narrow.reserve(size_t(std::min(cols, charsReserved)));
        line.pens.reserve(pensReserved);
        line.narrow.resize(size_t(used));
        char *narrow = line.narrow.data();
        char32_t *wide = nullptr;
        // Neighbouring cells mostly share their pen: it is converted once per run.
        const qint64 absolute = self->linesPushed;
        std::optional<Position> cursor;
        std::uint32_t link = 0;
        for (int column = 0; column < used; ++column) {
            const VTermScreenCell &source = cells[column];
            const char32_t ch = source.chars[0]; // the right half of a wide character is already `continuation`
            if (wide) {
                wide[column] = ch;
            } else if (ch < 128) {
                narrow[column] = char(ch);
            } else {
                line.wide.resize(size_t(used));
                wide = line.wide.data();
                std::copy(narrow, narrow + column, wide);
                wide[column] = ch;
            }
            const std::uint32_t previous = std::exchange(link, self->linkOf(source, Position{absolute, column}, cursor));
            if (column == 0 || !samePen(source, cells[column - 1]) || link != previous)
                line.pens.push_back(ScrolledLine::Pen{column, self->convert(source, link)});
            if (source.width != 1 || (source.chars[1] && ch != 0 && ch != continuation)) {
                Cell cell;
                setCharacter(cell, source);
                line.odd.push_back(ScrolledLine::Odd{column, cell.combining, cell.width});
            }
        }
        if (self->partialRegion) {
            // The row moves when the flush reports the scroll.
            if (self->pushesPending < int(self->wrapped.size())) line.wrapped = self->wrapped[size_t(self->pushesPending)];
            self->pushesPending += 1;
        } else if (!self->wrapped.empty()) {
            line.wrapped = self->wrapped.front();
            self->wrapped.erase(self->wrapped.begin());
            self->wrapped.push_back(0);
        }
        self->pushed.push_back(std::move(line));
        self->linesPushed += 1;
        self->pushes += 1;
        return 1;
    }
    static int popline(int cols, VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<Emulator *>(user);
        ScrolledLine scrolled;
        if (!self->pushed.empty()) {
            scrolled = std::move(self->pushed.back());
            self->pushed.pop_back();
        } else {
            std::lock_guard guard(self->view->m_frameLock);
            Frame &frame = *self->view->m_frame;
            if (frame.scrollback.empty()) return 0;
            scrolled = std::move(frame.scrollback.back());
            frame.scrollback.pop_back();
        }
        self->linesPushed -= 1;
        self->wrapped.insert(self->wrapped.begin(), char(scrolled.wrapped));
        const Line &line = scrolled.line();
        for (int column = 0; column < cols; ++column) {
            VTermScreenCell &cell = cells[column];
            cell = VTermScreenCell{};
            cell.width = 1;
            vterm_state_get_default_colors(self->state, &cell.fg, &cell.bg);
            if (column < int(line.size()) && line[size_t(column)].ch != continuation) {
                cell.chars[0] = line[size_t(column)].ch;
                for (int mark = 0; mark < combiningLimit; ++mark) cell.chars[mark + 1] = line[size_t(column)].combining[size_t(mark)];
                cell.width = line[size_t(column)].width;
            } else if (column < int(line.size())) {
                cell.chars[0] = uint32_t(-1);
            }
        }
        return 1;
    }
    static void output(const char *bytes, size_t size, void *user)
    {
        static_cast<Emulator *>(user)->replies.append(bytes, qsizetype(size));
    }

    // The attributes and both colours lie side by side: one comparison of their bytes.
    static constexpr size_t penBytes = sizeof(VTermScreenCellAttrs) + 2 * sizeof(VTermColor);
    static_assert(offsetof(VTermScreenCell, fg) == offsetof(VTermScreenCell, attrs) + sizeof(VTermScreenCellAttrs)
                  && offsetof(VTermScreenCell, bg) == offsetof(VTermScreenCell, fg) + sizeof(VTermColor));
    static bool samePen(const VTermScreenCell &a, const VTermScreenCell &b)
    {
        return std::memcmp(&a.attrs, &b.attrs, penBytes) == 0;
    }
    static_assert(combiningLimit == VTERM_MAX_CHARS_PER_CELL - 1);
    static void setCharacter(Cell &cell, const VTermScreenCell &source)
    {
        cell.ch = source.chars[0] == uint32_t(-1) ? continuation : source.chars[0];
        cell.combining = {};
        if (source.chars[0] && source.chars[0] != uint32_t(-1))
            for (int mark = 0; mark < combiningLimit && source.chars[mark + 1]; ++mark) cell.combining[size_t(mark)] = source.chars[mark + 1];
        cell.width = std::int8_t(source.width);
    }

    Cell convert(const VTermScreenCell &source, std::uint32_t link) const
    {
        Cell cell;
        setCharacter(cell, source);
        cell.link = link;
        VTermColor fg = source.fg;
        VTermColor bg = source.bg;
        if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) cell.flags |= defaultForeground;
        if (VTERM_COLOR_IS_DEFAULT_BG(&bg)) cell.flags |= defaultBackground;
        cell.fg = rgbOf(fg);
        cell.bg = rgbOf(bg);
        if (source.attrs.bold) cell.flags |= bold;
        if (source.attrs.italic) cell.flags |= italic;
        if (source.attrs.underline == VTERM_UNDERLINE_SINGLE) cell.flags |= underline;
        if (source.attrs.underline == VTERM_UNDERLINE_DOUBLE) cell.flags |= doubleUnderline;
        if (source.attrs.underline == VTERM_UNDERLINE_CURLY) cell.flags |= curlyUnderline;
        if (source.attrs.reverse) cell.flags |= reverse;
        if (source.attrs.strike) cell.flags |= strike;
        return cell;
    }

    // Indexed colours from a table made once: libvterm's own conversion is costly per cell.
    QRgb rgbOf(const VTermColor &color) const
    {
        if (VTERM_COLOR_IS_INDEXED(&color)) return palette[color.indexed.idx];
        return qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
    }

    void start(int initialRows, int initialColumns)
    {
        rows = initialRows;
        columns = initialColumns;
        dirty.assign(size_t(rows), true);
        wrapped.assign(size_t(rows), 0);
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Emulator::output, this);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        static const VTermScreenCallbacks callbacks = {&Emulator::damage,  &Emulator::moverect, &Emulator::movecursor,
                                                       &Emulator::settermprop, &Emulator::bell, &Emulator::resize,
                                                       &Emulator::pushline, &Emulator::popline};
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (int index = 0; index < 256; ++index) {
            VTermColor color;
            vterm_state_get_palette_color(state, index, &color);
            vterm_state_convert_color_to_rgb(state, &color);
            palette[size_t(index)] = qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
        }
        dirty.assign(size_t(rows), true);
        {
            std::lock_guard guard(view->m_frameLock);
            view->m_frame->screen.assign(size_t(rows), Line(size_t(columns)));
        }
        publish();
    }

    void stop()
    {
        if (vt) vterm_free(vt);
        vt = nullptr;
    }

    void setColors(QRgb fg, QRgb bg)
    {
        defaultFg = fg;
        defaultBg = bg;
        VTermColor vfg;
        VTermColor vbg;
        vterm_color_rgb(&vfg, quint8(qRed(fg)), quint8(qGreen(fg)), quint8(qBlue(fg)));
        vterm_color_rgb(&vbg, quint8(qRed(bg)), quint8(qGreen(bg)), quint8(qBlue(bg)));
        vterm_state_set_default_colors(state, &vfg, &vbg);
        dirty.assign(size_t(rows), true);
        publish();
    }

    bool publishDue() const { return !published.isValid() || published.hasExpired(publishInterval); }

    // Copies the damaged rows into the frame and hands on what the emulator replied.
    void publish()
    {
        published.start();
        vterm_screen_flush_damage(screen);
        pruneSpans();
        bool any = false;
        std::vector<std::pair<int, Line>> changed;
        std::optional<Position> cursor;
        for (int row = 0; row < rows; ++row) {
            if (!dirty[size_t(row)]) continue;
            dirty[size_t(row)] = false;
            Line line(static_cast<size_t>(columns));
            for (int column = 0; column < columns; ++column) {
                VTermScreenCell cell;
                if (vterm_screen_get_cell(screen, VTermPos{row, column}, &cell))
                    line[size_t(column)] = convert(cell, linkOf(cell, position(row, column), cursor));
            }
            changed.emplace_back(row, std::move(line));
            any = true;
        }
        const bool moved = cursorMoved;
        // While output floods, as many lines fall off the scrollback as were pushed since the last time:
        // their storage is kept for the next ones (with room for a busier interval), so a line scrolled
        // off costs no allocation.
        const size_t keep = std::clamp(2 * pushed.size(), spareLimit, size_t(scrollbackLimit));
        if (pushed.empty() && spare.size() > spareLimit) spare.resize(spareLimit);
        if (any || !pushed.empty() || moved) {
            std::lock_guard guard(view->m_frameLock);
            Frame &frame = *view->m_frame;
            for (ScrolledLine &line : pushed) {
                if (frame.scrollback.push(line)) frame.dropped += 1;
                if (line.narrow.capacity() > 0 && spare.size() < keep) spare.push_back(std::move(line));
            }
            pushed.clear();
            while (frame.linkURIs.size() > Frame::linkLimit) frame.linkURIs.erase(frame.linkURIs.begin());
            frame.screen.resize(size_t(rows));
            for (auto &[row, line] : changed) frame.screen[size_t(row)] = std::move(line);
            if (altScreen) frame.screenWrapped.assign(size_t(rows), 0);
            else frame.screenWrapped = wrapped;
            frame.cursorRow = cursorRow;
            frame.cursorColumn = cursorColumn;
            frame.cursorVisible = cursorShown;
            cursorMoved = false;
        }
        if (any || moved) view->schedulePaint();
        flushReplies();
    }

    // Writes a batch of output. The frame is brought up to date once per paint interval while more
    // waits, and always at the end of a burst.
    void write(Batch &batch)
    {
        QByteArray bytes;
        std::vector<std::function<void()>> completions;
        {
            std::lock_guard guard(view->m_feedLock);
            if (view->m_openBatch.get() == &batch) view->m_openBatch.reset();
            bytes = std::move(batch.bytes);
            completions = std::move(batch.completions);
            view->m_bytesWaiting -= bytes.size();
        }
        // Everything fed before is on the screen: these chunks are taken, and the next ones are fetched
        // while they are written.
        for (const std::function<void()> &completion : completions) completion();
        if (!vt) return;
        for (qsizetype at = 0; at < bytes.size(); at += writeSlice) {
            filter.feed(bytes.constData() + at, std::size_t(std::min(writeSlice, bytes.size() - at)), *this);
            if (publishDue()) publish();
        }
        bool more = false;
        {
            std::lock_guard guard(view->m_feedLock);
            more = view->m_bytesWaiting > 0;
        }
        if (!more) publish();
    }
    static constexpr qsizetype writeSlice = 65536;

    void flushReplies()
    {
        if (replies.isEmpty()) return;
        const QByteArray bytes = std::exchange(replies, QByteArray());
        if (sender) sender(bytes);
    }

    // A cell of the screen shown now, as its link spans count it.
    Position position(int row, int column) const { return altScreen ? Position{row, column} : Position{linesPushed + row, column}; }

    Position cursorPosition() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        return position(pos.row, pos.col);
    }

    // The link that wrote the cell at `at`; `cursor` is taken once, when first needed.
    std::uint32_t linkOf(const VTermScreenCell &cell, Position at, std::optional<Position> &cursor) const
    {
        if (cell.attrs.font == 0 || cell.chars[0] == 0 || cell.chars[0] == uint32_t(-1)) return 0;
        const std::vector<LinkSpan> &shown = spans[altScreen ? 1 : 0];
        for (auto span = shown.rbegin(); span != shown.rend(); ++span) {
            if (span->font != int(cell.attrs.font) || at < span->from) continue;
            if (!span->to && !cursor) cursor = cursorPosition();
            if (at <= (span->to ? *span->to : *cursor)) return span->id;
        }
        return 0;
    }

    void closeLink(Position at)
    {
        for (std::vector<LinkSpan> &screenSpans : spans)
            for (LinkSpan &span : screenSpans)
                if (!span.to) span.to = at;
    }

    // Spans entirely scrolled off named their cells when those were pushed; the rest stay bounded.
    void pruneSpans()
    {
        std::vector<LinkSpan> &main = spans[0];
        std::erase_if(main, [&](const LinkSpan &span) { return span.to && span.to->line < linesPushed; });
        for (std::vector<LinkSpan> &screenSpans : spans)
            if (screenSpans.size() > spanLimit) screenSpans.erase(screenSpans.begin(), screenSpans.end() - qsizetype(spanLimit));
    }

    // The alternate screen starts blank with no links; a link still open goes on on the new screen.
    void switchScreen(bool alternate)
    {
        if (alternate == altScreen) return;
        std::optional<LinkSpan> open;
        for (const LinkSpan &span : spans[altScreen ? 1 : 0])
            if (!span.to) open = span;
        closeLink(cursorPosition());
        altScreen = alternate;
        if (alternate) spans[1].clear();
        if (open) {
            open->from = cursorPosition();
            spans[altScreen ? 1 : 0].push_back(*open);
        }
    }

    void input(const char *bytes, std::size_t size)
    {
        while (size > 0) {
            const size_t taken = vterm_input_write(vt, bytes, size);
            if (taken == 0 || taken > size) break;
            bytes += taken;
            size -= taken;
        }
    }

    VTermPos cursorNow() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        return pos;
    }

    void clearWraps(int fromRow, int toRow)
    {
        for (int row = std::max(0, fromRow); row <= toRow && row < int(wrapped.size()); ++row) wrapped[size_t(row)] = 0;
    }

    // The `count` rows above `endRow` go on in the next one; those above the top were pushed by this run,
    // those above `firstRow` (a region's top) scrolled away.
    void markWraps(int endRow, int count, int firstRow = 0)
    {
        for (int row = endRow - 1; row >= endRow - count && (row >= firstRow || firstRow == 0); --row) {
            if (row >= 0 && row < int(wrapped.size())) wrapped[size_t(row)] = 1;
            else if (row < 0 && qsizetype(pushed.size()) + row >= 0) pushed[pushed.size() + size_t(row)].wrapped = true;
        }
    }

    // Full rows libvterm moved from `source` to `dest` take their marks along; the rows they left are blank.
    void moveWraps(VTermRect dest, VTermRect source)
    {
        if (dest.start_col != 0 || dest.end_col != columns || source.start_col != 0 || source.end_col != columns) return;
        const int count = dest.end_row - dest.start_row;
        const int shift = source.start_row - dest.start_row; // up when positive
        if (count <= 0 || shift == 0 || count != source.end_row - source.start_row) return;
        std::vector<char> moved(size_t(count), 0);
        for (int at = 0; at < count; ++at)
            if (source.start_row + at >= 0 && source.start_row + at < int(wrapped.size())) moved[size_t(at)] = wrapped[size_t(source.start_row + at)];
        const int first = std::min(dest.start_row, source.start_row);
        const int last = std::max(dest.end_row, source.end_row);
        clearWraps(first, last - 1);
        for (int at = 0; at < count; ++at)
            if (dest.start_row + at < int(wrapped.size())) wrapped[size_t(dest.start_row + at)] = moved[size_t(at)];
        if (shift > 0) {
            regionScrolled += shift;
            regionTop = dest.start_row;
        }
        pushesPending = 0;
    }

    // Brings the marks up to date with the rows a scroll region moved; before the region changes, with
    // any rows moved at all, so that each move is taken as the region it was made in.
    void flushRegion(bool regionChanges = false)
    {
        if (partialRegion || regionChanges) vterm_screen_flush_damage(screen);
        pushesPending = 0;
    }

    // The scrollback's last line no longer goes on in the top row.
    void endScrollbackLine()
    {
        if (!pushed.empty()) {
            pushed.back().wrapped = false;
            return;
        }
        std::lock_guard guard(view->m_frameLock);
        Frame &frame = *view->m_frame;
        if (!frame.scrollback.empty()) frame.scrollback.back().wrapped = false;
    }

    // Erase Scrollback: the lines kept count as fallen off, as once the scrollback is full.
    void eraseScrollback()
    {
        {
            std::lock_guard guard(view->m_frameLock);
            Frame &frame = *view->m_frame;
            frame.dropped += qint64(frame.scrollback.size() + pushed.size());
            frame.scrollback.clear();
        }
        pushed.clear();
        dirty.assign(size_t(rows), true);
    }

    // Where the escape sequence at `at` ends: a control sequence at its final byte, a string at its
    // terminator, others after their intermediates and final byte. The filter hands sequences over whole.
    static const char *sequenceEnd(const char *at, const char *end)
    {
        const char *next = at + 1;
        if (next == end) return end;
        const char kind = *next++;
        if (kind == '[') {
            while (next < end && !(*next >= 0x40 && *next <= 0x7E)) ++next;
            return next < end ? next + 1 : end;
        }
        if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            for (; next < end; ++next) {
                if (*next == 0x07) return next + 1;
                if (*next == 0x1B && next + 1 < end && next[1] == '\\') return next + 2;
            }
            return end;
        }
        if (kind >= 0x20 && kind <= 0x2F) {
            while (next < end && *next >= 0x20 && *next <= 0x2F) ++next;
            return next < end ? next + 1 : end;
        }
        return next;
    }

    // What a sequence the emulator has just taken means for the mouse modes and the wrap marks.
    // `rowBefore` is the cursor's row before it.
    void applied(QByteArrayView sequence, int rowBefore)
    {
        if (sequence == "\x1b" "c") {
            mouse.reset();
            view->m_mouseMode = int(mouse.tracking());
            flushRegion(true);
            partialRegion = false;
            clearWraps(0, rows - 1);
            return;
        }
        const bool main = !altScreen;
        if (sequence == "\x1b" "M" || sequence == "\x1b#8") {
            // A reverse index at the top scrolls the screen down; the alignment test fills it.
            if (main && (sequence != "\x1b" "M" || rowBefore == 0)) clearWraps(0, rows - 1);
            return;
        }
        if (sequence.size() < 3 || sequence[1] != '[') return;
        const char final = sequence.back();
        QByteArrayView body = sequence.sliced(2, sequence.size() - 3);
        char leader = 0;
        if (!body.isEmpty() && body.front() >= 0x3C && body.front() <= 0x3F) {
            leader = body.front();
            body = body.sliced(1);
        }
        qsizetype cut = body.size();
        while (cut > 0 && body[cut - 1] >= 0x20 && body[cut - 1] <= 0x2F) --cut;
        const QByteArrayView intermediates = body.sliced(cut);
        std::array<int, 16> numbers{};
        size_t count = 1;
        for (const char c : body.first(cut)) {
            if (c == ';') count = std::min(count + 1, numbers.size());
            else if (c >= '0' && c <= '9' && numbers[count - 1] < 100000) numbers[count - 1] = numbers[count - 1] * 10 + (c - '0');
        }
        auto number = [&](size_t index) { return index < count ? numbers[index] : 0; };
        if ((final == 'h' || final == 'l') && leader == '?' && intermediates.isEmpty()) {
            for (size_t index = 0; index < count; ++index)
                if (mouse.setMode(numbers[index], final == 'h')) view->m_mouseMode = int(mouse.tracking());
            return;
        }
        if (final == 'p' && intermediates == "!") {
            flushRegion(true);
            partialRegion = false; // a soft reset ends the scroll region
            return;
        }
        if (final == 'J' && leader == 0 && intermediates.isEmpty() && number(0) == 3) {
            eraseScrollback(); // libvterm leaves it to the screen's owner
            return;
        }
        if (!intermediates.isEmpty() || (leader != 0 && leader != '?') || !main) return;
        flushRegion(); // the rows a region scrolled before this sequence have their marks
        const VTermPos cursor = cursorNow();
        const int row = cursor.row;
        switch (final) {
        case 'K':
            if (number(0) == 0) clearWraps(row, row);
            break;
        case 'J':
            // The mark of the cursor's row goes when its end is erased; the scrollback's last line no longer
            // goes on once the top row is erased whole.
            if (number(0) == 0) clearWraps(row, rows - 1);
            else if (number(0) == 1) clearWraps(0, row - 1);
            else if (number(0) == 2) clearWraps(0, rows - 1);
            if ((number(0) == 0 && row == 0 && cursor.col == 0) || (number(0) == 1 && (row > 0 || cursor.col >= columns - 1)) || number(0) == 2)
                endScrollbackLine();
            break;
        case 'L':
        case 'M':
            if (leader == 0) clearWraps(row, rows - 1);
            break;
        case 'S':
        case 'T':
            if (leader == 0) clearWraps(0, rows - 1);
            break;
        case 'r':
            if (leader == 0) {
                flushRegion(true);
                partialRegion = number(0) > 1 || (number(1) != 0 && number(1) < rows);
            }
            break;
        default:
            break;
        }
    }

    // TerminalStreamFilter::Receiver. Text goes to libvterm in the runs it has between controls, so each
    // run's wraps can be counted, and sequences that bear on the mouse modes or the wrap marks are looked
    // at once libvterm has taken them; everything else goes along in as few writes as that allows.
    void emulate(const char *bytes, std::size_t size) override
    {
        const char *const end = bytes + size;
        const char *written = bytes;
        auto writeUpTo = [&](const char *to) {
            if (to > written) input(written, std::size_t(to - written));
            written = std::max(written, to);
        };
        auto printable = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; };
        for (const char *at = bytes; at < end;) {
            if (printable(*at)) {
                const char *stop = at + 1;
                while (stop < end && printable(*stop)) ++stop;
                if (!altScreen && !partialRegion) {
                    writeUpTo(at);
                    const VTermPos before = cursorNow();
                    const qint64 pushedBefore = pushes;
                    writeUpTo(stop);
                    const VTermPos after = cursorNow();
                    const int wraps = after.row - before.row + int(pushes - pushedBefore);
                    if (wraps > 0) markWraps(after.row, wraps);
                } else if (!altScreen) {
                    // Within a scroll region the run goes in a row's width of bytes at a time, no more cells
                    // than a row holds, so each piece wraps at most once and a scroll it makes moves at
                    // least one row; the damage is flushed after each, counting the rows the region scrolled.
                    writeUpTo(at);
                    flushRegion();
                    const std::ptrdiff_t step = std::max(1, columns);
                    while (written < stop) {
                        const VTermPos before = cursorNow();
                        regionScrolled = 0;
                        writeUpTo(written + std::min(step, stop - written));
                        flushRegion();
                        const VTermPos after = cursorNow();
                        const int wraps = after.row - before.row + regionScrolled;
                        if (wraps > 0) markWraps(after.row, wraps, regionScrolled > 0 ? regionTop : 0);
                    }
                }
                at = stop;
            } else if (*at == 0x1B) {
                const char *stop = sequenceEnd(at, end);
                const char last = stop[-1];
                const bool bears = stop - at == 2 ? (at[1] == 'c' || at[1] == 'M')
                    : at[1] == '[' ? last != 0 && std::strchr("hlpJKLMSTr", last) != nullptr
                                   : stop - at == 3 && at[1] == '#' && last == '8';
                if (bears) {
                    writeUpTo(at);
                    const int rowBefore = cursorNow().row;
                    writeUpTo(stop);
                    applied(QByteArrayView(at, stop), rowBefore);
                }
                at = stop;
            } else {
                ++at;
            }
        }
        writeUpTo(end);
    }

    // TerminalStreamFilter::Receiver
    void title(const QString &text) override
    {
        QMetaObject::invokeMethod(view, [view = view, text] { Q_EMIT view->titleChanged(text); }, Qt::QueuedConnection);
    }
    void link(const QString &uri) override
    {
        const Position here = cursorPosition();
        closeLink(here);
        if (uri.isEmpty()) {
            if (filter.linkMark() != 0) {
                filter.setLinkMark(0);
                const QByteArray primary = TerminalStreamFilter::markSequence(0);
                input(primary.constData(), std::size_t(primary.size()));
            }
            return;
        }
        lastFont = lastFont % 9 + 1;
        lastLink += 1;
        spans[altScreen ? 1 : 0].push_back(LinkSpan{lastFont, here, std::nullopt, lastLink});
        pruneSpans();
        {
            std::lock_guard guard(view->m_frameLock);
            view->m_frame->linkURIs[lastLink] = uri;
        }
        filter.setLinkMark(lastFont);
        const QByteArray mark = TerminalStreamFilter::markSequence(lastFont);
        input(mark.constData(), std::size_t(mark.size()));
    }
    void clipboardWrite(const QByteArray &bytes) override
    {
        QMetaObject::invokeMethod(view, [view = view, bytes] { Q_EMIT view->clipboardWriteRequested(bytes); }, Qt::QueuedConnection);
    }
    void notification() override
    {
        QMetaObject::invokeMethod(view, [view = view] { view->setStatus(QStringLiteral("notification"), ProgramStatus::State::blocked); },
                                  Qt::QueuedConnection);
    }
    void progress(int value) override
    {
        std::optional<ProgramStatus::State> state;
        if (value == 1 || value == 3) state = ProgramStatus::State::working;
        else if (value == 2) state = ProgramStatus::State::error;
        else if (value == 0) state = ProgramStatus::State::idle;
        else return;
        // A program that reports progress with every line posts once per change of state.
        if (view->m_postedProgress.exchange(int(*state)) == int(*state)) return;
        QMetaObject::invokeMethod(view, [view = view, state] { view->setStatus(QStringLiteral("progress"), state); }, Qt::QueuedConnection);
    }
};

TerminalEmulatorView::TerminalEmulatorView(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(label), m_frame(std::make_unique<Frame>()), m_emulator(std::make_unique<Emulator>())
{
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_font.setPointSizeF(fontPoints);
    m_font.setStyleHint(QFont::Monospace);
    m_glyphs = std::make_unique<Glyphs>(m_font);
    const QFontMetricsF metrics(m_font);
    m_cell = QSize(std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))))),
                   std::max(1, int(std::ceil(metrics.lineSpacing()))));
    m_foreground = QColor(0x1d, 0x1d, 0x1f);
    m_background = QColor(0xff, 0xff, 0xff);
    m_caret = m_foreground;
    m_selectionColor = QColor(0, 0x66, 0xcc, 64);
    m_link = QColor(0, 0x66, 0xcc);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // any-motion tracking (mode 1003) reports motion without a button
    setCursor(Qt::IBeamCursor);
    m_paintTimer.setSingleShot(true);
    m_paintTimer.setInterval(16);
    connect(&m_paintTimer, &QTimer::timeout, this, [this] {
        m_paintPosted = false;
        update();
    });
    m_columns = 80;
    m_rows = 24;
    m_emulator->view = this;
    m_queue = std::make_unique<platform::SerialQueue>(QStringLiteral("orvane.terminal.view.") + label);
    m_queue->sync([this] {
        m_emulator->start(m_rows, m_columns);
        m_emulator->setColors(m_foreground.rgb(), m_background.rgb());
    });
    m_feeder = std::make_shared<Feeder>();
    m_feeder->view = this;
}

void TerminalEmulatorView::Feeder::feed(const QByteArray &bytes, std::function<void()> completion)
{
    std::lock_guard guard(lock);
    if (view)
        view->feed(bytes, std::move(completion));
    else if (completion)
        completion();
}

TerminalEmulatorView::~TerminalEmulatorView()
{
    shutdown();
}

void TerminalEmulatorView::shutdown()
{
    if (m_stopped.exchange(true)) return;
    {
        std::lock_guard guard(m_feeder->lock);
        m_feeder->view = nullptr;
    }
    m_paintTimer.stop();
    if (m_queue) {
        m_queue->sync([this] { m_emulator->stop(); });
        m_queue.reset(); // waits for what is still queued
    }
}

void TerminalEmulatorView::setSender(std::function<void(const QByteArray &)> sender)
{
    onEmulator([sender = std::move(sender)](Emulator &emulator) { emulator.sender = sender; });
}

void TerminalEmulatorView::onEmulator(std::function<void(Emulator &)> work) const
{
    if (m_stopped || !m_queue) return;
    Emulator *emulator = m_emulator.get();
    // Output fed after this work must not join a batch queued before it.
    std::lock_guard guard(m_feedLock);
    m_openBatch.reset();
    m_queue->async([emulator, work = std::move(work)] {
        if (emulator->vt) work(*emulator);
    });
}

void TerminalEmulatorView::feed(const QByteArray &bytes, std::function<void()> completion)
{
    if (m_stopped || !m_queue) {
        if (completion) completion();
        return;
    }
    // Output is taken at once while little waits, so the emulator thread finds the next bytes waiting
    // even when the feeding thread is slow to be scheduled; beyond that a chunk is taken when written.
    // Chunks that arrive while the emulator thread is busy join the batch that waits for it: one write
    // and one hand-over for them all.
    bool takeNow = false;
    {
        std::lock_guard guard(m_feedLock);
        takeNow = m_bytesWaiting < feedAheadBytes;
        m_bytesWaiting += bytes.size();
        if (!m_openBatch) {
            m_openBatch = std::make_shared<Batch>();
            m_queue->async([emulator = m_emulator.get(), batch = m_openBatch] { emulator->write(*batch); });
        }
        m_openBatch->bytes += bytes;
        if (!takeNow && completion) m_openBatch->completions.push_back(std::move(completion));
    }
    if (takeNow && completion) completion();
}

void TerminalEmulatorView::restart()
{
    onEmulator([](Emulator &emulator) {
        emulator.filter.reset();
        for (auto &screenSpans : emulator.spans) screenSpans.clear();
        emulator.view->m_postedProgress = -1;
        vterm_screen_reset(emulator.screen, 1);
        emulator.mouse.reset();
        emulator.view->m_mouseMode = int(emulator.mouse.tracking());
        emulator.partialRegion = false;
        emulator.pushesPending = 0;
        emulator.wrapped.assign(size_t(emulator.rows), 0);
        {
            std::lock_guard guard(emulator.view->m_frameLock);
            Frame &frame = *emulator.view->m_frame;
            frame.dropped += qint64(frame.scrollback.size() + emulator.pushed.size());
            emulator.pushed.clear();
            frame.scrollback.clear();
            frame.linkURIs.clear();
        }
        emulator.dirty.assign(size_t(emulator.rows), true);
        emulator.publish();
    });
    clearSelection();
    m_pinnedTop.reset();
    m_scrolledBack = 0;
}

void TerminalEmulatorView::waitUntilIdle() const
{
    if (m_queue) m_queue->sync([] {});
}

void TerminalEmulatorView::schedulePaint()
{
    if (m_paintPosted.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] {
        if (!m_paintTimer.isActive()) m_paintTimer.start();
    }, Qt::QueuedConnection);
}

void TerminalEmulatorView::ringBell()
{
    // A flood of bells costs one hop.
    if (m_bellPosted.exchange(true)) return;
    QMetaObject::invokeMethod(this, [this] {
        m_bellPosted = false;
        Q_EMIT bellRang();
    }, Qt::QueuedConnection);
}

// Program status

void TerminalEmulatorView::setStatus(const QString &id, std::optional<ProgramStatus::State> state)
{
    QList<ProgramStatus> next = m_status;
    next.removeIf([&](const ProgramStatus &status) { return status.id == id; });
    if (state) next.append(ProgramStatus{id, *state});
    if (next == m_status) return;
    m_status = next;
    Q_EMIT programStatusChanged(m_status);
}

void TerminalEmulatorView::programExited()
{
    m_postedProgress = -1;
    m_status.clear();
    Q_EMIT programStatusChanged(m_status);
}

void TerminalEmulatorView::typed()
{
    if (std::any_of(m_status.begin(), m_status.end(), [](const ProgramStatus &s) { return s.state == ProgramStatus::State::blocked; }))
        setStatus(QStringLiteral("notification"), std::nullopt);
    if (m_pinnedTop) {
        m_pinnedTop.reset();
        m_scrolledBack = 0;
        update();
    }
}

// Colours

void TerminalEmulatorView::setColors(const QColor &foreground, const QColor &background, const QColor &caret,
                                     const QColor &selection, const QColor &link)
{
    const bool defaults = foreground != m_foreground || background != m_background;
    m_foreground = foreground;
    m_background = background;
    m_caret = caret;
    m_selectionColor = selection;
    m_link = link;
    if (defaults) {
        const QRgb fg = foreground.rgb();
        const QRgb bg = background.rgb();
        onEmulator([fg, bg](Emulator &emulator) { emulator.setColors(fg, bg); });
    }
    update();
}

// Geometry

QSize TerminalEmulatorView::sizeHint() const
{
    return QSize(m_cell.width() * 100, m_cell.height() * 24);
}

void TerminalEmulatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyGrid();
}

void TerminalEmulatorView::applyGrid()
{
    const int columns = std::clamp(width() / m_cell.width(), 2, 1000);
    const int rows = std::clamp(height() / m_cell.height(), 1, 1000);
    if (columns == m_columns && rows == m_rows) return;
    m_columns = columns;
    m_rows = rows;
    onEmulator([columns, rows](Emulator &emulator) {
        emulator.rows = rows;
        emulator.columns = columns;
        emulator.dirty.assign(size_t(rows), true);
        vterm_set_size(emulator.vt, rows, columns);
        emulator.wrapped.resize(size_t(rows), 0); // after the lines the resize pushed or took back
        emulator.dirty.assign(size_t(rows), true);
        emulator.publish();
    });
    Q_EMIT gridSizeChanged(columns, rows);
}

int TerminalEmulatorView::columns() const
{
    return m_columns;
}

int TerminalEmulatorView::rows() const
{
    return m_rows;
}

int TerminalEmulatorView::scrollbackLines() const
{
    std::lock_guard guard(m_frameLock);
    return int(m_frame->scrollback.size());
}

qsizetype TerminalEmulatorView::heldOutput() const
{
    qsizetype held = 0;
    if (m_queue && !m_stopped) m_queue->sync([&] { held = m_emulator->filter.held(); });
    return held;
}

qint64 TerminalEmulatorView::absoluteLine(int viewLine) const
{
    // Callers hold m_frameLock.
    return m_frame->dropped + qint64(m_frame->scrollback.size()) + viewLine;
}

const TerminalEmulatorView::Line *TerminalEmulatorView::lineAt(qint64 absolute) const
{
    const qint64 index = absolute - m_frame->dropped;
    const qint64 kept = qint64(m_frame->scrollback.size());
    if (index < 0) return nullptr;
    if (index < kept) return &m_frame->scrollback[size_t(index)].line();
    if (index - kept < qint64(m_frame->screen.size())) return &m_frame->screen[size_t(index - kept)];
    return nullptr;
}

QString TerminalEmulatorView::lineText(int line) const
{
    std::lock_guard guard(m_frameLock);
    const Line *cells = lineAt(absoluteLine(line));
    if (!cells) return QString();
    QString text;
    for (const Cell &cell : *cells) text += cellText(cell);
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

std::optional<TerminalEmulatorView::Cell> TerminalEmulatorView::cellAt(int line, int column) const
{
    std::lock_guard guard(m_frameLock);
    const Line *cells = lineAt(absoluteLine(line));
    if (!cells || column < 0 || column >= int(cells->size())) return std::nullopt;
    return (*cells)[size_t(column)];
}

QString TerminalEmulatorView::linkAt(int line, int column) const
{
    std::lock_guard guard(m_frameLock);
    const Line *cells = lineAt(absoluteLine(line));
    if (!cells || column < 0 || column >= int(cells->size()) || (*cells)[size_t(column)].link == 0) return QString();
    const auto found = m_frame->linkURIs.find((*cells)[size_t(column)].link);
    return found == m_frame->linkURIs.end() ? QString() : found->second;
}

QString TerminalEmulatorView::linkUnder(const QPointF &point) const
{
    const Position at = positionAt(point);
    std::lock_guard guard(m_frameLock);
    const Line *cells = lineAt(at.line);
    if (!cells || at.column >= int(cells->size())) return QString();
    const Cell &cell = (*cells)[size_t(at.column)];
    // The right half of a wide character belongs to the cell on its left.
    const Cell &owner = cell.ch == continuation && at.column > 0 ? (*cells)[size_t(at.column - 1)] : cell;
    const auto found = owner.link ? m_frame->linkURIs.find(owner.link) : m_frame->linkURIs.end();
    return found == m_frame->linkURIs.end() ? QString() : found->second;
}

std::pair<int, int> TerminalEmulatorView::cursor() const
{
    std::lock_guard guard(m_frameLock);
    return {m_frame->cursorRow, m_frame->cursorColumn};
}

bool TerminalEmulatorView::cursorVisible() const
{
    std::lock_guard guard(m_frameLock);
    return m_frame->cursorVisible;
}

void TerminalEmulatorView::scrollLines(int up)
{
    std::lock_guard guard(m_frameLock);
    const qint64 bottomTop = absoluteLine(0);
    const qint64 oldest = m_frame->dropped;
    qint64 top = m_pinnedTop.value_or(bottomTop) - up;
    top = std::clamp(top, oldest, bottomTop);
    if (top == bottomTop)
        m_pinnedTop.reset();
    else
        m_pinnedTop = top;
    m_scrolledBack = int(bottomTop - top);
    update();
}

// Painting

void TerminalEmulatorView::paintEvent(QPaintEvent *)
{
    // The rows shown are copied under the lock and drawn after it, so the emulator thread is never held
    // up by drawing.
    std::vector<Line> shown;
    QSet<std::uint32_t> links; // the links of the rows shown that still have an address
    qint64 top = 0;
    int cursorRow = -1;
    int cursorColumn = 0;
    {
        std::lock_guard guard(m_frameLock);
        const qint64 bottomTop = absoluteLine(0);
        top = std::max(m_pinnedTop.value_or(bottomTop), m_frame->dropped);
        m_scrolledBack = int(bottomTop - top);
        shown.reserve(size_t(m_rows));
        for (int row = 0; row < m_rows; ++row) {
            const Line *cells = lineAt(top + row);
            shown.push_back(cells ? *cells : Line());
            if (cells)
                for (const Cell &cell : *cells)
                    if (cell.link && !links.contains(cell.link) && m_frame->linkURIs.contains(cell.link)) links.insert(cell.link);
        }
        if (m_frame->cursorVisible) {
            cursorRow = int(bottomTop - top) + m_frame->cursorRow;
            cursorColumn = m_frame->cursorColumn;
        }
    }
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    Glyphs &glyphs = *m_glyphs;
    const QRgb defaultFg = m_foreground.rgb();
    const QRgb defaultBg = m_background.rgb();
    const int cellWidth = m_cell.width();
    const int cellHeight = m_cell.height();
    std::optional<std::pair<Position, Position>> selection;
    if (m_anchor && m_extent) selection = std::minmax(*m_anchor, *m_extent);
    // One glyph run per span of cells in one face and ink; each glyph sits on its own cell.
    struct Run {
        int face = -1;
        QRgb ink = 0;
        QList<quint32> indexes;
        QList<QPointF> positions;
    } run;
    auto flush = [&] {
        if (run.indexes.isEmpty()) return;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(glyphs.face(run.face));
        glyphRun.setGlyphIndexes(run.indexes);
        glyphRun.setPositions(run.positions);
        painter.setPen(QColor::fromRgb(run.ink));
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
        run.indexes.clear();
        run.positions.clear();
    };
    auto drawDecorations = [&](const QRect &box, Decorations kind, bool struck, const QColor &ink) {
        const int thick = glyphs.thickness;
        auto line = [&](int offset) { painter.fillRect(QRect(box.left(), box.top() + offset, box.width(), thick), ink); };
        switch (kind) {
        case Decorations::none:
            break;
        case Decorations::single:
            line(glyphs.underlineTop);
            break;
        case Decorations::doubled: {
            int second = glyphs.underlineTop + 2 * thick;
            if (second + thick > box.height()) second = box.height() - thick;
            line(second - 2 * thick);
            line(second);
            break;
        }
        case Decorations::curly: {
            const qreal amplitude = std::max(1, thick);
            const qreal centre = std::min<qreal>(glyphs.underlineTop + amplitude, box.height() - amplitude - thick);
            const qreal period = std::max(4, box.width() / 2);
            QPainterPath wave;
            for (int x = 0; x <= box.width(); ++x) {
                const QPointF point(box.left() + x, box.top() + centre + amplitude * std::sin(2 * M_PI * x / period));
                if (x == 0) wave.moveTo(point);
                else wave.lineTo(point);
            }
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipRect(box);
            painter.strokePath(wave, QPen(ink, thick));
            painter.restore();
            break;
        }
        }
        if (struck) line(glyphs.strikeTop);
    };
    for (int row = 0; row < m_rows; ++row) {
        const qint64 absolute = top + row;
        const Line &cells = shown[size_t(row)];
        const int y = row * cellHeight;
        const int count = std::min(int(cells.size()), m_columns);
        auto colours = [&](const Cell &cell) {
            QRgb fg = (cell.flags & defaultForeground) ? defaultFg : cell.fg;
            QRgb bg = (cell.flags & defaultBackground) ? defaultBg : cell.bg;
            if (cell.flags & reverse) std::swap(fg, bg);
            return std::make_pair(fg, bg);
        };
        auto linked = [&](const Cell &cell) { return cell.link != 0 && links.contains(cell.link); };
        // Backgrounds and the selection first, as spans of one colour.
        int spanStart = -1;
        int spanEnd = 0;
        QRgb spanColour = 0;
        auto fillSpan = [&] {
            if (spanStart >= 0) painter.fillRect(QRect(spanStart, y, spanEnd - spanStart, cellHeight), QColor::fromRgb(spanColour));
            spanStart = -1;
        };
        for (int column = 0; column < count; ++column) {
            const Cell &cell = cells[size_t(column)];
            if (cell.ch == continuation) continue;
            const QRgb bg = colours(cell).second;
            const int left = column * cellWidth;
            const int right = left + cellWidth * std::max<int>(1, cell.width);
            if (bg == defaultBg) {
                fillSpan();
                continue;
            }
            if (spanStart >= 0 && (spanColour != bg || spanEnd != left)) fillSpan();
            if (spanStart < 0) {
                spanStart = left;
                spanColour = bg;
            }
            spanEnd = right;
        }
        fillSpan();
        if (selection && selection->first.line <= absolute && absolute <= selection->second.line) {
            const int first = selection->first.line == absolute ? selection->first.column : 0;
            const int last = selection->second.line == absolute ? selection->second.column : m_columns - 1;
            const int from = std::max(0, first);
            const int to = std::min({last, count - 1});
            if (from <= to) {
                int right = (to + 1) * cellWidth;
                if (cells[size_t(to)].width > 1) right += cellWidth * (cells[size_t(to)].width - 1);
                painter.fillRect(QRect(from * cellWidth, y, right - from * cellWidth, cellHeight), m_selectionColor);
            }
        }
        const qreal baseline = y + glyphs.baseline;
        for (int column = 0; column < count; ++column) {
            const Cell &cell = cells[size_t(column)];
            if (cell.ch == continuation || isBlank(cell)) continue;
            const auto [fg, bg] = colours(cell);
            const QRgb ink = linked(cell) ? m_link.rgb() : glyphs.readableInk(fg, bg);
            const int face = ((cell.flags & bold) ? 1 : 0) | ((cell.flags & italic) ? 2 : 0);
            const quint32 index = cell.combining[0] ? 0 : glyphs.index(face, cell.ch);
            if (index == 0) {
                // Combining marks or a character the face lacks: drawn alone, with font fallback.
                QFont font = m_font;
                font.setBold(cell.flags & bold);
                font.setItalic(cell.flags & italic);
                painter.setFont(font);
                painter.setPen(QColor::fromRgb(ink));
                const QRect box(column * cellWidth, y, cellWidth * std::max<int>(1, cell.width), cellHeight);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, cellText(cell));
                continue;
            }
            if (face != run.face || ink != run.ink) {
                flush();
                run.face = face;
                run.ink = ink;
            }
            run.indexes.push_back(index);
            run.positions.push_back(QPointF(column * cellWidth, baseline));
        }
        flush();
        // Underlines and strike-throughs, blank cells included, in the ink of their cell.
        for (int column = 0; column < count; ++column) {
            const Cell &cell = cells[size_t(column)];
            const std::uint16_t lines = cell.flags & (underline | doubleUnderline | curlyUnderline | strike);
            if (cell.ch == continuation || (!lines && !linked(cell))) continue;
            const auto [fg, bg] = colours(cell);
            const QRgb ink = linked(cell) ? m_link.rgb() : glyphs.readableInk(fg, bg);
            const int left = column * cellWidth;
            const int width = cellWidth * std::max<int>(1, cell.width);
            const Decorations kind = (cell.flags & curlyUnderline) ? Decorations::curly
                : (cell.flags & doubleUnderline)                   ? Decorations::doubled
                : ((cell.flags & underline) || linked(cell))       ? Decorations::single
                                                                   : Decorations::none;
            drawDecorations(QRect(left, y, width, cellHeight), kind, cell.flags & strike, QColor::fromRgb(ink));
        }
    }
    // A steady block cursor, on the screen only.
    if (cursorRow >= 0 && cursorRow < m_rows) {
        const QRect box(cursorColumn * m_cell.width(), cursorRow * m_cell.height(), m_cell.width(), m_cell.height());
        if (hasFocus()) {
            painter.fillRect(box, m_caret);
            const Line &cells = shown[size_t(cursorRow)];
            if (cursorColumn < int(cells.size()) && !isBlank(cells[size_t(cursorColumn)])) {
                painter.setPen(m_background);
                painter.setFont(m_font);
                painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, cellText(cells[size_t(cursorColumn)]));
            }
        } else {
            painter.setPen(m_caret);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
}

// Keys

TerminalEmulatorView::KeyOwner TerminalEmulatorView::keyOwner(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const bool control = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    // The view's own keys, with Ctrl too as in xterm: Shift+Page Up and Down scroll back, Shift+Insert pastes.
    if (shift && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Insert)) return KeyOwner::application;
    if (control && shift) {
        if (TerminalKey::controlShiftForProgram(key)) return KeyOwner::program;
        // The application's shortcuts are Ctrl+Shift chords, so with a key that types no character such a
        // chord goes to the program only when no shortcut in the window takes it.
        return TerminalKey::typesNoCharacter(key) ? KeyOwner::programUnlessBound : KeyOwner::application;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (control && alt && arrow) return KeyOwner::application;
    return KeyOwner::program;
}

bool TerminalEmulatorView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A link's address shows before Ctrl+click opens it.
        auto *help = static_cast<QHelpEvent *>(event);
        const QString uri = linkUnder(help->pos());
        if (uri.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTipMarkup(uri + QStringLiteral("\nCtrl+click to open")), this);
        }
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Chords with Ctrl or Alt are the program's, before any menu shortcut; with Ctrl+Shift only those
        // that have a C0 form (Ctrl+^, Ctrl+_). Ctrl+Shift with a key that types no character reaches the
        // shortcuts first and, when none takes it, the key press.
        auto *key = static_cast<QKeyEvent *>(event);
        if (keyOwner(key) == KeyOwner::program) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalEmulatorView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers qmods = event->modifiers();
    const int key = event->key();
    if ((qmods & Qt::ControlModifier) && (qmods & Qt::ShiftModifier)) {
        if (key == Qt::Key_C) {
            copySelection();
            return;
        }
        if (key == Qt::Key_V) {
            paste();
            return;
        }
    }
    if ((qmods & Qt::ShiftModifier) && !(qmods & Qt::ControlModifier)) {
        if (key == Qt::Key_Insert) {
            paste();
            return;
        }
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            scrollLines(key == Qt::Key_PageUp ? m_rows - 1 : -(m_rows - 1));
            return;
        }
    }
    const bool modifierAlone = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    if (modifierAlone) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (keyOwner(event) == KeyOwner::application) {
        Q_EMIT applicationChord(QKeySequence(event->keyCombination()));
        event->ignore();
        return;
    }
    const TerminalKey press = TerminalKey::of(key, qmods, event->text(), TerminalKey::numLockIn(event->nativeModifiers()));
    switch (press.kind) {
    case TerminalKey::Kind::none:
        QWidget::keyPressEvent(event);
        return;
    case TerminalKey::Kind::bytes:
        onEmulator([bytes = press.bytes](Emulator &emulator) {
            emulator.replies += bytes;
            emulator.flushReplies();
        });
        break;
    case TerminalKey::Kind::emulator:
        onEmulator([special = VTermKey(press.emulatorKey), mods = VTermModifier(press.modifiers)](Emulator &emulator) {
            vterm_keyboard_key(emulator.vt, special, mods);
            emulator.flushReplies();
        });
        break;
    case TerminalKey::Kind::keypad:
        // The bare key tells the keypad mode the program set.
        onEmulator([press](Emulator &emulator) {
            const QByteArray before = std::exchange(emulator.replies, QByteArray());
            vterm_keyboard_key(emulator.vt, VTermKey(press.emulatorKey), VTERM_MOD_NONE);
            emulator.replies = before + press.keypadBytes(emulator.replies);
            emulator.flushReplies();
        });
        break;
    case TerminalKey::Kind::begin:
        // Up tells the cursor mode.
        onEmulator([mods = VTermModifier(press.modifiers)](Emulator &emulator) {
            const QByteArray before = std::exchange(emulator.replies, QByteArray());
            vterm_keyboard_key(emulator.vt, VTERM_KEY_UP, mods);
            emulator.replies = before + TerminalKey::beginBytes(emulator.replies);
            emulator.flushReplies();
        });
        break;
    }
    typed();
}

void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        const QByteArray bytes = commit.toUtf8();
        onEmulator([bytes](Emulator &emulator) {
            if (emulator.sender) emulator.sender(bytes);
        });
        typed();
    }
    event->accept();
}

QVariant TerminalEmulatorView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        const auto [row, column] = cursor();
        return QRect(column * m_cell.width(), row * m_cell.height(), m_cell.width(), m_cell.height());
    }
    return QWidget::inputMethodQuery(query);
}

// Paste

QByteArray TerminalEmulatorView::safePaste(const QString &text) const
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) continue; // CR LF is one break
        if (c == u'\n') {
            kept += QLatin1Char('\r');
            continue;
        }
        if (c == u'\t' || c == u'\r') {
            kept += QChar(c);
            continue;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) continue;
        kept += QChar(c);
    }
    return kept.toUtf8();
}

void TerminalEmulatorView::sendPaste(const QString &text)
{
    const QByteArray bytes = safePaste(text);
    onEmulator([bytes](Emulator &emulator) {
        // libvterm writes the brackets only while the program asked for mode 2004.
        vterm_keyboard_start_paste(emulator.vt);
        emulator.replies += bytes;
        vterm_keyboard_end_paste(emulator.vt);
        emulator.flushReplies();
    });
    typed();
}

void TerminalEmulatorView::paste(bool primarySelection)
{
    const QString text = QGuiApplication::clipboard()->text(primarySelection ? QClipboard::Selection : QClipboard::Clipboard);
    if (acceptPaste && !acceptPaste(text)) return;
    if (text.isEmpty()) return;
    sendPaste(text);
}

bool TerminalEmulatorView::pasteText(const QString &text)
{
    const QByteArray bytes = safePaste(text);
    QByteArray trimmed = bytes;
    if (trimmed.endsWith('\r')) trimmed.chop(1);
    bool bracketed = false;
    if (m_queue && !m_stopped) {
        m_queue->sync([&] {
            if (!m_emulator->vt) return;
            const QByteArray before = std::exchange(m_emulator->replies, QByteArray());
            vterm_keyboard_start_paste(m_emulator->vt);
            bracketed = !m_emulator->replies.isEmpty();
            if (bracketed) {
                m_emulator->replies = before + m_emulator->replies + bytes;
                vterm_keyboard_end_paste(m_emulator->vt);
                m_emulator->flushReplies();
            } else {
                m_emulator->replies = before;
            }
        });
    }
    if (bracketed) {
        typed();
        return true;
    }
    if (trimmed.contains('\r')) return false;
    onEmulator([bytes](Emulator &emulator) {
        emulator.replies += bytes;
        emulator.flushReplies();
    });
    typed();
    return true;
}

// Selection

TerminalEmulatorView::Position TerminalEmulatorView::positionAt(const QPointF &point) const
{
    std::lock_guard guard(m_frameLock);
    const qint64 top = m_pinnedTop.value_or(absoluteLine(0));
    const int row = std::clamp(int(point.y()) / m_cell.height(), 0, std::max(0, m_rows - 1));
    const int column = std::clamp(int(point.x()) / m_cell.width(), 0, std::max(0, m_columns - 1));
    return Position{top + row, column};
}

void TerminalEmulatorView::select(int fromLine, int fromColumn, int toLine, int toColumn)
{
    {
        std::lock_guard guard(m_frameLock);
        m_anchor = Position{absoluteLine(fromLine), fromColumn};
        m_extent = Position{absoluteLine(toLine), toColumn};
    }
    update();
}

void TerminalEmulatorView::clearSelection()
{
    m_anchor.reset();
    m_extent.reset();
    update();
}

bool TerminalEmulatorView::wrappedAt(qint64 absolute) const
{
    const qint64 index = absolute - m_frame->dropped;
    const qint64 kept = qint64(m_frame->scrollback.size());
    if (index < 0) return false;
    if (index < kept) return m_frame->scrollback[size_t(index)].wrapped;
    const qint64 row = index - kept;
    return row < qint64(m_frame->screenWrapped.size()) && m_frame->screenWrapped[size_t(row)];
}

QString TerminalEmulatorView::textBetween(Position from, Position to) const
{
    // Callers hold m_frameLock.
    QString text;
    for (qint64 line = from.line; line <= to.line; ++line) {
        const Line *cells = lineAt(line);
        // A line the program wrote on past the last column goes on without a break, its trailing spaces
        // kept: they are text, not the end of the line.
        const bool goesOn = line < to.line && wrappedAt(line);
        QString row;
        if (cells) {
            const int first = std::max(0, line == from.line ? from.column : 0);
            int last = std::min(line == to.line ? to.column : int(cells->size()) - 1, int(cells->size()) - 1);
            if (goesOn)
                while (last >= first && (*cells)[size_t(last)].ch == 0) --last; // a wide character that did not fit
            for (int column = first; column <= last; ++column) row += cellText((*cells)[size_t(column)]);
        }
        if (!goesOn)
            while (row.endsWith(QLatin1Char(' '))) row.chop(1);
        text += row;
        if (line < to.line && !goesOn) text += QLatin1Char('\n');
    }
    return text;
}

QString TerminalEmulatorView::selectedText() const
{
    if (!m_anchor || !m_extent) return QString();
    const auto [from, to] = std::minmax(*m_anchor, *m_extent);
    std::lock_guard guard(m_frameLock);
    return textBetween(from, to);
}

void TerminalEmulatorView::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TerminalEmulatorView::selectWord(Position at)
{
    std::lock_guard guard(m_frameLock);
    const Line *cells = lineAt(at.line);
    if (!cells || at.column >= int(cells->size())) return;
    auto word = [&](int column) {
        const Cell &cell = (*cells)[size_t(column)];
        return !isBlank(cell) && cell.ch != continuation;
    };
    if (!word(at.column)) return;
    int first = at.column;
    int last = at.column;
    while (first > 0 && word(first - 1)) --first;
    while (last + 1 < int(cells->size()) && word(last + 1)) ++last;
    m_anchor = Position{at.line, first};
    m_extent = Position{at.line, last};
}

void TerminalEmulatorView::selectLine(Position at)
{
    // The whole line as the program wrote it: every row it wrapped onto.
    std::lock_guard guard(m_frameLock);
    qint64 first = at.line;
    while (first > m_frame->dropped && wrappedAt(first - 1)) --first;
    qint64 last = at.line;
    while (wrappedAt(last) && lineAt(last + 1)) ++last;
    m_anchor = Position{first, 0};
    m_extent = Position{last, std::max(0, m_columns - 1)};
}

// Mouse

std::pair<int, int> TerminalEmulatorView::cellOf(const QPointF &point) const
{
    const int row = std::clamp(int(point.y()) / m_cell.height(), 0, std::max(0, m_rows - 1));
    const int column = std::clamp(int(point.x()) / m_cell.width(), 0, std::max(0, m_columns - 1));
    return {column, row};
}

namespace {

int reportedModifiers(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::ControlModifier) bits |= TerminalMouse::controlBit;
    if (modifiers & Qt::AltModifier) bits |= TerminalMouse::altBit;
    return bits;
}

} // namespace

bool TerminalEmulatorView::reportMouse(const QMouseEvent *event, TerminalMouse::Event::Kind kind)
{
    using Tracking = TerminalMouse::Tracking;
    const auto tracking = Tracking(m_mouseMode.load());
    if (tracking == Tracking::none || (event->modifiers() & Qt::ShiftModifier)) return false;
    TerminalMouse::Event report;
    report.kind = kind;
    std::tie(report.column, report.row) = cellOf(event->position());
    report.modifiers = reportedModifiers(event->modifiers());
    if (kind == TerminalMouse::Event::Kind::motion) {
        const Qt::MouseButtons held = event->buttons();
        report.button = (held & Qt::LeftButton) ? 1 : (held & Qt::MiddleButton) ? 2 : (held & Qt::RightButton) ? 3 : 0;
        // Motion is reported once per cell, and only in the modes that ask for it.
        if (tracking < Tracking::drags || (tracking == Tracking::drags && report.button == 0)) return true;
        if (m_mouseCell == std::pair(report.column, report.row)) return true;
    } else {
        switch (event->button()) {
        case Qt::LeftButton: report.button = 1; break;
        case Qt::MiddleButton: report.button = 2; break;
        case Qt::RightButton: report.button = 3; break;
        default: return true;
        }
    }
    m_mouseCell = std::pair(report.column, report.row);
    onEmulator([report](Emulator &emulator) {
        emulator.replies += emulator.mouse.report(report);
        emulator.flushReplies();
    });
    return true;
}

void TerminalEmulatorView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    QPoint angle = event->angleDelta();
    // Qt on X11 hands a wheel turned with Alt over as the other wheel.
    if ((event->modifiers() & Qt::AltModifier) && QGuiApplication::platformName() == QLatin1String("xcb")) angle = angle.transposed();
    using Tracking = TerminalMouse::Tracking;
    const auto tracking = Tracking(m_mouseMode.load());
    // X10 compatibility reports no wheel; Shift+wheel always scrolls back.
    if (tracking == Tracking::none || tracking == Tracking::presses || (event->modifiers() & Qt::ShiftModifier)) {
        const int steps = angle.y() / 40;
        if (steps != 0) scrollLines(steps);
        return;
    }
    // A program that reports the mouse gets each notch as button 4 (up), 5 (down), 6 (left) or 7 (right).
    m_wheelPending += angle.y();
    m_wheelPendingAcross += angle.x();
    const int notches = m_wheelPending / 120;
    const int across = m_wheelPendingAcross / 120;
    m_wheelPending -= notches * 120;
    m_wheelPendingAcross -= across * 120;
    if (notches == 0 && across == 0) return;
    TerminalMouse::Event report;
    report.kind = TerminalMouse::Event::Kind::wheel;
    std::tie(report.column, report.row) = cellOf(event->position());
    report.modifiers = reportedModifiers(event->modifiers());
    m_mouseCell = std::pair(report.column, report.row);
    onEmulator([report, notches, across](Emulator &emulator) mutable {
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            report.button = notches > 0 ? 4 : 5;
            emulator.replies += emulator.mouse.report(report);
        }
        for (int notch = 0; notch < std::abs(across); ++notch) {
            report.button = across > 0 ? 6 : 7;
            emulator.replies += emulator.mouse.report(report);
        }
        emulator.flushReplies();
    });
}

void TerminalEmulatorView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Programs that asked for focus reports (mode 1004) get ESC [ I and ESC [ O.
    onEmulator([](Emulator &emulator) {
        vterm_state_focus_in(emulator.state);
        emulator.flushReplies();
    });
    update();
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    onEmulator([](Emulator &emulator) {
        vterm_state_focus_out(emulator.state);
        emulator.flushReplies();
    });
    update();
}

void TerminalEmulatorView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (reportMouse(event, TerminalMouse::Event::Kind::press)) return;
    const Position at = positionAt(event->position());
    if (event->button() == Qt::MiddleButton) {
        paste(true);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (m_doubleClickAt >= 0 && event->timestamp() - quint64(m_doubleClickAt) <= quint64(QApplication::doubleClickInterval())) {
        m_doubleClickAt = -1;
        selectLine(at);
        m_selecting = false;
        update();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        const QString uri = linkUnder(event->position());
        if (!uri.isEmpty()) {
            QMetaObject::invokeMethod(this, [this, uri] { Q_EMIT linkActivated(uri); }, Qt::QueuedConnection);
            return;
        }
    }
    m_anchor = at;
    m_extent = at;
    m_selecting = true;
    update();
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent *event)
{
    if (reportMouse(event, TerminalMouse::Event::Kind::motion)) return;
    if (!m_selecting) return;
    m_extent = positionAt(event->position());
    update();
}

void TerminalEmulatorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (reportMouse(event, TerminalMouse::Event::Kind::release)) return;
    if (event->button() != Qt::LeftButton || !m_selecting) return;
    m_selecting = false;
    if (m_anchor == m_extent) {
        clearSelection();
        return;
    }
    if (QGuiApplication::clipboard()->supportsSelection()) QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click comes as this event alone.
    if (reportMouse(event, TerminalMouse::Event::Kind::press)) return;
    if (event->button() != Qt::LeftButton) return;
    selectWord(positionAt(event->position()));
    m_doubleClickAt = qint64(event->timestamp());
    m_selecting = false;
    update();
}

} // namespace orvane
