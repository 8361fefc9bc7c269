/*
 * Picks the database behind the board from the text of one setting; a file name containing "="
 * would count as PostgreSQL.
 */
#include "board/store.h"

#include "board/postgres_store.h"
#include "board/sqlite_store.h"

bool IsPostgresDatabase(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0 ||
           database.find('=') != std::string::npos;
}

std::unique_ptr<BoardStore> OpenStore(const std::string& database) {
    return IsPostgresDatabase(database) ? OpenPostgresStore(database) : OpenSqliteStore(database);
}
