// The calendar store on an SQLite file. Table "Calendar": "Date" (the DayKey,
// unique) and "caldata" (the entry text, or Null).
#include "store/sqlite_store.h"

#include "store/sqlite_handle.h"

namespace {

constexpr char kCreateSchema[] =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
    "CREATE UNIQUE INDEX IF NOT EXISTS CalendarDate ON Calendar (\"Date\");"
    "COMMIT;";

// Every row a SELECT of "Date", caldata returns.
std::vector<DayRow> RowsOf(SqliteStatement& select) {
  std::vector<DayRow> rows;
  while (select.Step()) {
    DayRow row{FromUtf8(select.ColumnText(0)), std::nullopt};
    if (!select.ColumnIsNull(1)) row.caldata = FromUtf8(select.ColumnText(1));
    rows.push_back(std::move(row));
  }
  return rows;
}

void BindCaldata(SqliteStatement& statement, int index, const std::optional<Text>& caldata) {
  if (caldata) {
    statement.BindText(index, ToUtf8(*caldata));
  } else {
    statement.BindNull(index);
  }
}

class SqliteStore : public CalendarStore {
 public:
  SqliteStore(const std::string& path, const std::string& name) : db_(path, name), name_(name) {}

  std::vector<DayRow> ListDays(TextView first_key, TextView last_key) override {
    SqliteStatement list = Prepare(
        "SELECT \"Date\", caldata FROM Calendar WHERE \"Date\" >= ?1 AND \"Date\" <= ?2 ORDER BY \"Date\"");
    list.BindText(1, ToUtf8(first_key));
    list.BindText(2, ToUtf8(last_key));
    return RowsOf(list);
  }

  std::vector<DayRow> AllRows() override {
    SqliteStatement list = Prepare("SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"");
    return RowsOf(list);
  }

  Text ReadDay(TextView day_key) override {
    SqliteStatement read = Prepare("SELECT caldata FROM Calendar WHERE \"Date\" = ?1");
    read.BindText(1, ToUtf8(day_key));
    if (!read.Step() || read.ColumnIsNull(0)) return Text();
    return FromUtf8(read.ColumnText(0));
  }

  void SaveDay(TextView day_key, TextView text) override {
    std::string key = ToUtf8(day_key);
    SqliteStatement find = Prepare("SELECT rowid FROM Calendar WHERE \"Date\" = ?1");
    // The look-up and the write are one write transaction, so two first saves
    // of a day cannot both add a row.
    SqliteTransaction transaction(db_);
    find.BindText(1, key);
    const bool found = find.Step();
    const long long rowid = found ? find.ColumnInt64(0) : 0;
    find.Reset();
    if (found) {
      SqliteStatement update = Prepare("UPDATE Calendar SET caldata = ?2 WHERE rowid = ?1");
      update.BindInt64(1, rowid);
      BindCaldata(update, 2, text.empty() ? std::nullopt : std::optional<Text>(text));
      update.Step();
    } else if (!text.empty()) {
      SqliteStatement insert = Prepare("INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)");
      insert.BindText(1, key);
      insert.BindText(2, ToUtf8(text));
      insert.Step();
    }
    transaction.Commit();
  }

  size_t WriteRowsFrom(const std::function<std::optional<DayRow>()>& next, WriteRule rule) override {
    EnsureSchema();
    SqliteTransaction transaction(db_);
    if (rule == WriteRule::kIntoEmpty) {
      SqliteStatement any(db_, "SELECT 1 FROM Calendar LIMIT 1");
      if (any.Step()) ThrowInternal("Calendar store " + name_ + " already holds entries", kFailureRowsRefused);
    }
    if (rule == WriteRule::kReplaceAll) db_.Execute("DELETE FROM Calendar");
    SqliteStatement write(db_, rule == WriteRule::kKeepExisting
                                   ? "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2) "
                                     "ON CONFLICT (\"Date\") DO NOTHING"
                                   : "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2) "
                                     "ON CONFLICT (\"Date\") DO UPDATE SET caldata = excluded.caldata");
    std::set<Text> seen;
    size_t written = 0;
    while (std::optional<DayRow> row = next()) {
      CheckRowToWrite(*row, seen);
      write.BindText(1, ToUtf8(row->date));
      BindCaldata(write, 2, row->caldata);
      write.Step();
      written += static_cast<size_t>(db_.Changes());
      write.Reset();
    }
    transaction.Commit();
    return written;
  }

 private:
  // Creates the table in a database that has none yet.
  void EnsureSchema() {
    if (!schema_checked_ && !db_.HasTable("Calendar")) db_.Execute(kCreateSchema);
    schema_checked_ = true;
  }

  SqliteStatement Prepare(const char* sql) {
    EnsureSchema();
    return SqliteStatement(db_, sql);
  }

  SqliteDatabase db_;
  std::string name_;
  bool schema_checked_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> OpenSqliteStore(const std::string& path, const std::string& name) {
  return std::make_unique<SqliteStore>(path, name);
}
