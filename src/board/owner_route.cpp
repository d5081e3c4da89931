// Which owner's page answers which action.
#include "base/failure.h"
#include "board/owner_pages.h"

namespace calendar {

namespace {

// Throws a method-not-allowed Failure for any method other than exactly "POST".
void RequirePost(const OwnerContext& owner) {
  if (owner.request.REQUEST_METHOD != U"POST") {
    throw Failure(Failure::Cause::kMethodNotAllowed, "This owner's action takes only POST", kFailureBadArgument);
  }
}

}  // namespace

void RouteOwner(TextView action, const OwnerContext& owner) {
  if (action == U"changes") return ShowOwnerChanges(owner);
  if (action == U"day") return ShowOwnerDay(owner);
  // Only revert is checked here; restore answers GET itself with its upload form.
  if (action == U"revert") {
    RequirePost(owner);
    return RevertForOwner(owner);
  }
  if (action == U"backup") return SendBackup(owner);
  if (action == U"export") return SendExport(owner);
  if (action == U"restore") return RestoreForOwner(owner);
  if (action == U"check") return ShowOwnerCheck(owner);
  // Any other action, including an empty one, is a malformed request.
  ThrowMalformedRequest("No such owner's page", kFailureBadArgument);
}

}  // namespace calendar
