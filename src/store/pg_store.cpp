// The calendar store in PostgreSQL. Table "Calendar": "Date" (the DayKey,
// primary key, ordered byte by byte as SQLite orders it) and caldata (the
// entry text, or Null). Table "CalendarHistory": one row per earlier text of
// an entry, id never reused. A save holds a transaction-level lock on its
// day, so saves from several servers neither add a day twice nor record a
// replaced text that another save had already replaced.
#include "store/pg_store.h"

#include "store/pg_connection.h"

namespace calendar {

namespace {

constexpr char kCreateSchema[] =
    "CREATE TABLE IF NOT EXISTS \"Calendar\" (\"Date\" text COLLATE \"C\" PRIMARY KEY, caldata text)";
constexpr char kCreateHistory[] =
    "CREATE TABLE IF NOT EXISTS \"CalendarHistory\" (id bigserial PRIMARY KEY, \"Date\" text COLLATE \"C\" NOT NULL, "
    "caldata text, changed_at bigint NOT NULL, address text NOT NULL, \"user\" text NOT NULL)";
// The history's indexes: by day; the latest changes; and for the owner's
// listing of them, by address and by login.
constexpr const char* kCreateHistoryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS \"CalendarHistoryDate\" ON \"CalendarHistory\" (\"Date\", changed_at)",
    "CREATE INDEX IF NOT EXISTS \"CalendarHistoryChanged\" ON \"CalendarHistory\" (changed_at, id)",
    "CREATE INDEX IF NOT EXISTS \"CalendarHistoryAddress\" ON \"CalendarHistory\" (address, changed_at)",
    "CREATE INDEX IF NOT EXISTS \"CalendarHistoryUser\" ON \"CalendarHistory\" (\"user\", changed_at)"};
// The store's change mark: one row, its serial counted up once in every
// transaction that writes the entries or their history, whoever writes;
// origin, random, made with it. The triggers are deferred to the commit, so
// that a transaction takes the mark's row lock last, and a save waiting for
// a day's lock never holds it (another transaction's waiting for it would
// close a circle). The function runs as its owner, so that a role that may
// only read and write the entries can count; a setting local to the
// transaction says it has counted.
constexpr const char* kCreateStamp[] = {
    "CREATE TABLE \"CalendarStamp\" (id integer PRIMARY KEY CHECK (id = 1), serial bigint NOT NULL, "
    "origin text NOT NULL)",
    "INSERT INTO \"CalendarStamp\" VALUES (1, 0, md5(random()::text || clock_timestamp()::text))",
    "CREATE OR REPLACE FUNCTION \"CalendarStampCount\"() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path = pg_catalog, pg_temp AS $$BEGIN "
    "IF current_setting('calendar.stamped', true) IS DISTINCT FROM 'yes' THEN "
    "EXECUTE format('UPDATE %I.\"CalendarStamp\" SET serial = serial + 1', TG_TABLE_SCHEMA); "
    "PERFORM set_config('calendar.stamped', 'yes', true); END IF; RETURN NULL; END$$",
    "CREATE CONSTRAINT TRIGGER \"CalendarStampRows\" AFTER INSERT OR UPDATE OR DELETE ON \"Calendar\" "
    "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION \"CalendarStampCount\"()",
    "CREATE CONSTRAINT TRIGGER \"CalendarStampVersions\" AFTER INSERT OR UPDATE OR DELETE ON \"CalendarHistory\" "
    "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION \"CalendarStampCount\"()",
    "CREATE TRIGGER \"CalendarStampRowsEmptied\" AFTER TRUNCATE ON \"Calendar\" "
    "FOR EACH STATEMENT EXECUTE FUNCTION \"CalendarStampCount\"()",
    "CREATE TRIGGER \"CalendarStampVersionsEmptied\" AFTER TRUNCATE ON \"CalendarHistory\" "
    "FOR EACH STATEMENT EXECUTE FUNCTION \"CalendarStampCount\"()"};
// The change mark and the newest change's time, by the history's index on
// (changed_at, id).
constexpr char kReadStamp[] =
    "SELECT origin, serial, (SELECT max(changed_at) FROM \"CalendarHistory\") FROM \"CalendarStamp\" WHERE id = 1";
// Whether the history is there, and with every one of its indexes.
constexpr char kHistoryIndexed[] =
    "SELECT to_regclass('\"CalendarHistory\"') IS NOT NULL, to_regclass('\"CalendarHistoryDate\"') IS NOT NULL "
    "AND to_regclass('\"CalendarHistoryChanged\"') IS NOT NULL AND to_regclass('\"CalendarHistoryAddress\"') IS NOT NULL "
    "AND to_regclass('\"CalendarHistoryUser\"') IS NOT NULL";
constexpr char kVersionColumns[] =
    "SELECT id, \"Date\", caldata, changed_at, address, \"user\" FROM \"CalendarHistory\"";
// The feed's window of days, with the time of each day's latest change.
constexpr char kDatedEntries[] =
    "SELECT c.\"Date\", c.caldata, (SELECT max(changed_at) FROM \"CalendarHistory\" h WHERE h.\"Date\" = c.\"Date\") "
    "FROM \"Calendar\" c WHERE c.\"Date\" >= $1 AND c.\"Date\" <= $2 AND c.caldata <> '' ORDER BY c.\"Date\"";
constexpr char kListDays[] =
    "SELECT \"Date\", caldata FROM \"Calendar\" WHERE \"Date\" >= $1 AND \"Date\" <= $2 ORDER BY \"Date\"";
// A batch of every row, by the key's index.
constexpr char kFirstRows[] = "SELECT \"Date\", caldata FROM \"Calendar\" WHERE \"Date\" >= $1 ORDER BY \"Date\" LIMIT $2";
constexpr char kRowsAfter[] = "SELECT \"Date\", caldata FROM \"Calendar\" WHERE \"Date\" > $1 ORDER BY \"Date\" LIMIT $2";
constexpr char kReadDay[] = "SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1";
constexpr char kUndefinedTable[] = "42P01";
constexpr char kAddVersion[] =
    "INSERT INTO \"CalendarHistory\" (\"Date\", caldata, changed_at, address, \"user\") VALUES ($1, $2, $3, $4, $5)";
constexpr char kWriteEntry[] =
    "INSERT INTO \"Calendar\" (\"Date\", caldata) VALUES ($1, $2) "
    "ON CONFLICT (\"Date\") DO UPDATE SET caldata = excluded.caldata";
constexpr char kClearEntry[] = "UPDATE \"Calendar\" SET caldata = $2 WHERE \"Date\" = $1";
// The day $1's latest version, and whether it holds the text $2 (Null as "").
constexpr char kLatestVersion[] =
    "SELECT id, changed_at, address, \"user\", coalesce(caldata, '') = $2 FROM \"CalendarHistory\" "
    "WHERE \"Date\" = $1 ORDER BY changed_at DESC, id DESC LIMIT 1";
// The size of the board's tables, with their indexes and out-of-line text.
constexpr char kTablesSize[] =
    "SELECT pg_total_relation_size('\"Calendar\"') + pg_total_relation_size('\"CalendarHistory\"')";
// The first key of the board's advisory locks (the second is the day's hash),
// so that they cannot meet another application's.
constexpr char kSaveLock[] = "SELECT pg_advisory_xact_lock(1128352844, hashtext($1))";
// Held while the tables are made; its one-key form cannot meet a day's lock.
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(1128352844)";

using Params = std::vector<std::optional<std::string>>;

// UTF-8 that PostgreSQL must be able to hold: no U+0000.
std::string Storable(std::string utf8) {
  if (utf8.find('\0') != std::string::npos) {
    throw Failure(Failure::Cause::kUnstorable,
                  "Calendar store: PostgreSQL cannot store the character U+0000 (NUL); nothing was saved",
                  kFailureUnstorableText);
  }
  return utf8;
}

std::string StorableText(TextView text) { return Storable(ToUtf8(text)); }

std::optional<std::string> StorableCaldata(const std::optional<Text>& caldata) {
  if (!caldata) return std::nullopt;
  return StorableText(*caldata);
}

// The columns of one row of result, as the store's decoders read them.
ResultColumn ColumnsOf(const PgResult& result, int row) {
  return [&result, row](int column) -> std::optional<std::string_view> {
    if (result.IsNull(row, column)) return std::nullopt;
    return result.Value(row, column);
  };
}

std::vector<DayRow> RowsOf(const PgResult& result) {
  std::vector<DayRow> rows;
  rows.reserve(static_cast<size_t>(result.Rows()));
  for (int i = 0; i < result.Rows(); ++i) rows.push_back(DayRowOf(ColumnsOf(result, i)));
  return rows;
}

long long NumberOf(std::string_view digits) { return std::stoll(std::string(digits)); }

// The parameters $1 to $5 of a version's row: day, text, time, address, user.
Params VersionParams(const Version& version) {
  return {ToUtf8(version.date), StorableCaldata(version.caldata), std::to_string(version.changed_by.time),
          ToUtf8(version.changed_by.address), ToUtf8(version.changed_by.user)};
}

// Creates whatever of the board's tables is missing. Two first requests may
// find them missing at once, and concurrent CREATE ... IF NOT EXISTS of one
// table can fail in several ways ("type already exists", a catalog's unique
// violation); under the lock the second waits, then finds them made.
void CreateSchema(PgConnection& connection) {
  constexpr std::string_view doing = "creating the board's tables";
  PgTransaction transaction(connection);
  connection.Run(kSchemaLock, doing);
  connection.Run(kCreateSchema, doing);
  connection.Run(kCreateHistory, doing);
  for (const char* index : kCreateHistoryIndexes) connection.Run(index, doing);
  transaction.Commit();
}

// Makes the change mark where it is missing, under the lock the tables are
// made under; the tables must be there.
void CreateStamp(PgConnection& connection) {
  constexpr std::string_view doing = "creating the change mark";
  PgTransaction transaction(connection);
  connection.Run(kSchemaLock, doing);
  if (connection.Run("SELECT to_regclass('\"CalendarStamp\"') IS NULL", doing).Value(0, 0) != "t") return;
  for (const char* create : kCreateStamp) connection.Run(create, doing);
  transaction.Commit();
}

bool IsMissingTable(const PgResult& result) { return result.Failed() && result.SqlState() == kUndefinedTable; }

// Saves wait until the rows are in; readers go on seeing the rows before.
class PgRowWrite : public CalendarStore::RowWrite {
 public:
  PgRowWrite(PgConnection& connection, WriteRule rule)
      : connection_(connection),
        transaction_(connection),
        write_(rule == WriteRule::kKeepExisting ? "INSERT INTO \"Calendar\" (\"Date\", caldata) VALUES ($1, $2) "
                                                  "ON CONFLICT (\"Date\") DO NOTHING"
                                                : kWriteEntry) {
    connection_.Run("LOCK TABLE \"Calendar\" IN EXCLUSIVE MODE", "locking the table");
  }

  bool HoldsRows() override { return connection_.Run("SELECT 1 FROM \"Calendar\" LIMIT 1", "looking for rows").Rows() > 0; }
  void RemoveRows() override { connection_.Run("DELETE FROM \"Calendar\"", "removing every row"); }
  size_t Write(const DayRow& row) override {
    const std::optional<std::string> caldata = row.caldata ? std::optional(Storable(*row.caldata)) : std::nullopt;
    return connection_.Run(write_, "writing a row", {row.date, caldata}).Changed();
  }
  void Commit() override { transaction_.Commit(); }

 private:
  PgConnection& connection_;
  PgTransaction transaction_;
  const char* write_;
};

class PgVersionWrite : public CalendarStore::VersionWrite {
 public:
  explicit PgVersionWrite(PgConnection& connection) : connection_(connection), transaction_(connection) {}

  size_t AddUnlessHeld(const Version& version) override {
    return connection_
        .Run("INSERT INTO \"CalendarHistory\" (\"Date\", caldata, changed_at, address, \"user\") "
             "SELECT $1, $2, $3, $4, $5 WHERE NOT EXISTS (SELECT 1 FROM \"CalendarHistory\" WHERE "
             "\"Date\" = $1 AND caldata IS NOT DISTINCT FROM $2 AND changed_at = $3 AND address = $4 "
             "AND \"user\" = $5)",
             "adding a version", VersionParams(version))
        .Changed();
  }
  void Commit() override { transaction_.Commit(); }

 private:
  PgConnection& connection_;
  PgTransaction transaction_;
};

class PostgresStore : public CalendarStore {
 public:
  PostgresStore(const std::string& conninfo, const char* application_name, const SaveRules& rules)
      : connection_(conninfo, application_name), rules_(rules) {}

  std::vector<DayRow> ListDays(std::string_view first_key, std::string_view last_key) override {
    PgResult list = Query(kListDays, "reading a month", {std::string(first_key), std::string(last_key)});
    std::vector<DayRow> rows(static_cast<size_t>(list.Rows()));
    for (int i = 0; i < list.Rows(); ++i) {
      DayRow& row = rows[static_cast<size_t>(i)];
      row.date = list.Value(i, 0);
      if (!list.IsNull(i, 1)) row.caldata = list.Value(i, 1);
    }
    return rows;
  }

  void ReadDatedEntries(TextView first_key, TextView last_key,
                        const std::function<void(const DatedRow&)>& each) override {
    PgResult list = Query(kDatedEntries, "reading the feed's days", {ToUtf8(first_key), ToUtf8(last_key)});
    for (int i = 0; i < list.Rows(); ++i) {
      each({DayRowOf(ColumnsOf(list, i)),
            list.IsNull(i, 2) ? std::nullopt : std::optional(std::stoll(std::string(list.Value(i, 2))))});
    }
  }

  std::vector<DayRow> AllRows() override {
    return RowsOf(Query("SELECT \"Date\", caldata FROM \"Calendar\" ORDER BY \"Date\"", "reading every row", {}));
  }

  std::vector<DayRow> ListRowsAfter(const std::optional<std::string>& after, size_t limit) override {
    return RowsOf(Query(after ? kRowsAfter : kFirstRows, "reading rows",
                        {after.value_or(std::string()), std::to_string(limit)}));
  }

  ChangeMark ReadChangeMark() override {
    if (!history_indexed_) IndexHistory();
    PgResult read = connection_.Execute(kReadStamp);
    if (IsMissingTable(read)) {
      try {
        EnsureSchema();
        CreateStamp(connection_);
      } catch (const Failure&) {
        // The role may not make it: the store is read, as before, without one.
        return CalendarStore::ReadChangeMark();
      }
      read = connection_.Execute(kReadStamp);
    }
    if (read.Failed()) return CalendarStore::ReadChangeMark();  // a role that may not read it
    ChangeMark mark;
    if (read.Rows() > 0) {
      mark.origin = read.Value(0, 0);
      mark.serial = NumberOf(read.Value(0, 1));
      if (!read.IsNull(0, 2)) mark.latest = NumberOf(read.Value(0, 2));
    }
    return mark;
  }

  Text ReadDay(TextView day_key) override {
    PgResult read = Query(kReadDay, "reading a day", {ToUtf8(day_key)});
    if (read.Rows() == 0 || read.IsNull(0, 0)) return Text();
    return FromUtf8(read.Value(0, 0));
  }

  bool SaveDay(TextView day_key, TextView text, const ChangeOrigin& origin) override {
    const std::string key = ToUtf8(day_key);
    const std::optional<std::string> entry =
        text.empty() ? std::nullopt : std::optional(StorableText(text));
    // A database made before the history, or none yet: make the tables and try once more.
    std::optional<bool> changed = TrySave(key, entry, origin);
    if (!changed) {
      CreateSchema(connection_);
      schema_checked_ = true;
      changed = TrySave(key, entry, origin);
      if (!changed) ThrowInternal("Calendar store: the board's tables are missing", kFailurePgStatement);
    }
    return *changed;
  }

  std::vector<Version> ListVersions(const VersionFilter& filter) override {
    if (!history_indexed_ && !IndexHistory()) return {};
    const VersionQuery query = PgVersionQuery(filter);
    Params values;
    for (const std::string& value : query.values) values.push_back(value);
    PgResult list = connection_.Execute(query.sql.c_str(), values);
    if (IsMissingTable(list)) return {};
    connection_.Check(list, filter.id ? "reading a version" : "listing versions");
    std::vector<Version> versions;
    for (int i = 0; i < list.Rows(); ++i) versions.push_back(VersionOf(ColumnsOf(list, i)));
    return versions;
  }

  size_t PruneVersions(long long before) override {
    PgResult prune =
        connection_.Execute("DELETE FROM \"CalendarHistory\" WHERE changed_at < $1", {std::to_string(before)});
    if (IsMissingTable(prune)) return 0;
    connection_.Check(prune, "pruning versions");
    return prune.Changed();
  }

  std::unique_ptr<ReadScope> BeginSnapshot() override {
    EnsureSchema();
    class Snapshot : public ReadScope {
     public:
      explicit Snapshot(PgConnection& connection) : transaction_(connection) {
        connection.Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", "starting a snapshot");
      }

     private:
      PgTransaction transaction_;  // rolled back: it only read
    };
    return std::make_unique<Snapshot>(connection_);
  }

  void InOneTransaction(const std::function<void()>& work) override {
    EnsureSchema();
    PgTransaction transaction(connection_);
    RunFlagged(in_transaction_, work);
    transaction.Commit();
  }

  void CreateTables() override {
    CreateSchema(connection_);
    CreateStamp(connection_);
    schema_checked_ = true;
  }

 protected:
  std::unique_ptr<RowWrite> BeginRowWrite(WriteRule rule) override {
    EnsureSchema();
    return std::make_unique<PgRowWrite>(connection_, rule);
  }

  std::unique_ptr<VersionWrite> BeginVersionWrite() override {
    EnsureSchema();
    return std::make_unique<PgVersionWrite>(connection_);
  }

  std::string RowsSubject() const override { return "Calendar store: the PostgreSQL table \"Calendar\""; }

 private:
  // The save in one transaction under the day's lock: the entry it replaces
  // and the day's latest version are read after every earlier save of the
  // day has committed. Returns whether the entry changed, or nullopt when a
  // table is missing (nothing was written).
  std::optional<bool> TrySave(const std::string& key, const std::optional<std::string>& entry,
                              const ChangeOrigin& origin) {
    std::optional<PgTransaction> transaction;
    if (!in_transaction_) transaction.emplace(connection_);
    connection_.Run(kSaveLock, "locking the day", {key});
    PgResult read = connection_.Execute("SELECT caldata FROM \"Calendar\" WHERE \"Date\" = $1", {key});
    if (IsMissingTable(read)) return std::nullopt;
    connection_.Check(read, "reading a day");
    std::optional<std::string> replaced;
    if (read.Rows() > 0 && !read.IsNull(0, 0)) replaced = std::string(read.Value(0, 0));
    if (replaced == entry) return false;  // Null and no row both stay as they are for empty text
    PgResult found = connection_.Execute(kLatestVersion, {key, entry.value_or("")});
    if (IsMissingTable(found)) return std::nullopt;
    connection_.Check(found, "reading the day's latest version");
    std::optional<LatestVersion> latest;
    if (found.Rows() > 0) {
      latest = LatestVersion{NumberOf(found.Value(0, 0)),
                             {NumberOf(found.Value(0, 1)), FromUtf8(found.Value(0, 2)), FromUtf8(found.Value(0, 3))},
                             found.Value(0, 4) == "t"};
    }
    const HistoryChange change = PlanHistoryChange(latest, origin, rules_.history_merge_seconds);
    if (change.kind == HistoryChange::Kind::kAdd) {
      connection_.Run(kAddVersion, "recording the replaced text",
                      {key, replaced, std::to_string(change.time), ToUtf8(origin.address), ToUtf8(origin.user)});
    } else if (change.kind == HistoryChange::Kind::kRedate) {
      connection_.Run("UPDATE \"CalendarHistory\" SET changed_at = $2 WHERE id = $1", "dating the day's version",
                      {std::to_string(latest->id), std::to_string(change.time)});
    } else {
      connection_.Run("DELETE FROM \"CalendarHistory\" WHERE id = $1", "removing the day's version",
                      {std::to_string(latest->id)});
    }
    connection_.Run(entry ? kWriteEntry : kClearEntry, "saving a day", {key, entry});
    const long long cap = SaveCapBytes(rules_, entry ? entry->size() : 0, replaced ? replaced->size() : 0);
    if (cap > 0) {
      const PgResult size = connection_.Run(kTablesSize, "measuring the tables");
      if (NumberOf(size.Value(0, 0)) > cap) {
        throw NoRoomFailure("Calendar store in PostgreSQL", rules_,
                            "the tables would hold " + std::string(size.Value(0, 0)) + " bytes");
      }
    }
    if (transaction) transaction->Commit();
    return true;
  }

  // Runs a statement outside a transaction; creates the tables when they
  // are missing and runs the statement again.
  PgResult Query(const char* sql, std::string_view doing, const Params& params) {
    PgResult result = connection_.Execute(sql, params);
    if (IsMissingTable(result) && !schema_checked_) {
      EnsureSchema();
      result = connection_.Execute(sql, params);
    }
    connection_.Check(result, doing);
    return result;
  }

  void EnsureSchema() {
    if (!schema_checked_) CreateSchema(connection_);
    schema_checked_ = true;
  }

  // Whether the history is there; adds the indexes the history of an earlier
  // board's database lacks, once a connection. Looked up first: creating an
  // index, even one that exists, locks out saves. Not within a transaction,
  // which a failed statement would end (EnsureSchema made them before it).
  bool IndexHistory() {
    const PgResult found = connection_.Run(kHistoryIndexed, "looking for the history");
    if (found.Value(0, 0) != "t") return false;
    if (found.Value(0, 1) != "t") {
      if (in_transaction_) return true;
      // Where one cannot be made now (the role may not, or another
      // connection is making it), the listing still answers, by a scan.
      for (const char* index : kCreateHistoryIndexes) connection_.Execute(index);
    }
    history_indexed_ = true;
    return true;
  }

  PgConnection connection_;
  SaveRules rules_;
  bool schema_checked_ = false;
  bool in_transaction_ = false;  // within InOneTransaction
  bool history_indexed_ = false;
};

}  // namespace

std::vector<StoreStatement> PgVisitorStatements() {
  return {{"feed window", kDatedEntries}, {"month", kListDays}, {"a day", kReadDay}, {"change mark", kReadStamp}};
}

VersionQuery PgVersionQuery(const VersionFilter& filter) {
  // Appended, not concatenated: GCC 12 at -O3 warns of an overlap in the concatenation.
  return VersionQueryOf(filter, kVersionColumns, [](int n, bool number) {
    std::string placeholder = "$";
    placeholder += std::to_string(n);
    placeholder += number ? "::bigint" : "::text";
    return placeholder;
  });
}

std::unique_ptr<CalendarStore> OpenPostgresStore(const std::string& conninfo, const char* application_name,
                                                 const SaveRules& rules) {
  return std::make_unique<PostgresStore>(conninfo, application_name, rules);
}

}  // namespace calendar
