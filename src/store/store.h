// The calendar store: the day entries, one row per DayKey, and their history:
// every earlier text of an entry, kept apart from the entries. The board and
// the admin tool open one by its location (store_location.h). What every
// backend does alike is written here once, over a few primitives each
// backend provides. Every method throws an internal Failure when the backend
// fails; a write that throws has changed nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "base/calendar_date.h"

namespace calendar {

// A day's row as the store holds it, UTF-8 bytes, so that a page converts
// its text once, straight to its own encoding.
struct DayRow {
  std::string date;                    // the DayKey's bytes
  std::optional<std::string> caldata;  // empty where the entry is Null; "" is not Null

  bool operator==(const DayRow&) const = default;
};

// What a store's rows were at one moment: two reads through one store object
// are equal only when no change was committed in between, by it or by
// another connection.
struct ContentStamp {
  long long others = 0;  // the changes of other connections
  long long own = 0;     // this connection's own

  bool operator==(const ContentStamp&) const = default;
};

// Where the store's entries and history stand, for validators that must
// change with them: origin and serial together never come back for other
// contents. Read in one look-up of a row the store keeps, changed in the
// transaction of every write.
struct ChangeMark {
  std::string origin;  // made at random with the mark and again by each restore; empty: none kept
  long long serial = 0;                // counts up with every write
  std::optional<long long> latest;     // the newest version's time; empty without versions

  bool operator==(const ChangeMark&) const = default;
};

// Who changed an entry, and when.
struct ChangeOrigin {
  long long time = 0;  // seconds since 1970-01-01 00:00 UTC
  Text address;        // the client's address; empty when there is none
  Text user;           // the login name; empty without a login

  bool operator==(const ChangeOrigin&) const = default;
};

// An earlier text of a day: what one change replaced, and who changed it.
struct Version {
  long long id = 0;             // unique in the store; a later change has a greater id
  Text date;                    // the DayKey
  std::optional<Text> caldata;  // the replaced text; empty where it was Null or there was no row
  ChangeOrigin changed_by;

  bool operator==(const Version&) const = default;
};

// Where a version stands in a listing, newest first.
struct VersionPosition {
  long long time = 0;
  long long id = 0;
};

// Which versions a listing returns; an empty member matches every version.
struct VersionFilter {
  std::optional<Text> date = {};
  std::optional<long long> since = {};  // changed at this time or later
  std::optional<Text> address = {};
  std::optional<long long> id = {};
  std::optional<long long> limit = {};  // at most this many, the newest
  std::optional<Text> user = {};
  std::optional<VersionPosition> before = {};  // listed after this one: older
  std::optional<VersionPosition> after = {};   // newer than this one, listed oldest first
};

// A day's row and the time of the day's latest version; empty where the
// history holds none for the day.
struct DatedRow {
  DayRow row;
  std::optional<long long> changed_at;

  bool operator==(const DatedRow&) const = default;
};

// What a store does to the board's saves (SaveDay) beyond storing them. The
// defaults do nothing; writes of rows and versions are never limited.
struct SaveRules {
  // A save that would make the store larger than this many bytes throws a
  // Failure of cause kNoRoom and stores nothing (but see SaveCapBytes); 0: no cap.
  long long max_store_bytes = 0;
  // A change to a day that follows the day's latest version, from the same
  // address and user, within this many seconds joins that version; 0: never.
  long long history_merge_seconds = 0;
  // SQLite: the connection's page cache, in pages; 0 keeps SQLite's (some
  // 2 MiB, which a read of large entries fills and a process keeps).
  int cache_pages = 0;
};

// What a write of rows does where the store already holds rows.
enum class WriteRule {
  kIntoEmpty,      // throws, writing nothing, when the store holds any row
  kReplaceAll,     // the store ends up holding exactly the given rows
  kKeepExisting,   // a given row whose day the store holds is passed over
  kPreferWritten,  // a given row replaces the stored row of its day
};

class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // The rows of the days month shows, day 01 up to its last day, in key
  // order. Rows under other keys with the month's digits ("yyyymm00.dat",
  // "yyyymm32.dat") are not read.
  std::vector<DayRow> ListMonth(CalendarMonth month);

  // Every row whose key lies from first_key to last_key, both included, in
  // key order, its bytes exactly as stored (the pages convert bytes that are
  // not UTF-8 as they can); every other read of rows gives UTF-8 (DayRowOf).
  virtual std::vector<DayRow> ListDays(std::string_view first_key, std::string_view last_key) = 0;

  // Hands each row whose key lies from first_key to last_key, both included,
  // and whose entry is neither Null nor "", to each in key order, with the
  // time of its day's latest version; the row lives for that call only, so
  // a long range takes no more memory than one row. each may throw.
  virtual void ReadDatedEntries(TextView first_key, TextView last_key,
                                const std::function<void(const DatedRow&)>& each) = 0;

  // Every row, in key order.
  virtual std::vector<DayRow> AllRows() = 0;

  // At most limit rows, in key order, from the first key after `after` (from
  // the first key when empty).
  virtual std::vector<DayRow> ListRowsAfter(const std::optional<std::string>& after, size_t limit) = 0;

  // How many rows the batched reads below read at a time.
  static constexpr size_t kBatchRows = 1000;

  // Every row, in key order, one per call and nullopt after the last, read
  // kBatchRows at a time: the memory taken does not grow with the store, and
  // (outside a ReadScope) no read of the store is held between calls. A row
  // saved meanwhile may or may not be seen. The reader uses the store.
  std::function<std::optional<DayRow>()> RowReader();

  // RowReader, over the versions filter matches in its order (newest first,
  // or oldest first when filter.after is set); filter.limit is not used.
  std::function<std::optional<Version>()> VersionReader(VersionFilter filter);

  // Hands each row RowReader reads to each; each may throw.
  void ForEachRow(const std::function<void(const DayRow&)>& each);

  // Holds one read of the store while it lives, so that the reads made
  // meanwhile see one state of it and take the store's lock once; no write
  // may be made meanwhile. Null where the backend has no such thing.
  class ReadScope {
   public:
    virtual ~ReadScope() = default;
  };
  virtual std::unique_ptr<ReadScope> BeginRead() { return nullptr; }

  // Holds one snapshot of the store while it lives, so that the reads made
  // meanwhile see one state of it while other connections go on writing:
  // for a backup. BeginRead where the backend has nothing else.
  virtual std::unique_ptr<ReadScope> BeginSnapshot() { return BeginRead(); }

  // The rows' content stamp now; empty where the backend cannot tell.
  virtual std::optional<ContentStamp> ReadContentStamp() { return std::nullopt; }

  // The store's change mark, made where the store has none yet. Where
  // none can be made (the store is read-only), or the backend keeps none,
  // its origin is empty and latest is still read.
  virtual ChangeMark ReadChangeMark();

  // The entry of day_key; empty when there is no row or its entry is Null.
  virtual Text ReadDay(TextView day_key) = 0;

  // Stores text for day_key as one transaction: no row and empty text stores
  // nothing; no row and text adds the row; an existing row gets text, or Null
  // when text is empty, and is never removed. A save that changes the entry
  // records the text it replaced as a version, changed by origin, in the same
  // transaction; one that changes nothing writes nothing. Under the store's
  // SaveRules, a change that joins the day's latest version keeps that one
  // version, holding the text from before the first change it joined, dated
  // by this change (a burst keeps one version, and undoing it restores the
  // text before the burst); one that brings that text back removes the
  // version, as the burst then changed nothing. A change is never dated
  // before the day's latest version. Returns whether the entry changed;
  // throws a Failure of cause kNoRoom, storing nothing, when
  // the store has no room for it.
  virtual bool SaveDay(TextView day_key, TextView text, const ChangeOrigin& origin) = 0;

  // Writes the rows next supplies, as they are (Null stays Null, "" stays
  // ""), in one transaction under rule, and leaves the history as it is.
  // next returns one row per call and nullopt after the last; it may throw.
  // Throws, leaving the store as it was, when next throws, when a key is not
  // a DayKey, when a day comes twice, or when rule is kIntoEmpty and the
  // store holds a row. Returns how many rows were written.
  size_t WriteRowsFrom(const std::function<std::optional<DayRow>()>& next, WriteRule rule);

  // WriteRowsFrom over rows.
  size_t WriteRows(const std::vector<DayRow>& rows, WriteRule rule);

  // The versions filter matches, newest first: by time, then by id. Reading
  // never creates the history.
  virtual std::vector<Version> ListVersions(const VersionFilter& filter) = 0;

  // Runs work in one write transaction: the saves it makes (SaveDay) are
  // committed together when it returns, or none of them when it throws.
  virtual void InOneTransaction(const std::function<void()>& work) = 0;

  // The version of that id; empty when there is none.
  std::optional<Version> ReadVersion(long long id);

  // Adds versions taken from another store, newest first as ListVersions
  // gives them, in one transaction; their ids are not kept, their order is.
  // Passes over any the store already holds (same day, text, time, address
  // and user). Returns how many were added.
  size_t AddVersions(const std::vector<Version>& versions);

  // AddVersions, the versions supplied by next oldest first, one per call and
  // nullopt after the last; next may throw, and then nothing is added.
  size_t AddVersionsFrom(const std::function<std::optional<Version>()>& next);

  // Removes every version changed before time; returns how many.
  virtual size_t PruneVersions(long long before) = 0;

  // Creates the board's table where it is missing (and the history's, in a
  // backend that makes it up front rather than on the first change).
  virtual void CreateTables() = 0;

 public:
  // For backends. A bulk write: one transaction, rolled back on destruction
  // unless Commit succeeded.
  class BulkWrite {
   public:
    virtual ~BulkWrite() = default;
    virtual void Commit() = 0;
  };

  // Rows written in one transaction that saves wait for.
  class RowWrite : public BulkWrite {
   public:
    virtual bool HoldsRows() = 0;
    virtual void RemoveRows() = 0;
    // Writes row (passing over a day held, under kKeepExisting); returns the rows changed.
    virtual size_t Write(const DayRow& row) = 0;
  };

  // Versions added in one transaction, the history created when missing.
  class VersionWrite : public BulkWrite {
   public:
    // Adds version unless the store holds one alike; returns how many were added.
    virtual size_t AddUnlessHeld(const Version& version) = 0;
  };

 protected:
  // The backend's primitives that the methods above are written over.
  virtual std::unique_ptr<RowWrite> BeginRowWrite(WriteRule rule) = 0;
  virtual std::unique_ptr<VersionWrite> BeginVersionWrite() = 0;
  // How a refusal of rows names the store ("Calendar store calendar.mdb").
  virtual std::string RowsSubject() const = 0;
  // Runs work with flag set, and clears it again however work ends.
  static void RunFlagged(bool& flag, const std::function<void()>& work);
};

// For backends: the row, or the version, of one row of a query's result,
// given its columns' text (nullopt for Null), in the order "Date", caldata;
// or id, "Date", caldata, changed_at, address, user. A row's bytes that are
// not UTF-8 are read as a version's are, each bad byte as U+FFFD.
using ResultColumn = std::function<std::optional<std::string_view>(int column)>;
DayRow DayRowOf(const ResultColumn& column);
Version VersionOf(const ResultColumn& column);

// For tests: a statement a backend runs for a visitor's request (use says
// which), as the backend runs it, so that the database can be asked how it
// runs it.
struct StoreStatement {
  std::string_view use;
  std::string_view sql;
};

// For backends' ListVersions: the statement select (its SELECT ... FROM)
// followed by the conditions of filter, each written only when its member is
// set so that an index serves what is asked, then the order (none for an id:
// one row at most) and limit; with its values in parameter order.
// placeholder(n, is_number) spells parameter n (from 1).
struct VersionQuery {
  std::string sql;
  std::vector<std::string> values;
  std::vector<bool> numbers;  // which values are whole numbers
};
VersionQuery VersionQueryOf(const VersionFilter& filter, std::string_view select,
                            const std::function<std::string(int, bool)>& placeholder);

// The day's latest version, as a save that changes the day sees it.
struct LatestVersion {
  long long id = 0;
  ChangeOrigin changed_by;
  bool holds_new_text = false;  // its text is the saved one (Null and "" alike)
};

// What a save that changes a day does to the day's history.
struct HistoryChange {
  enum class Kind {
    kAdd,     // a new version holding the replaced text
    kRedate,  // the latest version, joined, now dated time
    kRemove,  // the latest version, joined, removed: the day is back to its text
  } kind;
  long long time;  // the change's time, never before the latest version's
};

// For backends' SaveDay: the history change of a save by origin, given the
// day's latest version (empty when it has none), under merge_seconds.
HistoryChange PlanHistoryChange(const std::optional<LatestVersion>& latest, const ChangeOrigin& origin,
                                long long merge_seconds);

// For backends' SaveDay: the size in bytes a save may bring the store to (0:
// no cap). A save that lengthens its day's entry (new_bytes over
// replaced_bytes, in UTF-8) has max_store_bytes; one that does not (clearing,
// shortening, replacing by as long a text) has a reserve past it of 1/64 of
// the cap, at least 1 MiB, for the replaced text's version: a full store can
// still be cleared, and the reserve is bounded, so the store is too.
long long SaveCapBytes(const SaveRules& rules, size_t new_bytes, size_t replaced_bytes);

// For backends' SaveDay: the Failure of a save for which the store has no
// room (cause kNoRoom): subject names the store, why gives the backend's
// words; the cap of rules is named.
Failure NoRoomFailure(const std::string& subject, const SaveRules& rules, std::string_view why);

}  // namespace calendar
