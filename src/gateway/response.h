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

// Escapes text for the inside of an element: "<", ">" and "&", except an "&"
// that begins a numeric character reference ("&#65;", "&#x41;"), which the
// browser sends back for characters CP932 cannot carry.
Text EscapeAngleBrackets(TextView text);

// Escapes every "&", "<" and ">".
Text EscapeHtml(TextView text);
