#pragma once
// The tables of the local store: their names, their columns in order and the
// columns they are looked up by. Every column holds text (numbers as decimal
// text); FILE_PATH compares without regard to ASCII letter case.
#include <string>
#include <vector>

namespace localstore {

struct TableDef {
  std::string name;                   // as SQLite and the callers name it
  std::vector<std::string> columns;   // in row order; rows go out with these names in lower case
  std::vector<std::string> indexed;   // columns with an index of their own
  std::vector<std::string> keys;      // the columns in lower case: the keys of the rows handed out
};

// The five tables, in creation order.
const std::vector<TableDef>& storeTables();

// The table of that name (letter case ignored), or null.
const TableDef* findTable(const std::string& name);

// The column of that name in the table (letter case ignored), as the table
// spells it; empty when the table has none.
std::string findColumn(const TableDef& table, const std::string& name);

// The statements that create the tables and their indexes when missing.
std::vector<std::string> createStatements();

// The version of the table layout written into new files.
constexpr int STORE_SCHEMA_VERSION = 1;

}  // namespace localstore
