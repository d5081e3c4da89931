// Runs a built program as a site owner or a web server would: its own
// arguments and environment, optionally as another user, with standard output
// and error collected apart.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct RunAsUser {
  uid_t uid;
  gid_t gid;
};

// Runs argv[0] with argv, exactly env as its environment, input on standard
// input, and, when user is given (the caller must be root), that user's ids.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input = "", std::optional<RunAsUser> user = std::nullopt);

// calendar-admin from the build, with args and a plain environment.
ProgramResult RunAdmin(const std::vector<std::string>& args, const std::string& input = "");
