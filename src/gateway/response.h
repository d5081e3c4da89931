// The response writer: every byte of a response goes out through EmitLine,
// as CP932 with CR LF, to the current request's exchange (request.h): one
// write per line as CGI, collected and sent in one go as FastCGI.
#pragma once

#include "gateway/text.h"

// Writes text + CR LF to the current request's exchange in one Write.
void EmitLine(TextView text);

// Writes the CGI header (status, content type, content security policy, empty
// line) and the HTML head of a page titled title (written as it is). status
// is the text of the Status line after "Status: ".
void EmitPageHead(TextView title, TextView status = U"200 OK");

// Writes the closing line of a page.
void EmitPageTail();

// Replaces each line feed by "<BR>"; carriage returns stay.
Text LineBreaksToHtml(TextView text);

// Escapes text for the editor's text area, so that what the browser shows is
// what it sends back: "<", ">" and "&" are escaped, except an "&" that begins
// a reference exactly as a browser sends it for a character a Shift-JIS form
// cannot carry: "&#", decimal digits without a leading zero, ";", naming a
// Unicode scalar value that is not U+0000, not a C1 control, not a
// character some CP932 byte sequence decodes to, and not U+00A5, U+203E or
// U+2212, which browsers send as the bytes of "\", "~" and "－".
Text EscapeForEditor(TextView text);

// Escapes every "&", "<" and ">".
Text EscapeHtml(TextView text);
