// The options of a command line, read by a table that both programs keep:
// each option has its long spelling, maybe a short one, maybe a value, a
// line for --help, and a function that does what it says to what the
// command line asks for. Nothing is cut out of an argument by offsets: a
// value is what follows the long spelling's "=", or the argument after the
// long or the short spelling. The options are read at the front of the
// command line (ReadOptions), or wherever they stand, as GNU tools read
// them (ReadPermuted). The lines of --help are made from the same table,
// so that every option is listed as it is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kivrat {

template <typename Target>
struct Option {
  // The long spelling: "--directory", given as --directory=VALUE or
  // --directory VALUE when it takes one.
  std::string_view name;
  std::string_view alias;  // the short spelling, whose value is the next argument ("-C"), or ""
  // What its value is, for the fault of a short spelling without one ("a
  // folder"), or "" for an option that takes none. Its last word, in
  // capitals, names the value in --help (FOLDER).
  std::string_view value;
  // What the option does, for its line in --help, or "" to leave it out.
  std::string_view help;
  // Does what the option says to `target`; returns the fault in words, or
  // "" when there is none.
  std::string (*apply)(Target& target, std::string_view value);
  // The options end with this one: the arguments after it are no options.
  bool last = false;
};

// What ReadOptions() found: where the arguments after the options start,
// or the fault.
struct OptionsRead {
  std::size_t next = 0;
  std::string fault;  // "" when there is none
};

namespace option_table {

// The option of `table` that the argument `a` gives, and its value when the
// argument holds it; `value_follows` when the next argument is the value.
template <typename Target>
const Option<Target>* Find(std::span<const Option<Target>> table, std::string_view a, std::string_view& value,
                           bool& value_follows) {
  for (const Option<Target>& o : table) {
    if (a == o.alias || a == o.name) {
      value_follows = !o.value.empty();
      return &o;
    }
    if (!o.value.empty() && a.size() > o.name.size() && a.starts_with(o.name) && a[o.name.size()] == '=') {
      value = a.substr(o.name.size() + 1);
      return &o;
    }
  }
  return nullptr;
}

// How the option `o` is written in --help: "-C, --directory=FOLDER".
template <typename Target>
std::string Spelling(const Option<Target>& o) {
  std::string s;
  if (!o.alias.empty()) s.append(o.alias).append(", ");
  s.append(o.name);
  if (!o.value.empty()) {
    s += '=';
    for (const char c : o.value.substr(o.value.rfind(' ') + 1))
      s += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return s;
}

}  // namespace option_table

// The lines of --help for the options of `table` that have one, each
// "  SPELLING  what it does" with the texts in one column, then the line of
// "--", which ends the options.
template <typename Target>
std::string OptionLines(std::span<const Option<Target>> table) {
  std::size_t width = 2;  // "--"
  for (const Option<Target>& o : table)
    if (!o.help.empty()) width = std::max(width, option_table::Spelling(o).size());
  std::string lines;
  const auto line = [&](const std::string& spelling, std::string_view help) {
    lines.append("  ").append(spelling).append(width - spelling.size() + 2, ' ').append(help) += '\n';
  };
  for (const Option<Target>& o : table)
    if (!o.help.empty()) line(option_table::Spelling(o), o.help);
  line("--", "ends the options");
  return lines;
}

namespace option_table {

// Reads the option `args[i]` of `table` into `target`, and its value, the
// argument after it when the option's spelling stands alone: `i` is left
// on the last argument taken. The option, or nullptr with the fault in
// `fault`.
template <typename Target>
const Option<Target>* Take(std::span<char* const> args, std::size_t& i, std::span<const Option<Target>> table,
                           Target& target, std::string& fault) {
  const std::string_view a = args[i];
  std::string_view value;
  bool value_follows = false;
  const Option<Target>* o = Find(table, a, value, value_follows);
  if (o == nullptr) {
    fault = "unknown option: " + std::string(a);
    return nullptr;
  }
  if (value_follows) {
    if (i + 1 == args.size()) {
      fault = std::string(a) + " needs " + std::string(o->value);
      return nullptr;
    }
    value = args[++i];
  }
  fault = o->apply(target, value);
  return fault.empty() ? o : nullptr;
}

// Whether the argument `a` is an option: it starts with `prefix` and
// holds more.
inline bool IsOption(std::string_view a, std::string_view prefix) {
  return a.size() > prefix.size() && a.starts_with(prefix);
}

}  // namespace option_table

// Reads the options at the front of `args` by `table` into `target`: each
// argument that starts with `prefix` and holds more is one, up to the first
// that is none, or up to and with "--". The fault of an argument that is no
// option of the table is "unknown option: ARG".
template <typename Target>
OptionsRead ReadOptions(std::span<char* const> args, std::string_view prefix,
                        std::type_identity_t<std::span<const Option<Target>>> table, Target& target) {
  OptionsRead read;
  std::size_t& i = read.next;
  for (; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--") return {i + 1, ""};
    if (!option_table::IsOption(a, prefix)) break;
    const Option<Target>* o = option_table::Take(args, i, table, target, read.fault);
    if (o == nullptr) return read;
    if (o->last) return {i + 1, ""};
  }
  return read;
}

// Reads the options of `args` by `table` into `target` wherever they stand,
// as GNU tools do, and gives the other arguments, in their order, in
// `operands`: each argument that starts with `prefix` and holds more is an
// option ("-" alone is none), up to "--", after which every argument is an
// operand, or up to an option that ends the options. The fault, "" when there is none; the fault of an argument
// that is no option of the table is "unknown option: ARG".
template <typename Target>
std::string ReadPermuted(std::span<char* const> args, std::string_view prefix,
                         std::type_identity_t<std::span<const Option<Target>>> table, Target& target,
                         std::vector<char*>& operands) {
  std::string fault;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!option_table::IsOption(a, prefix)) {
      operands.push_back(args[i]);
      continue;
    }
    const Option<Target>* o = option_table::Take(args, i, table, target, fault);
    if (o == nullptr || o->last) break;
  }
  return fault;
}

}  // namespace kivrat
