// The calendar store in PostgreSQL. Table "Calendar": "Date" (the DayKey,
// primary key, ordered byte by byte as SQLite orders it) and caldata (the
// entry text, or Null). Each save is one statement, so saves from several
// servers cannot add a day twice.
#include "store/pg_store.h"

#include "store/pg_connection.h"

namespace {

constexpr char kCreateSchema[] =
    "CREATE TABLE IF NOT EXISTS \"Calendar\" (\"Date\" text COLLATE \"C\" PRIMARY KEY, caldata text)";
constexpr char kUndefinedTable[] = "42P01";
constexpr char kUniqueViolation[] = "23505";
constexpr char kDuplicateTable[] = "42P07";

using Params = std::vector<std::optional<std::string>>;

// UTF-8 of text, which PostgreSQL must be able to hold.
std::string StorableText(TextView text, Failure::Cause cause) {
  if (text.find(U'\0') != TextView::npos) {
    throw Failure(cause, "Calendar store: PostgreSQL cannot store the character U+0000 (NUL); nothing was saved",
                  kFailurePgNulCharacter);
  }
  return ToUtf8(text);
}

std::vector<DayRow> RowsOf(const PgResult& result) {
  std::vector<DayRow> rows;
  rows.reserve(static_cast<size_t>(result.Rows()));
  for (int i = 0; i < result.Rows(); ++i) {
    DayRow row{FromUtf8(result.Value(i, 0)), std::nullopt};
    if (!result.IsNull(i, 1)) row.caldata = FromUtf8(result.Value(i, 1));
    rows.push_back(std::move(row));
  }
  return rows;
}

void CreateSchema(PgConnection& connection) {
  PgResult created = connection.Execute(kCreateSchema);
  // Two first requests may create the table at once; the loser's unique
  // violation means the table is there.
  if (created.Failed() && (created.SqlState() == kUniqueViolation || created.SqlState() == kDuplicateTable)) return;
  connection.Check(created, "creating the table \"Calendar\"");
}

class PostgresStore : public CalendarStore {
 public:
  PostgresStore(const std::string& conninfo, const char* application_name)
      : connection_(conninfo, application_name) {}

  std::vector<DayRow> ListDays(TextView first_key, TextView last_key) override {
    return RowsOf(Query("SELECT \"Date\", caldata FROM \"Calendar\" WHERE \"Date\" >= $1 AND \"Date\" <= $2 "
                        "ORDER BY \"Date\"",
                        "reading a month", {ToUtf8(first_key), ToUtf8(last_key)}));
  }

  std::vector<DayRow> AllRows() override {
    return RowsOf(Query("SELECT \"Date\", caldata FROM \"Calendar\" ORDER BY \"Date\"", "reading every row", {}));
  }

  Text ReadDay(TextView day_key) override {
    PgResult read = Query("SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1", "reading a day", {ToUtf8(day_key)});
    if (read.Rows() == 0 || read.IsNull(0, 0)) return Text();
    return FromUtf8(read.Value(0, 0));
  }

  void SaveDay(TextView day_key, TextView text) override {
    // One statement each, so that concurrent first saves of a day on
    // several servers leave one row (a row not there yet cannot be locked).
    if (text.empty()) {
      Query("UPDATE \"Calendar\" SET caldata = NULL WHERE \"Date\" = $1", "clearing a day", {ToUtf8(day_key)});
    } else {
      Query("INSERT INTO \"Calendar\" (\"Date\", caldata) VALUES ($1, $2) "
            "ON CONFLICT (\"Date\") DO UPDATE SET caldata = excluded.caldata",
            "saving a day", {ToUtf8(day_key), StorableText(text, Failure::Cause::kMalformedRequest)});
    }
  }

  size_t WriteRowsFrom(const std::function<std::optional<DayRow>()>& next, WriteRule rule) override {
    if (!schema_checked_) CreateSchema(connection_);
    schema_checked_ = true;
    PgTransaction transaction(connection_);
    // Saves wait until the rows are in; readers go on seeing the rows before.
    connection_.Run("LOCK TABLE \"Calendar\" IN EXCLUSIVE MODE", "locking the table");
    if (rule == WriteRule::kIntoEmpty &&
        connection_.Run("SELECT 1 FROM \"Calendar\" LIMIT 1", "looking for rows").Rows() > 0) {
      ThrowInternal("Calendar store: the PostgreSQL table \"Calendar\" already holds entries", kFailureRowsRefused);
    }
    if (rule == WriteRule::kReplaceAll) connection_.Run("DELETE FROM \"Calendar\"", "removing every row");
    const char* write = rule == WriteRule::kKeepExisting
                            ? "INSERT INTO \"Calendar\" (\"Date\", caldata) VALUES ($1, $2) "
                              "ON CONFLICT (\"Date\") DO NOTHING"
                            : "INSERT INTO \"Calendar\" (\"Date\", caldata) VALUES ($1, $2) "
                              "ON CONFLICT (\"Date\") DO UPDATE SET caldata = excluded.caldata";
    std::set<Text> seen;
    size_t written = 0;
    while (std::optional<DayRow> row = next()) {
      CheckRowToWrite(*row, seen);
      std::optional<std::string> caldata;
      if (row->caldata) caldata = StorableText(*row->caldata, Failure::Cause::kInternal);
      written += connection_.Run(write, "writing a row", {ToUtf8(row->date), std::move(caldata)}).Changed();
    }
    transaction.Commit();
    return written;
  }

 private:
  // Runs a statement outside a transaction; creates the table when it is
  // missing and runs the statement again.
  PgResult Query(const char* sql, std::string_view doing, const Params& params) {
    PgResult result = connection_.Execute(sql, params);
    if (result.Failed() && result.SqlState() == kUndefinedTable && !schema_checked_) {
      schema_checked_ = true;
      CreateSchema(connection_);
      result = connection_.Execute(sql, params);
    }
    connection_.Check(result, doing);
    return result;
  }

  PgConnection connection_;
  bool schema_checked_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> OpenPostgresStore(const std::string& conninfo, const char* application_name) {
  return std::make_unique<PostgresStore>(conninfo, application_name);
}

void CreatePostgresSchema(const std::string& conninfo, const char* application_name) {
  PgConnection connection(conninfo, application_name);
  CreateSchema(connection);
}
