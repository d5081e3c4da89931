// Recognises a Microsoft Access (Jet or ACE) database file by its header.
#pragma once

#include <string>

// Whether the file at path begins as an Access database does: bytes
// 00 01 00 00, then "Standard Jet DB" (.mdb) or "Standard ACE DB" (.accdb).
// False when the file cannot be read.
bool IsAccessDatabase(const std::string& path);
