// Another process reading a hive the way any SQLite client might: it opens the file, starts a
// read transaction and keeps it (and so its snapshot) until it reads a line on its standard input.
//   hive_reader <hive file>
// Prints "ready <number of values>" once the transaction holds its snapshot.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s hive-file\n", argv[0]);
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open failed: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    sqlite3_stmt* count = nullptr;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &count, nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW) {
        std::fprintf(stderr, "read failed: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::cout << "ready " << sqlite3_column_int64(count, 0) << std::endl;
    sqlite3_finalize(count);
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}
