/*
 * Parses a command's argument list once, in the constructor, into named options and positional
 * operands, refusing any option not in the known specs. Has, Value and Operands then only read
 * what was stored. Options keep the order they were given in, and each name is stored at most
 * once, so Value's first match is the only one.
 */
#include "admin/command_args.h"

#include <algorithm>

#include "admin/admin_failure.h"
#include "base/failure.h"

namespace calendar {

CommandArgs::CommandArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& known) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", even an argument like "--replace" or "--" is taken as an operand.
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // The name is everything before the first "=": "--to=a=b" gives the name "--to" and the value
    // "a=b".
    const std::string name = arg.substr(0, equals);
    auto option = std::find_if(known.begin(), known.end(), [&](const OptionSpec& o) { return name == o.name; });
    if (option == known.end()) ThrowUsage("unknown option " + name);
    if (Has(name)) ThrowUsage("option " + name + " given twice");
    std::string value;
    if (option->takes_value) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so "--to --replace" gives "--to" the
        // value "--replace".
        value = args[++i];
      } else {
        ThrowUsage("option " + name + " needs a value");
      }
    } else if (equals != std::string::npos) {
      ThrowUsage("option " + name + " takes no value");
    }
    options_.emplace_back(name, value);
  }
}

bool CommandArgs::Has(std::string_view name) const {
  return std::any_of(options_.begin(), options_.end(), [&](const auto& option) { return option.first == name; });
}

std::optional<std::string> CommandArgs::Value(std::string_view name) const {
  for (const auto& [option, value] : options_) {
    if (option == name) return value;
  }
  return std::nullopt;
}

const std::vector<std::string>& CommandArgs::Operands(size_t min, size_t max, const char* names) const {
  if (operands_.size() < min) ThrowUsage(std::string("missing ") + names);
  // Only the first surplus operand, at index max, is named in the message.
  if (operands_.size() > max) ThrowUsage("unexpected argument \"" + operands_[max] + "\"");
  return operands_;
}

}  // namespace calendar
