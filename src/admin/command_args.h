// The arguments of one command: the options it knows, then its operands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar {

struct OptionSpec {
  const char* name;  // "--replace"
  bool takes_value;  // given as "--name VALUE" or "--name=VALUE"
};

class CommandArgs {
 public:
  // Splits args into options and operands. "-" alone is an operand and "--"
  // ends the options. Throws a usage Failure for an option not in known, a
  // missing value, or an option given twice.
  CommandArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& known);

  bool Has(std::string_view name) const;
  // The value of an option that takes one; empty when it was not given.
  std::optional<std::string> Value(std::string_view name) const;

  // The operands; throws a usage Failure unless there are from min to max of
  // them. names says what they are, for the message ("FILE").
  const std::vector<std::string>& Operands(size_t min, size_t max, const char* names) const;

 private:
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> operands_;
};

}  // namespace calendar
