// Holds a lock of an SQLite database for the tests: opens the file given as its first argument, begins
// a transaction with the statement given as the second ("BEGIN IMMEDIATE" when there is none; "BEGIN
// EXCLUSIVE" also keeps readers out), prints "locked" and keeps the lock until its stdin closes.
#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: sqlite-lock-helper DATABASE [BEGIN-STATEMENT]\n");
        return 2;
    }
    sqlite3 *database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", database ? sqlite3_errmsg(database) : "no handle");
        return 1;
    }
    char *error = nullptr;
    const char *begin = argc == 3 ? argv[2] : "BEGIN IMMEDIATE";
    if (sqlite3_exec(database, begin, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "begin: %s\n", error ? error : "");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return 0;
}
