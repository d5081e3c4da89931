// The first look at a file that should be an Access (Jet) database, taken
// before libmdb sees it: libmdb trusts what it reads, so a file that is not
// one, or is cut short, is refused here with a clear message.
#pragma once

#include <string>

namespace calendar {

enum class JetVersion { kJet3, kJet4 };

struct AccessFileShape {
  JetVersion version;
  long page_size;   // 2048 for Jet3, 4096 for Jet4
  long page_count;  // file size / page_size
};

// The shape of the file at path. Throws a Failure (kFailureNoInput when it
// cannot be opened or is not a regular file, kFailureBadInput otherwise) for
// an empty file, a file without the Jet signature, an Access 2007 or later
// (.accdb, "Standard ACE DB") file, and a size that is not a whole number of
// pages or too small to hold the system pages.
AccessFileShape CheckAccessFile(const std::string& path);

}  // namespace calendar
