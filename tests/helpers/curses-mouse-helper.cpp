// A curses program for the terminal view's tests: it asks for mouse reports as ncurses does (for
// xterm, ESC [ ? 1006 ; 1000 h) and writes one line for each event it reads: "press ROW COLUMN",
// "release ROW COLUMN", "wheel up ROW COLUMN", "wheel down ROW COLUMN", or "key CODE". A press and its
// release read together, which ncurses makes one click, are written as the two. "q" quits.
#include <curses.h>

int main()
{
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    mouseinterval(0); // presses and releases as they come, no click detection
    mousemask(ALL_MOUSE_EVENTS, nullptr);
    int line = 1;
    mvprintw(0, 0, "ready");
    refresh();
    for (;;) {
        const int c = getch();
        if (c == 'q' || c == ERR) break;
        if (c == KEY_MOUSE) {
            MEVENT event;
            if (getmouse(&event) != OK) {
                mvprintw(line++, 0, "unreadable mouse event");
            } else if (event.bstate & BUTTON1_CLICKED) {
                mvprintw(line++, 0, "press %d %d", event.y, event.x);
                mvprintw(line++, 0, "release %d %d", event.y, event.x);
            } else if (event.bstate & BUTTON1_PRESSED) {
                mvprintw(line++, 0, "press %d %d", event.y, event.x);
            } else if (event.bstate & BUTTON1_RELEASED) {
                mvprintw(line++, 0, "release %d %d", event.y, event.x);
            } else if (event.bstate & BUTTON4_PRESSED) {
                mvprintw(line++, 0, "wheel up %d %d", event.y, event.x);
            } else if (event.bstate & BUTTON5_PRESSED) {
                mvprintw(line++, 0, "wheel down %d %d", event.y, event.x);
            } else {
                mvprintw(line++, 0, "other mouse event %lx", static_cast<unsigned long>(event.bstate));
            }
        } else {
            mvprintw(line++, 0, "key %d", c);
        }
        refresh();
    }
    endwin();
    return 0;
}
