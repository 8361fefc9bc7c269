// The schema, as numbered steps. A store applies, at start and in order,
// every step its database has not recorded in schema_migrations; a step is
// never edited once released, only followed by another.
#pragma once

#include <string>
#include <vector>

struct BoardMigration {
    int number;
    std::string sqlite;
    std::string postgresql;
};

const std::vector<BoardMigration>& BoardMigrations();
