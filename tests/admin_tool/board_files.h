// Files for the admin tool's tests: board databases made and read directly
// with SQLite, independently of the program, and whole-file contents.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Row = std::pair<std::string, std::optional<std::string>>;  // "Date", caldata (nullopt: Null)

// A database at path with the board's table holding rows.
void MakeBoardDatabase(const std::string& path, const std::vector<Row>& rows);

// Every row of the board's table at path, in key order.
std::vector<Row> ReadRows(const std::string& path);

// Runs SQL statements on the database at path.
void RunSql(const std::string& path, const std::string& sql);

// The result of one SQL statement's first column, first row ("" when none).
std::string QueryText(const std::string& path, const std::string& sql);

std::string FileBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A save of day_key's entry as the editor's form posts it (ASCII text).
std::string SaveBody(const std::string& day_key, const std::string& text);
