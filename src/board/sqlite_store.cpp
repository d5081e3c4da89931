// The calendar store on an SQLite file. Table "Calendar": "Date" (the DayKey,
// unique) and "caldata" (the entry text, or Null).
#include "board/sqlite_handle.h"
#include "board/store.h"
#include "gateway/platform.h"

namespace {

constexpr char kDatabaseFileName[] = "calendar.mdb";

constexpr char kCreateSchema[] =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);"
    "CREATE UNIQUE INDEX IF NOT EXISTS CalendarDate ON Calendar (\"Date\");"
    "COMMIT;";

class SqliteStore : public CalendarStore {
 public:
  explicit SqliteStore(const std::string& path) : db_(path, kDatabaseFileName) {}

  std::vector<DayRow> ListMonth(TextView month_key) override {
    // The rows with the prefix are those from the prefix up to, not
    // including, the prefix with its last character stepped up.
    std::string from = ToUtf8(month_key);
    std::string to = from;
    if (!to.empty()) ++to.back();
    SqliteStatement list = Prepare(
        "SELECT \"Date\", caldata FROM Calendar WHERE \"Date\" >= ?1 AND \"Date\" < ?2 ORDER BY \"Date\"");
    list.BindText(1, from);
    list.BindText(2, to);
    std::vector<DayRow> rows;
    while (list.Step()) {
      DayRow row{FromUtf8(list.ColumnText(0)), std::nullopt};
      if (!list.ColumnIsNull(1)) row.caldata = FromUtf8(list.ColumnText(1));
      rows.push_back(std::move(row));
    }
    return rows;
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
    // of a day cannot both add a row. A failure rolls back when the
    // connection closes.
    db_.Execute("BEGIN IMMEDIATE");
    find.BindText(1, key);
    if (find.Step()) {
      SqliteStatement update = Prepare("UPDATE Calendar SET caldata = ?2 WHERE rowid = ?1");
      update.BindInt64(1, find.ColumnInt64(0));
      if (text.empty()) {
        update.BindNull(2);
      } else {
        update.BindText(2, ToUtf8(text));
      }
      update.Step();
    } else if (!text.empty()) {
      SqliteStatement insert = Prepare("INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)");
      insert.BindText(1, key);
      insert.BindText(2, ToUtf8(text));
      insert.Step();
    }
    db_.Execute("COMMIT");
  }

 private:
  // Prepares sql, creating the table first in a database that has none yet.
  SqliteStatement Prepare(const char* sql) {
    if (!schema_checked_ && !db_.HasTable("Calendar")) db_.Execute(kCreateSchema);
    schema_checked_ = true;
    return SqliteStatement(db_, sql);
  }

  SqliteDatabase db_;
  bool schema_checked_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> OpenStore() {
  return std::make_unique<SqliteStore>(ExecutableDirectory() + "/" + kDatabaseFileName);
}
