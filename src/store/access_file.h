// Recognises a Microsoft Access (Jet or ACE) database file by its header.
#pragma once

#include <string>
#include <string_view>

namespace calendar {

enum class AccessFormat {
  kNone,  // not an Access database
  kJet,   // .mdb: bytes 00 01 00 00, then "Standard Jet DB"
  kAce,   // .accdb (Access 2007 and later): the same, with "Standard ACE DB"
};

// The byte count AccessFormatOf reads.
constexpr size_t kAccessHeaderBytes = 19;

// The format the first bytes of a file say; kNone when fewer are given.
AccessFormat AccessFormatOf(std::string_view start);

// Whether the file at path begins as an Access database does (either format).
// False when the file cannot be read.
bool IsAccessDatabase(const std::string& path);

}  // namespace calendar
