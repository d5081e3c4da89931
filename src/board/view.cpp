#include "board/view.h"

#include "base/failure.h"
#include "board/modern_pages.h"
#include "board/pages.h"

namespace calendar {

namespace {

class ClassicView final : public View {
 public:
  Text MonthAsked(const FieldTable& fields) const override { return FieldValue(fields, U"month"); }

  bool MonthPagesKeepable() const override { return true; }

  void ShowMonth(const MonthPageInput& page, CalendarStore& store, Response& response) const override {
    calendar::ShowMonth(page.month_key, store, page.site, page.clock, response, page.feed_links);
  }

  void ShowEditor(TextView day_key, CalendarStore& store, const SiteSettings& site,
                  Response& response) const override {
    ShowDayEditor(day_key, store, site, response);
  }

  // A Shift-JIS page keeps every character as it came.
  void RequireShowable(TextView) const override {}

  void AnswerSave(TextView day_key, const RequestContext& request, CalendarStore& store, const SiteSettings& site,
                  const Clock& clock, Response& response) const override {
    calendar::ShowMonth(day_key.substr(0, 6), store, site, clock, response, FeedLinksOf(request, site));
  }
};

class ModernView final : public View {
 public:
  // The jump form asks for a month by year and month number.
  Text MonthAsked(const FieldTable& fields) const override {
    Text month = FieldValue(fields, U"month");
    if (IsMonthKey(month)) return month;
    return JumpMonthKey(FieldValue(fields, U"y"), FieldValue(fields, U"m"));
  }

  // Its month page marks today and the day just saved.
  bool MonthPagesKeepable() const override { return false; }

  void ShowMonth(const MonthPageInput& page, CalendarStore& store, Response& response) const override {
    const int saved_day = SavedDayOfField(FieldValue(page.fields, U"saved"));
    ShowModernMonth(page.month_key, saved_day, store, page.site, page.clock, response, page.feed_links);
  }

  void ShowEditor(TextView day_key, CalendarStore& store, const SiteSettings& site,
                  Response& response) const override {
    ShowModernDayEditor(day_key, store, site, response);
  }

  // A UTF-8 page cannot carry U+0000: it would show and send back something
  // else.
  void RequireShowable(TextView entry) const override {
    if (entry.find(U'\0') != TextView::npos) {
      throw Failure(Failure::Cause::kUnstorable,
                    "Entry holds the character U+0000 (NUL), which the page cannot show; nothing was saved",
                    kFailureUnstorableText);
    }
  }

  // The month's address, so that reloading the page the browser shows then
  // stores nothing again.
  void AnswerSave(TextView day_key, const RequestContext&, CalendarStore&, const SiteSettings&, const Clock&,
                  Response& response) const override {
    response.UseCharset(PageCharset::kUtf8);
    response.Header(U"303 See Other", SavedDayLocation(response.script_name(), day_key));
  }
};

}  // namespace

const View& ViewOf(const SiteSettings& site) {
  static const ClassicView classic;
  static const ModernView modern;
  if (site.view == SiteView::kModern) return modern;
  return classic;
}

}  // namespace calendar
