/*
 * Reads the named text and memo columns of one Access table by running libmdb in a bounded child
 * and decoding what that child reports. The child (ChildMain, ReadTable, ReadMemo) writes a tagged
 * little-endian byte stream through Report. The parent parses it with ReportReader, picks the code
 * page, and decodes each stored value as Jet3 or Jet4 text according to the version
 * CheckAccessFile found. Any fault, stop, libmdb diagnostic or failed exit becomes a kBadInput
 * Failure naming the path. CheckAccessFile must pass before the child runs.
 */
#include "admin/access/access_table.h"

// glib first: mdbtools.h uses its types without including it.
#include <glib.h>
#include <mdbtools.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "admin/access/access_file.h"
#include "admin/access/jet_text.h"
#include "admin/admin_failure.h"
#include "base/failure.h"

namespace calendar {

namespace {

// The child's report, a byte stream on its output pipe:
//   'V' u16 code_page      the header's code page
//   'R'                    a row, then per column:
//     'N'                  Null
//     'S' u32 n, n bytes   the stored bytes
//   'F' u32 n, n bytes     the reason the child gave up
//   'E'                    the end of the table
constexpr char kCodePage = 'V', kRow = 'R', kNull = 'N', kValue = 'S', kFault = 'F', kEnd = 'E';

// Memo header: a 32-bit length whose top byte holds flags, then a page/row.
constexpr uint32_t kMemoInline = 0x80000000, kMemoOnePage = 0x40000000;
constexpr size_t kMemoHeader = 12;
constexpr int kOffsetMask = 0x1FFF;  // row offsets carry flags in their top bits

// Reads four bytes as a little-endian unsigned value whatever the host byte order; the memo header
// and the report's lengths both use it.
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Buffered writer of the child's report.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  // Flushing in the destructor sends whatever is still buffered, including a fault record written
  // just before ChildMain returns.
  ~Report() { Flush(); }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void Byte(char c) { buffer_ += c; }
  void U16(unsigned v) {
    buffer_ += static_cast<char>(v & 0xFF);
    buffer_ += static_cast<char>(v >> 8 & 0xFF);
  }
  void Bytes(std::string_view bytes) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) buffer_ += static_cast<char>(n >> shift & 0xFF);
    buffer_.append(bytes);
    // The size check follows the append, so a value larger than 64 KiB goes out whole in the same
    // flush.
    if (buffer_.size() > 65536) Flush();
  }
  void Flush() {
    for (size_t done = 0; done < buffer_.size();) {
      ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n <= 0) _exit(2);
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
};

// What the reading process found wrong, or what its parent found wrong in its report.
class ChildFault : public std::runtime_error {
 public:
  explicit ChildFault(const std::string& why) : std::runtime_error(why) {}
};

constexpr const char* kCutShort = "the reading process stopped part way";

// The stored bytes of the memo whose 12-byte header is at header; a length
// past max_bytes, which the caller could not take anyway, is refused before
// any page is followed.
std::string ReadMemo(MdbHandle* mdb, const unsigned char* header, size_t field_size, size_t max_bytes) {
  if (field_size < kMemoHeader) throw ChildFault("a memo value is shorter than its header");
  uint32_t word = Le32(header);
  // The low 30 bits are the length; the two top bits, kMemoInline and kMemoOnePage, choose how the
  // data is stored.
  uint32_t length = word & 0x3FFFFFFF;
  if (length > max_bytes) throw ChildFault("a memo's header gives a length past the reader's limit");
  if (word & kMemoInline) {
    // Inline data follows the 12-byte header, so a 5-byte inline memo needs a field of exactly 17
    // bytes.
    if (field_size - kMemoHeader != length) throw ChildFault("a memo's length does not match its header");
    return std::string(reinterpret_cast<const char*>(header) + kMemoHeader, length);
  }
  std::string out;
  // Otherwise bytes 4 to 7 give the page/row where the data starts. A one-page memo takes that
  // whole row, while each row of a chained memo begins with the next page/row, and 0 ends the
  // chain.
  int pg_row = static_cast<int>(Le32(header + 4));
  bool one_page = (word & kMemoOnePage) != 0;
  if (!one_page && (word & 0xFF000000) != 0) throw ChildFault("a memo has unknown flags");
  // Each further page carries at least one byte, so length bounds the hops.
  for (uint32_t hops = 0; pg_row != 0 && hops <= length; ++hops) {
    void* page = nullptr;
    int start = 0;
    size_t size = 0;
    if (mdb_find_pg_row(mdb, pg_row, &page, &start, &size) != 0) {
      throw ChildFault("a memo points to a page that is missing or damaged");
    }
    const char* row = static_cast<const char*>(page) + start;
    if (one_page) {
      out.assign(row, size);
      break;
    }
    if (size <= 4) throw ChildFault("a memo page is empty");
    out.append(row + 4, size - 4);
    // Stopping once past length keeps a looping or overlong chain from growing without bound; the
    // length check below then refuses it.
    if (out.size() > length) break;
    pg_row = static_cast<int>(Le32(reinterpret_cast<const unsigned char*>(row)));
  }
  // Every mismatch ends here: a chain that reaches pg_row 0 early, one that hits the hop bound,
  // one that runs long, and a one-page row whose size differs from length.
  if (out.size() != length)
    throw ChildFault("a memo's length does not match its header (the file may be cut short)");
  return out;
}

void ClearLibraryEnvironment() {
  // An empty MDBPATH entry makes libmdb search forever; the others change
  // its text conversion and debugging output.
  for (const char* name : {"MDBPATH", "MDBICONV", "MDB_ICONV", "MDBOPTS", "MDB_JET3_CHARSET"}) {
    unsetenv(name);
  }
}

// Runs in the child. It opens the file with libmdb, reports its code page, and finds the table and
// the requested columns. It then reports each row's wanted values in the order columns lists them
// and ends with kEnd; any problem throws ChildFault.
void ReadTable(Report& report, const std::string& path, const std::string& table_name,
               const std::vector<std::string>& columns, size_t max_bytes) {
  ClearLibraryEnvironment();
  MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw ChildFault("libmdb cannot open it");
  report.Byte(kCodePage);
  report.U16(mdb->f->code_page);
  if (mdb_read_catalog(mdb, MDB_TABLE) == nullptr) throw ChildFault("its catalog cannot be read");
  std::string name = table_name;
  MdbTableDef* table = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
  // A table that is in the catalog yet cannot be read means damage, which is told apart from a
  // name the file simply lacks.
  if (table == nullptr && mdb_get_catalogentry_by_name(mdb, name.c_str()) != nullptr) {
    throw ChildFault("the table \"" + table_name + "\" cannot be read (the file is damaged or cut short)");
  }
  if (table == nullptr) throw ChildFault("it has no table \"" + table_name + "\"");
  if (mdb_read_columns(table) == nullptr)
    throw ChildFault("the columns of \"" + table_name + "\" cannot be read");
  std::vector<unsigned> wanted;
  std::vector<bool> is_memo;
  for (const std::string& column : columns) {
    // num_cols marks "not found". Names compare without ASCII case, and with duplicate names the
    // last match wins.
    unsigned found = table->num_cols;
    for (unsigned i = 0; i < table->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      if (g_ascii_strcasecmp(col->name, column.c_str()) == 0) found = i;
    }
    if (found == table->num_cols) {
      throw ChildFault("table \"" + table_name + "\" has no column \"" + column + "\"");
    }
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, found));
    if (col->col_type != MDB_TEXT && col->col_type != MDB_MEMO) {
      throw ChildFault("column \"" + column + "\" is not a text or memo column");
    }
    wanted.push_back(found);
    is_memo.push_back(col->col_type == MDB_MEMO);
  }
  // One slot per table column, reused for every row; mdb_crack_row fills count of them.
  std::vector<MdbField> fields(table->num_cols);
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    // mdb_fetch_row leaves the row's page in pg_buf and cur_row one past it.
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &start, &size) != 0) {
      throw ChildFault("a row cannot be found again on its page");
    }
    // The low 13 bits of start are the row's offset; the flag bits above them are masked off
    // before cracking.
    int count = mdb_crack_row(table, start & kOffsetMask, size, fields.data());
    if (count < 0) throw ChildFault("a row is damaged");
    std::vector<std::optional<std::string>> values;
    for (size_t k = 0; k < wanted.size(); ++k) {
      const MdbField* field = nullptr;
      // The cracked fields are searched by colnum; a wanted column that is not among them is
      // reported as Null, like a stored Null.
      for (const MdbField& f : std::span(fields.data(), static_cast<size_t>(count))) {
        if (f.colnum == static_cast<int>(wanted[k])) field = &f;
      }
      if (field == nullptr || field->is_null) {
        values.emplace_back();
        continue;
      }
      const auto* value = static_cast<const unsigned char*>(field->value);
      // A negative size is taken as empty rather than being converted to a huge size_t.
      size_t value_size = field->siz < 0 ? 0 : static_cast<size_t>(field->siz);
      values.emplace_back(is_memo[k] ? ReadMemo(mdb, value, value_size, max_bytes)
                                     : std::string(reinterpret_cast<const char*>(value), value_size));
    }
    // All values are gathered before kRow is written, so a memo fault never leaves a half-written
    // row in the report.
    report.Byte(kRow);
    for (const auto& value : values) {
      if (value) {
        report.Byte(kValue);
        report.Bytes(*value);
      } else {
        report.Byte(kNull);
      }
    }
  }
  report.Byte(kEnd);
  mdb_close(mdb);
}

// Turns a ChildFault into a kFault record and exit status 1; other exceptions are not caught here.
int ChildMain(int out_fd, const std::string& path, const std::string& table,
              const std::vector<std::string>& columns, size_t max_bytes) {
  Report report(out_fd);
  try {
    ReadTable(report, path, table, columns, max_bytes);
    return 0;
  } catch (const ChildFault& fault) {
    report.Byte(kFault);
    report.Bytes(fault.what());
    return 1;
  }
}

// Reads the child's report.
class ReportReader {
 public:
  // Parses the child's report from its start. Every read checks the remaining length first, so a
  // truncated report throws ChildFault(kCutShort) instead of reading past its end.
  explicit ReportReader(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  char Byte() {
    Need(1);
    return bytes_[pos_++];
  }
  unsigned U16() {
    Need(2);
    unsigned v = static_cast<unsigned char>(bytes_[pos_]) | static_cast<unsigned char>(bytes_[pos_ + 1]) << 8;
    pos_ += 2;
    return v;
  }
  std::string_view Bytes() {
    Need(4);
    uint32_t n = Le32(reinterpret_cast<const unsigned char*>(bytes_.data() + pos_));
    pos_ += 4;
    Need(n);
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  void Need(size_t n) {
    if (bytes_.size() - pos_ < n) throw ChildFault(kCutShort);
  }
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Keeps error messages to the first line of the diagnostics, cut to 200 characters plus "...".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

}  // namespace

// Refuses through CheckAccessFile before the child runs, and caps each memo at the same byte limit
// as the child's output. Returns one AccessRow per table row, each holding one optional Text per
// requested column, in the order of columns.
std::vector<AccessRow> ReadAccessTable(const std::string& path, const std::string& table,
                                       const std::vector<std::string>& columns,
                                       const AccessReadOptions& options) {
  AccessFileShape shape = CheckAccessFile(path);
  ChildResult child = RunBoundedChild(
      [&](int out_fd) { return ChildMain(out_fd, path, table, columns, options.limits.output_bytes); },
      options.limits);
  auto refuse = [&path](const std::string& why) -> Failure {
    return Failure(Failure::Cause::kBadInput, path + ": " + why, kFailureBadInput);
  };
  // A child stopped by its limits is refused outright, whatever it wrote.
  if (!child.stopped_by.empty()) {
    throw refuse("reading the Access file was stopped (" + child.stopped_by + "); the file is damaged");
  }
  std::vector<AccessRow> rows;
  try {
    ReportReader report(child.output);
    int code_page = options.code_page;
    for (bool done = false; !done;) {
      switch (report.Byte()) {
        case kCodePage: {
          unsigned header_page = report.U16();
          // A caller's code page wins; otherwise the header's is used, or 932 when the header
          // gives 0. So options.code_page 0 with header 1252 gives 1252, and with header 0 gives
          // 932.
          if (code_page == 0) code_page = header_page != 0 ? static_cast<int>(header_page) : 932;
          break;
        }
        case kRow: {
          AccessRow& row = rows.emplace_back();
          for (size_t k = 0; k < columns.size(); ++k) {
            char kind = report.Byte();
            if (kind == kNull) {
              row.emplace_back();
            } else if (kind != kValue) {
              throw ChildFault("the reading process wrote an unknown record");
            } else {
              std::string_view stored = report.Bytes();
              // Jet4 text decodes without the code page; only Jet3 text needs it, and a kRow that
              // comes before any kCodePage decodes Jet3 with options.code_page as given.
              row.emplace_back(shape.version == JetVersion::kJet4 ? DecodeJet4Text(stored)
                                                                  : DecodeJet3Text(stored, code_page));
            }
          }
          break;
        }
        case kFault: throw ChildFault(std::string(report.Bytes()));
        case kEnd: done = true; break;
        default: throw ChildFault("the reading process wrote an unknown record");
      }
    }
  } catch (const ChildFault& fault) {
    // What libmdb wrote before the child gave up often says why.
    if (child.diagnostics.empty()) throw refuse(fault.what());
    // A cut-short report that has diagnostics falls through, so the refusal below quotes libmdb's
    // diagnostics instead of kCutShort.
    if (std::string_view(fault.what()) != kCutShort) throw refuse(fault.what() + std::string(" (libmdb: ") + FirstLine(child.diagnostics) + ")");
  }
  // Any libmdb diagnostics refuse the file, even after a complete report with no fault.
  if (!child.diagnostics.empty()) {
    throw refuse("libmdb reported a problem with the file: " + FirstLine(child.diagnostics));
  }
  // A complete report still needs a normal exit with status 0.
  if (!child.exited || child.exit_status != 0) throw refuse("the reading process failed");
  return rows;
}

// Reads the Date and caldata columns of Calendar into DayRows as UTF-8; a Null date becomes an
// empty string, while a Null caldata stays absent.
std::vector<DayRow> ReadAccessCalendar(const std::string& path, const AccessReadOptions& options) {
  std::vector<DayRow> days;
  for (AccessRow& row : ReadAccessTable(path, "Calendar", {"Date", "caldata"}, options)) {
    days.push_back(DayRow{ToUtf8(row[0].value_or(Text())), row[1] ? std::optional(ToUtf8(*row[1])) : std::nullopt});
  }
  return days;
}

}  // namespace calendar
