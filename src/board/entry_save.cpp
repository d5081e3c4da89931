#include <ctime>

#include "board/pages.h"
#include "gateway/form_data.h"
#include "gateway/request.h"

namespace {

// Who is saving: the client's address and the web server's login name, as
// the request gives them, at the present time.
ChangeOrigin OriginOfRequest() {
  const RequestContext& request = CurrentRequest();
  return ChangeOrigin{static_cast<long long>(std::time(nullptr)), request.REMOTE_ADDR, request.REMOTE_USER};
}

}  // namespace

void SaveDayEntry(TextView day_key, CalendarStore& store) {
  store.SaveDay(day_key, FieldValue(U"S1"), OriginOfRequest());
  ShowMonth(day_key.substr(0, 6), store);
}
