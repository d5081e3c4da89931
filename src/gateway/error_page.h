// The internal-error page: the one failure response of the program.
#pragma once

// Replaces what the current request already wrote (where it can be taken
// back) with the error page for its failure_text. The status is 400
// when malformed_request, else 500. Never throws; a step that fails is
// skipped and the next is tried.
void ShowInternalError(bool malformed_request) noexcept;
