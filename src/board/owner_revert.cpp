// POST ?owner=revert: puts one day back to one of its versions, or undoes
// every change since a time by an address (or prefix) and/or a login. The
// preview changes nothing; the revert is a change like any other, made by
// the owner, so it can be undone in turn.
#include "base/failure.h"
#include "board/modern_frame.h"
#include "board/owner_access.h"
#include "board/owner_filter.h"
#include "board/owner_frame.h"
#include "board/owner_pages.h"
#include "store/revert.h"

namespace calendar {

namespace {

// Every refusal in this file becomes a malformed-request Failure with kFailureBadArgument.
[[noreturn]] void Refuse(const std::string& why) { ThrowMalformedRequest(why, kFailureBadArgument); }

// The hidden fields that ask for the same revert again.
Text SameRevertFields(const FieldTable& fields) {
  // The HTML standard has the browser fill an empty field named _charset_ with the form's encoding
  // on submit, so the confirming post says how its fields are encoded.
  Text hidden = U"<input type=\"hidden\" name=\"_charset_\">";
  // Only these five fields are carried, and empty ones are left out. The confirming post is
  // planned again from them, so the store as it is then decides the steps.
  for (TextView name : {U"date", U"version", U"since", U"from", U"login"}) {
    const Text value = FieldValue(fields, name);
    if (!value.empty()) {
      hidden += U"<input type=\"hidden\" name=\"" + Text(name) + U"\" value=\"" + EscapeText(value) + U"\">";
    }
  }
  return hidden;
}

void ShowPreview(const OwnerContext& owner, const std::vector<RevertStep>& steps) {
  Response& r = owner.response;
  BeginOwnerPage(owner, U"元に戻す（確認）");
  // With nothing to revert, no confirm form is offered.
  if (steps.empty()) {
    r.Line(U"<p>戻す記事はありません。どの日もすでにその内容です。</p>");
    EndOwnerPage(owner);
    return;
  }
  r.Line(U"<p>次の", DecimalText(static_cast<long long>(steps.size())), U"日分の記事を戻します。</p>");
  r.Line(U"<ol class=\"changes\">");
  for (const RevertStep& step : steps) {
    // The first eight characters keep the yyyymmdd part of a key like yyyymmdd.dat. An empty
    // current text is passed to ShortEntry as no entry at all.
    r.Line(U"<li><p>", step.date.substr(0, 8), U"</p><p>いま: ",
           ShortEntry(step.current.empty() ? std::nullopt : std::optional<Text>(step.current)), U"</p><p>戻す内容: ",
           ShortEntry(step.restored), U"</p></li>");
  }
  r.Line(U"</ol>");
  r.Line(U"<form method=\"post\" action=\"", EscapeText(OwnerAddress(owner, U"revert")), U"\">",
         SameRevertFields(owner.request.fields),
         U"<input type=\"hidden\" name=\"confirm\" value=\"yes\"><button type=\"submit\">元に戻す</button></form>");
  EndOwnerPage(owner);
}

std::vector<RevertStep> PlanOf(const OwnerContext& owner, std::string& what) {
  const FieldTable& fields = owner.request.fields;
  CalendarStore& store = owner.store();
  // A non-empty date takes precedence; the since, from and login fields are then not read.
  if (const Text date = FieldValue(fields, U"date"); !date.empty()) {
    const std::optional<Text> day = DayKeyOf(date);
    const std::optional<long long> version = WholeNumber(FieldValue(fields, U"version"));
    // Both the day key and a whole-number version must parse, or the request is refused.
    if (!day || !version) Refuse("A revert of a day needs its date and a version number");
    what = "revert " + ToUtf8(*day) + " to version " + std::to_string(*version);
    try {
      std::optional<RevertStep> step = PlanDayRevert(store, *day, *version);
      return step ? std::vector<RevertStep>{std::move(*step)} : std::vector<RevertStep>{};
    } catch (const Failure& failure) {
      // Only an unknown version becomes the owner's error; any other failure propagates unchanged.
      if (failure.number() == kFailureNoSuchVersion) Refuse(failure.what());
      throw;
    }
  }
  const ChangeFilter filter = ReadChangeFilter(fields);
  // since is required, along with at least one of from or login. A day filter is refused.
  if (!filter.since || (!filter.from && !filter.login) || filter.day) {
    Refuse("A revert needs a date and a version, or since with from and/or login");
  }
  what = "revert since " + ToUtf8(filter.since_text) + (filter.from ? " from " + ToUtf8(*filter.from) : "") +
         (filter.login ? " by " + ToUtf8(*filter.login) : "");
  return PlanRevertSinceBy(store, *filter.since, [&](const ChangeOrigin& origin) { return filter.Matches(origin); });
}

}  // namespace

void RevertForOwner(const OwnerContext& owner) {
  std::string what;
  const std::vector<RevertStep> steps = PlanOf(owner, what);
  // Without confirm exactly "yes", only the preview is written and the store is untouched.
  if (FieldValue(owner.request.fields, U"confirm") != U"yes") return ShowPreview(owner, steps);
  // The revert is recorded as the owner's own change, with this request's time, address and login.
  const ChangeOrigin origin{owner.clock.Now(), owner.request.REMOTE_ADDR, owner.request.REMOTE_USER};
  const size_t changed = ApplyRevert(owner.store(), steps, origin);
  LogOwnerAction(owner.request, what + ": " + std::to_string(changed) + " days changed");
  owner.response.UseCharset(PageCharset::kUtf8);
  owner.response.Header(U"303 See Other",
                        OwnerAddress(owner, U"changes", U"&reverted=" + DecimalText(static_cast<long long>(changed))));
}

}  // namespace calendar
