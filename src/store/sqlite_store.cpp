// The calendar store on an SQLite file. Table "Calendar": "Date" (the DayKey,
// unique) and "caldata" (the entry text, or Null). Table "CalendarHistory",
// made by the first save that changes an entry: one row per version, id
// never reused.
#include "store/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "store/sqlite_handle.h"

namespace calendar {

namespace {

// The store's change mark: one row, its serial counted up by a trigger in the
// transaction of every write of the entries or of their history, whoever
// writes (the board, the admin tool, an earlier board's program); its
// origin, random, is made with it and again by each restore.
#define CALENDAR_CREATE_STAMP                                                                               \
  "CREATE TABLE IF NOT EXISTS CalendarStamp (id INTEGER PRIMARY KEY CHECK (id = 1), serial INTEGER NOT NULL, " \
  "origin TEXT NOT NULL);"                                                                                  \
  "INSERT OR IGNORE INTO CalendarStamp (id, serial, origin) VALUES (1, 0, lower(hex(randomblob(8))));"      \
  "CREATE TRIGGER IF NOT EXISTS CalendarStampInsert AFTER INSERT ON Calendar "                              \
  "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END;"                                                \
  "CREATE TRIGGER IF NOT EXISTS CalendarStampUpdate AFTER UPDATE ON Calendar "                              \
  "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END;"                                                \
  "CREATE TRIGGER IF NOT EXISTS CalendarStampDelete AFTER DELETE ON Calendar "                              \
  "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END;"
#define CALENDAR_CREATE_TABLES                                                  \
  "CREATE TABLE IF NOT EXISTS Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);" \
  "CREATE UNIQUE INDEX IF NOT EXISTS CalendarDate ON Calendar (\"Date\");" CALENDAR_CREATE_STAMP
constexpr char kCreateTables[] = CALENDAR_CREATE_TABLES;
constexpr char kCreateSchema[] = "BEGIN IMMEDIATE;" CALENDAR_CREATE_TABLES "COMMIT;";
constexpr char kCreateStamp[] = CALENDAR_CREATE_STAMP;
#undef CALENDAR_CREATE_TABLES

// The history, with its indexes and the triggers that count its changes in
// the change mark, which is made with them where it is missing.
constexpr char kCreateHistory[] =
    "CREATE TABLE IF NOT EXISTS CalendarHistory (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\"Date\" TEXT NOT NULL, caldata TEXT, changed_at INTEGER NOT NULL, address TEXT NOT NULL, "
    "user TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS CalendarHistoryDate ON CalendarHistory (\"Date\", changed_at);"
    // The latest changes, and the owner's by address or login; the index on
    // (changed_at, id) is added to an earlier board's history when first needed.
    "CREATE INDEX IF NOT EXISTS CalendarHistoryChanged ON CalendarHistory (changed_at, id);"
    "CREATE INDEX IF NOT EXISTS CalendarHistoryAddress ON CalendarHistory (address, changed_at);"
    "CREATE INDEX IF NOT EXISTS CalendarHistoryUser ON CalendarHistory (user, changed_at);" CALENDAR_CREATE_STAMP
    "CREATE TRIGGER IF NOT EXISTS CalendarHistoryStampInsert AFTER INSERT ON CalendarHistory "
    "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS CalendarHistoryStampUpdate AFTER UPDATE ON CalendarHistory "
    "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS CalendarHistoryStampDelete AFTER DELETE ON CalendarHistory "
    "BEGIN UPDATE CalendarStamp SET serial = serial + 1; END";
#undef CALENDAR_CREATE_STAMP
// The change mark and the newest change's time, by the history's index on
// (changed_at, id); and without the history.
constexpr char kReadStamp[] =
    "SELECT origin, serial, (SELECT max(changed_at) FROM CalendarHistory) FROM CalendarStamp WHERE id = 1";
constexpr char kReadStampUndated[] = "SELECT origin, serial, NULL FROM CalendarStamp WHERE id = 1";
constexpr char kVersionColumns[] = "SELECT id, \"Date\", caldata, changed_at, address, user FROM CalendarHistory";

// The feed's window of days, with the time of each day's latest change,
// found by the history's index on ("Date", changed_at); and without the history.
constexpr char kDatedEntries[] =
    "SELECT c.\"Date\", c.caldata, (SELECT max(changed_at) FROM CalendarHistory h WHERE h.\"Date\" = c.\"Date\") "
    "FROM Calendar c WHERE c.\"Date\" >= ?1 AND c.\"Date\" <= ?2 AND c.caldata <> '' ORDER BY c.\"Date\"";
constexpr char kUndatedEntries[] =
    "SELECT c.\"Date\", c.caldata, NULL FROM Calendar c WHERE c.\"Date\" >= ?1 AND c.\"Date\" <= ?2 "
    "AND c.caldata <> '' ORDER BY c.\"Date\"";
constexpr char kListDays[] =
    "SELECT \"Date\", caldata FROM Calendar WHERE \"Date\" >= ?1 AND \"Date\" <= ?2 ORDER BY \"Date\"";
// A batch of every row, by the key's index.
constexpr char kFirstRows[] = "SELECT \"Date\", caldata FROM Calendar WHERE \"Date\" >= ?1 ORDER BY \"Date\" LIMIT ?2";
constexpr char kRowsAfter[] = "SELECT \"Date\", caldata FROM Calendar WHERE \"Date\" > ?1 ORDER BY \"Date\" LIMIT ?2";
constexpr char kReadDay[] = "SELECT caldata FROM Calendar WHERE \"Date\" = ?1";

// How far db's history is made: none, the table without some of its indexes
// or triggers (a store of an earlier board), or all of it.
enum class History { kNone, kUnindexed, kIndexed };

constexpr char kHistoryObjects[] =
    "('CalendarHistoryDate', 'CalendarHistoryChanged', 'CalendarHistoryAddress', 'CalendarHistoryUser', "
    "'CalendarStamp', 'CalendarStampInsert', 'CalendarStampUpdate', 'CalendarStampDelete', "
    "'CalendarHistoryStampInsert', 'CalendarHistoryStampUpdate', 'CalendarHistoryStampDelete')";
constexpr long long kHistoryObjectCount = 11;

History HistoryOf(SqliteDatabase& db) {
  SqliteStatement find(db, std::string("SELECT count(*), sum(name = 'CalendarHistory') FROM sqlite_master WHERE "
                                       "(type = 'table' AND name = 'CalendarHistory') OR name IN ") +
                               kHistoryObjects);
  find.Step();
  if (find.ColumnInt64(1) == 0) return History::kNone;
  return find.ColumnInt64(0) < kHistoryObjectCount + 1 ? History::kUnindexed : History::kIndexed;
}

// Whether db holds the history. Read from the schema table each time, not
// from the connection's cached schema: a kept connection may outlive a
// restore that put back a database without the history.
bool HistoryExists(SqliteDatabase& db) {
  SqliteStatement find(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'CalendarHistory'");
  return find.Step();
}

// The columns of select's current row, as the store's decoders read them.
ResultColumn ColumnsOf(SqliteStatement& select) {
  return [&select](int column) -> std::optional<std::string_view> {
    if (select.ColumnIsNull(column)) return std::nullopt;
    return select.ColumnText(column);
  };
}

// Every row a SELECT of "Date", caldata returns.
std::vector<DayRow> RowsOf(SqliteStatement& select) {
  std::vector<DayRow> rows;
  while (select.Step()) rows.push_back(DayRowOf(ColumnsOf(select)));
  return rows;
}

void BindOptionalText(SqliteStatement& statement, int index, const std::optional<Text>& caldata) {
  if (caldata) {
    statement.BindText(index, ToUtf8(*caldata));
  } else {
    statement.BindNull(index);
  }
}

void BindOptionalText(SqliteStatement& statement, int index, const std::optional<std::string>& utf8) {
  if (utf8) {
    statement.BindText(index, *utf8);
  } else {
    statement.BindNull(index);
  }
}

void BindVersion(SqliteStatement& statement, const Version& version) {
  statement.BindText(1, ToUtf8(version.date));
  BindOptionalText(statement, 2, version.caldata);
  statement.BindInt64(3, version.changed_by.time);
  statement.BindText(4, ToUtf8(version.changed_by.address));
  statement.BindText(5, ToUtf8(version.changed_by.user));
}

// A look-up prepared on first use and kept for the connection's life, so a
// request does not compile it again. Each use (Use) resets it when the use
// ends, even by a throw, so that no read stays open between requests.
class KeptStatement {
 public:
  explicit KeptStatement(const char* sql) : sql_(sql) {}

  class Use {
   public:
    explicit Use(SqliteStatement& statement) : statement_(statement) {}
    ~Use() { statement_.Reset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    SqliteStatement* operator->() { return &statement_; }
    SqliteStatement& operator*() { return statement_; }

   private:
    SqliteStatement& statement_;
  };

  Use Begin(SqliteDatabase& db) {
    if (!statement_) statement_.emplace(db, sql_);
    return Use(*statement_);
  }

 private:
  const char* sql_;
  std::optional<SqliteStatement> statement_;
};

// A read transaction: the shared lock is taken by the first read in it and
// kept to the end, where it is let go.
class SqliteReadScope : public CalendarStore::ReadScope {
 public:
  explicit SqliteReadScope(SqliteDatabase& db) : db_(db) { db_.Execute("BEGIN DEFERRED"); }
  ~SqliteReadScope() override {
    if (sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  SqliteReadScope(const SqliteReadScope&) = delete;
  SqliteReadScope& operator=(const SqliteReadScope&) = delete;

 private:
  SqliteDatabase& db_;
};

// A statement run once per row or version of a bulk write in db's
// transaction; returns the rows it changed.
class BulkStatement {
 public:
  BulkStatement(SqliteDatabase& db, const char* sql) : db_(db), statement_(db, sql) {}

  size_t Run(const std::function<void(SqliteStatement&)>& bind) {
    bind(statement_);
    statement_.Step();
    const size_t changed = static_cast<size_t>(db_.Changes());
    statement_.Reset();
    return changed;
  }

 private:
  SqliteDatabase& db_;
  SqliteStatement statement_;
};

class SqliteRowWrite : public CalendarStore::RowWrite {
 public:
  SqliteRowWrite(SqliteDatabase& db, WriteRule rule)
      : db_(db),
        transaction_(db),
        write_(db, rule == WriteRule::kKeepExisting
                       ? "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2) ON CONFLICT (\"Date\") DO NOTHING"
                       : "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2) "
                         "ON CONFLICT (\"Date\") DO UPDATE SET caldata = excluded.caldata") {}

  bool HoldsRows() override { return SqliteStatement(db_, "SELECT 1 FROM Calendar LIMIT 1").Step(); }
  void RemoveRows() override { db_.Execute("DELETE FROM Calendar"); }
  size_t Write(const DayRow& row) override {
    return write_.Run([&](SqliteStatement& write) {
      write.BindText(1, row.date);
      BindOptionalText(write, 2, row.caldata);
    });
  }
  void Commit() override { transaction_.Commit(); }

 private:
  SqliteDatabase& db_;
  SqliteTransaction transaction_;
  BulkStatement write_;
};

// The transaction begins before the history is made, so that a version
// write that fails leaves no empty history behind.
class SqliteVersionWrite : public CalendarStore::VersionWrite {
 public:
  explicit SqliteVersionWrite(SqliteDatabase& db) : transaction_(db), add_(MakeAdd(db)) {}

  size_t AddUnlessHeld(const Version& version) override {
    return add_.Run([&](SqliteStatement& add) { BindVersion(add, version); });
  }
  void Commit() override { transaction_.Commit(); }

 private:
  static BulkStatement MakeAdd(SqliteDatabase& db);

  SqliteTransaction transaction_;
  BulkStatement add_;
};

// Caps db's file at max_bytes (none when 0) while it lives, so that only a
// save is capped. SQLite keeps the cap no lower than the file's present
// size, so a file already over it still reads, and a write fails with
// SQLITE_FULL only when it needs a new page.
class PageLimit {
 public:
  PageLimit(SqliteDatabase& db, long long max_bytes) : db_(db) {
    if (max_bytes <= 0) return;
    SqliteStatement read(db_, "PRAGMA max_page_count");
    read.Step();
    unlimited_ = read.ColumnInt64(0);
    read.Reset();
    SqliteStatement page_size(db_, "PRAGMA page_size");
    page_size.Step();
    const long long pages = std::max(1LL, max_bytes / std::max(1LL, page_size.ColumnInt64(0)));
    page_size.Reset();
    db_.Execute(("PRAGMA max_page_count = " + std::to_string(pages)).c_str());
  }
  ~PageLimit() {
    if (unlimited_ > 0) {
      sqlite3_exec(db_.handle(), ("PRAGMA max_page_count = " + std::to_string(unlimited_)).c_str(), nullptr, nullptr,
                   nullptr);
    }
  }
  PageLimit(const PageLimit&) = delete;
  PageLimit& operator=(const PageLimit&) = delete;

 private:
  SqliteDatabase& db_;
  long long unlimited_ = 0;
};

class SqliteStore : public CalendarStore {
 public:
  SqliteStore(const std::string& path, const std::string& name, const SaveRules& rules)
      : db_(path, name), name_(name), rules_(rules) {
    if (rules.cache_pages <= 0) return;
    try {
      db_.Execute(("PRAGMA cache_size = " + std::to_string(rules.cache_pages)).c_str());
    } catch (const Failure&) {
      // Not a database, or locked: the first read says so.
    }
  }

  std::vector<DayRow> ListDays(std::string_view first_key, std::string_view last_key) override {
    const std::unique_ptr<ReadScope> read = EnsureSchemaForRead();
    KeptStatement::Use list = list_days_.Begin(db_);
    list->BindText(1, first_key);
    list->BindText(2, last_key);
    std::vector<DayRow> rows;
    while (list->Step()) {
      DayRow& row = rows.emplace_back();
      row.date = list->ColumnText(0);
      if (!list->ColumnIsNull(1)) row.caldata = list->ColumnText(1);
    }
    return rows;
  }

  void ReadDatedEntries(TextView first_key, TextView last_key,
                        const std::function<void(const DatedRow&)>& each) override {
    SqliteStatement list = Prepare(HistoryExists(db_) ? kDatedEntries : kUndatedEntries);
    list.BindText(1, ToUtf8(first_key));
    list.BindText(2, ToUtf8(last_key));
    while (list.Step()) {
      each({DayRowOf(ColumnsOf(list)),
            list.ColumnIsNull(2) ? std::nullopt : std::optional<long long>(list.ColumnInt64(2))});
    }
  }

  std::vector<DayRow> AllRows() override {
    SqliteStatement list = Prepare("SELECT \"Date\", caldata FROM Calendar ORDER BY \"Date\"");
    return RowsOf(list);
  }

  std::vector<DayRow> ListRowsAfter(const std::optional<std::string>& after, size_t limit) override {
    SqliteStatement list = Prepare(after ? kRowsAfter : kFirstRows);
    list.BindText(1, after.value_or(std::string()));
    list.BindInt64(2, static_cast<long long>(limit));
    return RowsOf(list);
  }

  // The table is made first: no write can be made in the read.
  std::unique_ptr<ReadScope> BeginRead() override {
    EnsureSchema();
    return std::make_unique<SqliteReadScope>(db_);
  }

  // data_version counts the commits of other connections; this one's own
  // show in the rows it changed.
  std::optional<ContentStamp> ReadContentStamp() override {
    KeptStatement::Use read = data_version_.Begin(db_);
    read->Step();
    return ContentStamp{read->ColumnInt64(0), sqlite3_total_changes64(db_.handle())};
  }

  ChangeMark ReadChangeMark() override {
    EnsureSchema();
    const History history = HistoryOf(db_);
    if (history == History::kUnindexed) IndexHistory();
    if (history == History::kNone && !StampExists()) MakeMissing(kCreateStamp);
    std::optional<SqliteStatement> read;
    try {
      read.emplace(db_, history == History::kNone ? kReadStampUndated : kReadStamp);
    } catch (const Failure&) {
      // No mark could be made here: the store is read, as before, without one.
      return CalendarStore::ReadChangeMark();
    }
    ChangeMark mark;
    if (read->Step()) {
      mark.origin = read->ColumnText(0);
      mark.serial = read->ColumnInt64(1);
      if (!read->ColumnIsNull(2)) mark.latest = read->ColumnInt64(2);
    }
    return mark;
  }

  Text ReadDay(TextView day_key) override {
    const std::unique_ptr<ReadScope> scope = EnsureSchemaForRead();
    KeptStatement::Use read = read_day_.Begin(db_);
    read->BindText(1, ToUtf8(day_key));
    if (!read->Step() || read->ColumnIsNull(0)) return Text();
    return FromUtf8(read->ColumnText(0));
  }

  bool SaveDay(TextView day_key, TextView text, const ChangeOrigin& origin) override {
    try {
      return Save(day_key, text, origin);
    } catch (const Failure& failure) {
      if (failure.number() != SqliteFailureNumber(SQLITE_FULL)) throw;
      throw NoRoomFailure("Calendar store " + name_, rules_, sqlite3_errstr(SQLITE_FULL));
    }
  }

  std::vector<Version> ListVersions(const VersionFilter& filter) override {
    const History history = HistoryOf(db_);
    if (history == History::kNone) return {};
    if (history == History::kUnindexed) IndexHistory();
    const VersionQuery query = SqliteVersionQuery(filter);
    SqliteStatement list(db_, query.sql);
    for (size_t i = 0; i < query.values.size(); ++i) {
      if (query.numbers[i]) {
        list.BindInt64(static_cast<int>(i) + 1, std::stoll(query.values[i]));
      } else {
        list.BindText(static_cast<int>(i) + 1, query.values[i]);
      }
    }
    std::vector<Version> versions;
    while (list.Step()) versions.push_back(VersionOf(ColumnsOf(list)));
    return versions;
  }

  size_t PruneVersions(long long before) override {
    if (!HistoryExists(db_)) return 0;
    SqliteTransaction transaction(db_);
    SqliteStatement prune(db_, "DELETE FROM CalendarHistory WHERE changed_at < ?1");
    prune.BindInt64(1, before);
    prune.Step();
    const size_t removed = static_cast<size_t>(db_.Changes());
    prune.Reset();
    transaction.Commit();
    return removed;
  }

  void CreateTables() override { EnsureSchema(); }

 protected:
  std::unique_ptr<RowWrite> BeginRowWrite(WriteRule rule) override {
    EnsureSchema();
    return std::make_unique<SqliteRowWrite>(db_, rule);
  }

  std::unique_ptr<VersionWrite> BeginVersionWrite() override {
    EnsureSchema();
    return std::make_unique<SqliteVersionWrite>(db_);
  }

  std::string RowsSubject() const override { return "Calendar store " + name_; }

 private:
  void InOneTransaction(const std::function<void()>& work) override {
    EnsureSchema();
    SqliteTransaction transaction(db_);
    RunFlagged(in_transaction_, work);
    transaction.Commit();
  }

  bool Save(TextView day_key, TextView text, const ChangeOrigin& origin) {
    const std::string key = ToUtf8(day_key);
    const std::optional<Text> entry = text.empty() ? std::nullopt : std::optional<Text>(text);
    // The look-up and the writes are one write transaction, so two first
    // saves of a day cannot both add a row, and each change records exactly
    // the text it replaced. The schema is read, and the table made where
    // there is none, inside it: SQLite does not then read the schema in a
    // transaction of its own first.
    std::optional<SqliteTransaction> transaction;
    if (!in_transaction_) {
      try {
        transaction.emplace(db_);
      } catch (const Failure&) {
        EnsureSchema();  // a file that is no database is reported by its schema's read, as before
        throw;
      }
    }
    if (!schema_checked_) {
      // Known to stay only once committed: a table made here may roll back.
      if (db_.HasTable("Calendar")) {
        schema_checked_ = true;
      } else {
        db_.Execute(kCreateTables);
      }
    }
    bool found = false;
    long long rowid = 0;
    std::optional<Text> replaced;
    {
      KeptStatement::Use find = find_day_.Begin(db_);
      find->BindText(1, key);
      found = find->Step();
      rowid = found ? find->ColumnInt64(0) : 0;
      if (found && !find->ColumnIsNull(1)) replaced = FromUtf8(find->ColumnText(1));
    }
    if (replaced == entry) return false;  // Null and no row both stay as they are for empty text
    const std::string entry_bytes = ToUtf8(text);
    PageLimit limit(db_, SaveCapBytes(rules_, entry_bytes.size(), replaced ? ToUtf8(*replaced).size() : 0));
    // The day's row is written first: the pages its old text frees then hold
    // that text's version, and a save that does not lengthen the entry needs
    // little more room than it had.
    if (found) {
      SqliteStatement update(db_, "UPDATE Calendar SET caldata = ?2 WHERE rowid = ?1");
      update.BindInt64(1, rowid);
      BindOptionalText(update, 2, entry);
      update.Step();
    } else {
      SqliteStatement insert(db_, "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)");
      insert.BindText(1, key);
      insert.BindText(2, entry_bytes);
      insert.Step();
    }
    // The look-up above, in this transaction, brought the connection's
    // schema up to date, so its cached copy answers here.
    if (HistoryOf(db_) != History::kIndexed) db_.Execute(kCreateHistory);
    const std::optional<LatestVersion> latest = LatestOf(key, text);
    const HistoryChange change = PlanHistoryChange(latest, origin, rules_.history_merge_seconds);
    if (change.kind == HistoryChange::Kind::kAdd) {
      SqliteStatement record(db_,
                             "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
                             "VALUES (?1, ?2, ?3, ?4, ?5)");
      BindVersion(record, Version{0, Text(day_key), replaced, {change.time, origin.address, origin.user}});
      record.Step();
    } else if (change.kind == HistoryChange::Kind::kRedate) {
      SqliteStatement redate(db_, "UPDATE CalendarHistory SET changed_at = ?2 WHERE id = ?1");
      redate.BindInt64(1, latest->id);
      redate.BindInt64(2, change.time);
      redate.Step();
    } else {
      SqliteStatement remove(db_, "DELETE FROM CalendarHistory WHERE id = ?1");
      remove.BindInt64(1, latest->id);
      remove.Step();
    }
    if (transaction) transaction->Commit();
    return true;
  }

  // The day's latest version, read inside the save's transaction.
  std::optional<LatestVersion> LatestOf(const std::string& key, TextView text) {
    SqliteStatement latest(db_,
                           "SELECT id, changed_at, address, user, coalesce(caldata, '') = ?2 FROM CalendarHistory "
                           "WHERE \"Date\" = ?1 ORDER BY changed_at DESC, id DESC LIMIT 1");
    latest.BindText(1, key);
    latest.BindText(2, ToUtf8(text));
    if (!latest.Step()) return std::nullopt;
    return LatestVersion{latest.ColumnInt64(0),
                         {latest.ColumnInt64(1), FromUtf8(latest.ColumnText(2)), FromUtf8(latest.ColumnText(3))},
                         latest.ColumnInt64(4) != 0};
  }

  // Adds the indexes the history of an earlier board's store lacks. Where it cannot be written now (read-only, or busy), the listing
  // still answers, by a scan, and a later one tries again.
  void IndexHistory() { MakeMissing(kCreateHistory); }

  // Runs create whole or not at all, in a write transaction of its own or
  // in a savepoint of the caller's, so that the change mark is never made
  // without its triggers. Where it cannot be written now (read-only, or
  // busy), nothing is made and a later request tries again.
  void MakeMissing(const char* create) {
    if (!sqlite3_get_autocommit(db_.handle())) {
      try {
        db_.Execute("SAVEPOINT make_missing");
      } catch (const Failure&) {
        return;
      }
      const int made = sqlite3_exec(db_.handle(), create, nullptr, nullptr, nullptr);
      if (made != SQLITE_OK) sqlite3_exec(db_.handle(), "ROLLBACK TO make_missing", nullptr, nullptr, nullptr);
      sqlite3_exec(db_.handle(), "RELEASE make_missing", nullptr, nullptr, nullptr);
      return;
    }
    try {
      SqliteTransaction transaction(db_);
      db_.Execute(create);
      transaction.Commit();
    } catch (const Failure&) {
    }
  }

  bool StampExists() {
    SqliteStatement find(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'CalendarStamp'");
    return find.Step();
  }

  // Creates the table in a database that has none yet.
  void EnsureSchema() {
    if (!schema_checked_ && !db_.HasTable("Calendar")) db_.Execute(kCreateSchema);
    schema_checked_ = true;
  }

  // EnsureSchema for a read outside any transaction: the check and the read
  // share one read transaction, which the caller holds to the read's end.
  // Its first statement takes the shared lock without needing the schema, so
  // SQLite reads the schema under that lock instead of in a transaction of its
  // own (a second round of locks and checks of the files). A database without
  // the table gets it outside the read, as no write is made in one.
  [[nodiscard]] std::unique_ptr<ReadScope> EnsureSchemaForRead() {
    if (schema_checked_ || !sqlite3_get_autocommit(db_.handle())) {
      EnsureSchema();
      return nullptr;
    }
    auto read = std::make_unique<SqliteReadScope>(db_);
    try {
      data_version_.Begin(db_)->Step();
    } catch (const Failure&) {
      // Not a database, or locked: the schema's read below says so, as before.
    }
    if (db_.HasTable("Calendar")) {
      schema_checked_ = true;
      return read;
    }
    read.reset();
    EnsureSchema();
    return nullptr;
  }

  SqliteStatement Prepare(const char* sql) {
    EnsureSchema();
    return SqliteStatement(db_, sql);
  }

  SqliteDatabase db_;
  std::string name_;
  SaveRules rules_;
  bool schema_checked_ = false;
  bool in_transaction_ = false;  // within InOneTransaction
  // Declared after db_, so that they are finalized before it closes.
  KeptStatement list_days_{kListDays};
  KeptStatement read_day_{kReadDay};
  KeptStatement find_day_{"SELECT rowid, caldata FROM Calendar WHERE \"Date\" = ?1"};
  KeptStatement data_version_{"PRAGMA data_version"};
};

BulkStatement SqliteVersionWrite::MakeAdd(SqliteDatabase& db) {
  if (HistoryOf(db) != History::kIndexed) db.Execute(kCreateHistory);
  return BulkStatement(db,
                       "INSERT INTO CalendarHistory (\"Date\", caldata, changed_at, address, user) "
                       "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM CalendarHistory WHERE "
                       "\"Date\" = ?1 AND caldata IS ?2 AND changed_at = ?3 AND address = ?4 AND user = ?5)");
}

}  // namespace

std::unique_ptr<CalendarStore> OpenSqliteStore(const std::string& path, const std::string& name,
                                               const SaveRules& rules) {
  return std::make_unique<SqliteStore>(path, name, rules);
}

std::vector<StoreStatement> SqliteVisitorStatements() {
  return {{"feed window", kDatedEntries}, {"month", kListDays}, {"a day", kReadDay}, {"change mark", kReadStamp}};
}

VersionQuery SqliteVersionQuery(const VersionFilter& filter) {
  return VersionQueryOf(filter, kVersionColumns,
                        [](int n, bool) { return std::string("?").append(std::to_string(n)); });
}

void RenewChangeOrigin(SqliteDatabase& db) {
  if (db.HasTable("CalendarStamp")) db.Execute("UPDATE CalendarStamp SET origin = lower(hex(randomblob(8)))");
}

void CreateSqliteSchema(SqliteDatabase& db) {
  db.Execute(kCreateSchema);
  db.Execute(kCreateHistory);
}

}  // namespace calendar
