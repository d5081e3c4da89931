// ?owner=restore: a backup (an SQLite file of the board's schema) or an
// export (JSON Lines) uploaded by the owner, checked whole, previewed, and
// put back in one transaction once confirmed. The upload is read from the
// request alone: a confirmation sends the file again.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "board/modern_frame.h"
#include "board/owner_access.h"
#include "board/owner_frame.h"
#include "board/owner_pages.h"
#include "gateway/multipart.h"
#include "store/access_file.h"
#include "store/store_restore.h"

namespace calendar {

namespace {

constexpr char kUploadName[] = "the uploaded file";

[[noreturn]] void Refuse(const std::string& why) { ThrowMalformedRequest(why, kFailureBadArgument); }

struct ModeChoice {
  TextView value, label;
  WriteRule rule;
};
constexpr ModeChoice kModes[] = {
    {U"replace", U"置き換える（いまの記事をすべて消して、ファイルの記事だけにする）", WriteRule::kReplaceAll},
    {U"keep-existing", U"いまある日の記事は残す", WriteRule::kKeepExisting},
    {U"prefer-imported", U"ファイルにある日はファイルの記事にする", WriteRule::kPreferWritten},
};

void ShowUploadForm(const OwnerContext& owner, bool confirm) {
  Response& r = owner.response;
  r.Line(U"<form method=\"post\" enctype=\"multipart/form-data\" action=\"",
         EscapeText(OwnerAddress(owner, U"restore")), U"\">");
  r.Line(
      U"<p><label>ファイル（バックアップ .mdb またはエクスポート .jsonl） <input type=\"file\" name=\"file\" "
      U"required></label></p>");
  r.Line(U"<p>エクスポートの場合:</p>");
  for (const ModeChoice& mode : kModes) {
    r.Line(U"<p><label><input type=\"radio\" name=\"mode\" value=\"", mode.value, U"\"",
           mode.rule == WriteRule::kReplaceAll ? U" checked" : U"", U"> ", mode.label, U"</label></p>");
  }
  if (confirm) r.Line(U"<input type=\"hidden\" name=\"confirm\" value=\"yes\">");
  r.Line(U"<button type=\"submit\">", confirm ? U"復元する" : U"内容を確かめる", U"</button></form>");
}

std::string PartText(const std::vector<MultipartPart>& parts, std::string_view name) {
  const MultipartPart* part = FindPart(parts, name);
  return part ? std::string(part->content) : std::string();
}

// How many of the store's days an import of records under rule changes or removes.
struct Effect {
  long long changed = 0;  // days whose entry would differ
  long long removed = 0;  // days that would be gone
};
// The store's rows (live) and the records are each read in key order, side
// by side, so that neither is held whole.
using RowSource = std::function<std::optional<DayRow>()>;
Effect EffectOf(const RowSource& live, const RowSource& records, WriteRule rule) {
  Effect effect;
  const long long gone = rule == WriteRule::kReplaceAll ? 1 : 0;  // for each held day no record names
  std::optional<DayRow> held = live();
  for (std::optional<DayRow> record = records(); record; record = records()) {
    for (; held && held->date < record->date; held = live()) effect.removed += gone;
    if (!held || held->date != record->date) {
      ++effect.changed;
      continue;
    }
    if (rule != WriteRule::kKeepExisting && held->caldata != record->caldata) ++effect.changed;
    held = live();
  }
  for (; held; held = live()) effect.removed += gone;
  return effect;
}

// records in key order, one per call.
RowSource SortedRows(const std::vector<DayRow>& records) {
  auto order = std::make_shared<std::vector<const DayRow*>>();
  for (const DayRow& record : records) order->push_back(&record);
  std::sort(order->begin(), order->end(), [](const DayRow* a, const DayRow* b) { return a->date < b->date; });
  return [order, next = size_t{0}]() mutable -> std::optional<DayRow> {
    if (next == order->size()) return std::nullopt;
    return *(*order)[next++];
  };
}

void ShowPreview(const OwnerContext& owner, TextView kind, long long entries, long long versions,
                 const Effect& effect) {
  Response& r = owner.response;
  BeginOwnerPage(owner, U"復元（確認）");
  r.Line(U"<p>", kind, U"です。記事 ", DecimalText(entries), U"件",
         versions >= 0 ? U"、以前の版 " + DecimalText(versions) + U"件" : Text(), U"。</p>");
  r.Line(U"<p>復元すると、", DecimalText(effect.changed), U"日分の記事が変わり、", DecimalText(effect.removed),
         U"日分の記事がなくなります。</p>");
  r.Line(U"<p>よければ、同じファイルをもう一度選んで「復元する」を押してください。</p>");
  ShowUploadForm(owner, true);
  EndOwnerPage(owner);
}

void Finish(const OwnerContext& owner, const std::string& what, long long entries) {
  LogOwnerAction(owner.request, "restore " + what + ": " + std::to_string(entries) + " entries");
  owner.response.UseCharset(PageCharset::kUtf8);
  owner.response.Header(U"303 See Other", OwnerAddress(owner, U"check", U"&restored=" + DecimalText(entries)));
}

void RestoreBackupFile(const OwnerContext& owner, std::string_view bytes, bool confirm) {
  std::optional<BackupImage> backup;
  try {
    backup.emplace(bytes, kUploadName);
  } catch (const Failure& failure) {
    // A damaged file fails SQLite's own reading: it is refused as it is.
    Refuse(std::string(kUploadName) + " is not a sound board database: " + failure.what());
  }
  CalendarStore& store = owner.store();
  if (!confirm) {
    const RestoreCount count = backup->Count();
    return ShowPreview(owner, U"バックアップ", count.rows, count.versions,
                       EffectOf(store.RowReader(), backup->RowReader(), WriteRule::kReplaceAll));
  }
  const RestoreCount count = backup->RestoreInto(owner.location, &store);
  Finish(owner, "of a backup", count.rows);
}

void RestoreExportFile(const OwnerContext& owner, std::string_view bytes, TextView mode, bool confirm) {
  const ModeChoice* chosen = nullptr;
  for (const ModeChoice& each : kModes) {
    if (each.value == mode) chosen = &each;
  }
  if (!chosen) Refuse("An export is restored with mode replace, keep-existing or prefer-imported");
  const std::vector<DayRow> records = ReadExportEntries(bytes, kUploadName);
  CalendarStore& store = owner.store();
  if (!confirm) {
    return ShowPreview(owner, U"エクスポート", static_cast<long long>(records.size()), -1,
                       EffectOf(store.RowReader(), SortedRows(records), chosen->rule));
  }
  store.WriteRows(records, chosen->rule);
  Finish(owner, "of an export (" + ToUtf8(mode) + ")", static_cast<long long>(records.size()));
}

}  // namespace

void RestoreForOwner(const OwnerContext& owner) {
  if (owner.request.REQUEST_METHOD != U"POST") {
    BeginOwnerPage(owner, U"復元");
    owner.response.Line(
        U"<p>バックアップ（.mdb）かエクスポート（.jsonl）を選んでください。まず内容を確かめ、"
        U"それから復元します。</p>");
    ShowUploadForm(owner, false);
    return EndOwnerPage(owner);
  }
  if (owner.request.multipart_body.empty()) Refuse("A restore is posted as multipart/form-data");
  const std::vector<MultipartPart> parts = ParseMultipart(owner.request.CONTENT_TYPE, owner.request.multipart_body);
  const MultipartPart* file = FindPart(parts, "file");
  if (!file || !file->has_filename) Refuse("A restore needs the file in the field \"file\"");
  const bool confirm = PartText(parts, "confirm") == "yes";
  try {
    if (AccessFormatOf(file->content.substr(0, kAccessHeaderBytes)) != AccessFormat::kNone) {
      Refuse(
          "The file is a Microsoft Access database, not a backup; bring its entries in with calendar-admin "
          "import-access");
    }
    if (IsSqliteImage(file->content)) return RestoreBackupFile(owner, file->content, confirm);
    RestoreExportFile(owner, file->content, FromUtf8(PartText(parts, "mode")), confirm);
  } catch (const Failure& failure) {
    // The file is the owner's input: what is wrong with it is theirs to fix.
    if (failure.cause() == Failure::Cause::kBadInput) Refuse(failure.what());
    throw;
  }
}

}  // namespace calendar
