// vorn params: the parameter table with the machine's own texts for each range's ends and
// default, and the text of any value ("what does Attack 70 mean").
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "cli/audio/output_choice.h"
#include "cli/commands.h"
#include "cli/song/song_lexer.h"
#include "session/machine_instance.h"
#include "session/parameter_layout.h"

namespace vorn {
namespace {

// DescribeValue is an operation of a machine instance, and its text lives in the machine until
// the next call: copy it out at once. "-" where the machine shows the raw number.
std::string shown(MachineInstance& instance, int index, int value) {
  const char* text = instance.machine().DescribeValue(index, value);
  return text != nullptr ? std::string(text) : std::string("-");
}

// Exact, case-sensitive match. The result points into the layout's own slots, and nullptr for no
// match is what answer() turns into its error.
const ParameterSlot* slotNamed(const ParameterLayout& layout, std::string_view name) {
  for (const ParameterSlot& slot : layout.all())
    if (slot.name() == name) return &slot;
  return nullptr;
}

// One table line with its texts already made, so printTable can measure every row before it prints
// the first. The slot is borrowed from the layout.
struct Row {
  const ParameterSlot* slot;
  std::string range;
  std::string rangeShows;
  std::string defaultShows;
};

Row rowOf(MachineInstance& instance, const ParameterSlot& slot) {
  const CMachineParameter& p = *slot.info;
  const std::string low = shown(instance, slot.index, p.minValue);
  const std::string high = shown(instance, slot.index, p.maxValue);
  // The range collapses to a single "-" only when neither end has a text; with a text at one end
  // alone, the other end still shows as "-".
  return Row{&slot, std::to_string(p.minValue) + ".." + std::to_string(p.maxValue),
             low == "-" && high == "-" ? "-" : low + " .. " + high,
             shown(instance, slot.index, p.defaultValue)};
}

void printTable(const std::vector<Row>& rows, std::ostream& out) {
  static constexpr const char* typeNames[] = {"note", "switch", "byte", "word"};
  // The heading is the least width, 11 characters, and the longest range text widens the column.
  // The other columns are fixed: setw pads a short text but does not cut a long one.
  std::size_t showsWidth = std::string("range shows").size();
  for (const Row& row : rows) showsWidth = std::max(showsWidth, row.rangeShows.size());
  out << "index  name              type    range      " << std::left
      << std::setw(static_cast<int>(showsWidth)) << "range shows" << std::right
      << "  default  default shows\n";
  for (const Row& row : rows) {
    const CMachineParameter& p = *row.slot->info;
    // The mask keeps the index inside the four names: a type of 5 would read entry 1. std::left
    // holds until std::right, while setw covers one item and is repeated.
    out << std::setw(5) << row.slot->index << "  " << std::left << std::setw(16) << p.name << "  "
        << std::setw(6) << typeNames[p.type & 3] << "  " << std::setw(9) << row.range << "  "
        << std::setw(static_cast<int>(showsWidth)) << row.rangeShows << std::right << std::setw(9)
        << p.defaultValue << "  " << row.defaultShows << '\n';
  }
}

// "NAME=VALUE": the value's text; "NAME": the parameter's row.
void answer(const ParameterLayout& layout, MachineInstance& instance, const std::string& query,
            std::vector<Row>& rows, std::ostream& out) {
  const std::size_t equals = query.find('=');
  // Without '=' the position is npos, and substr then takes the whole query. "Attack=70" splits at
  // 6 into "Attack" and "70".
  const std::string name = query.substr(0, equals);
  const ParameterSlot* slot = slotNamed(layout, name);
  if (slot == nullptr) {
    throw BadCommandLine("params: unknown parameter '" + name + "' (did you mean '" +
                         std::string(layout.nearestName(name)) + "'?)");
  }
  // Rows are gathered so that all bare names share one table. It is printed after the loop in
  // runParams, so the answers to NAME=VALUE come first whatever the order of the arguments.
  if (equals == std::string::npos) {
    rows.push_back(rowOf(instance, *slot));
    return;
  }
  const CMachineParameter& p = *slot->info;
  const std::string text = query.substr(equals + 1);
  const std::optional<long long> value = parseWhole(text);
  // The range is checked while the value is still a long long, so the cast to int below cannot
  // change it.
  if (!value || *value < p.minValue || *value > p.maxValue) {
    throw BadCommandLine("params: " + query + ": expected a whole number in " +
                         std::to_string(p.minValue) + ".." + std::to_string(p.maxValue));
  }
  out << name << ' ' << *value << " shows "
      << shown(instance, slot->index, static_cast<int>(*value)) << '\n';
}

}  // namespace

int runParams(const std::vector<std::string>& queries, std::ostream& out, std::ostream& err) {
  return guardedCommand(err, [&] {
    const ParameterLayout& layout = ParameterLayout::linked();
    MachineInstance instance(layout, defaultSampleRate, 1, TickTiming{});
    std::vector<Row> rows;
    if (queries.empty()) {
      for (const ParameterSlot& slot : layout.all()) rows.push_back(rowOf(instance, slot));
    }
    // A bad query throws out of this loop: answers already written stay, but the table is not
    // printed.
    for (const std::string& query : queries) answer(layout, instance, query, rows, out);
    if (!rows.empty()) printTable(rows, out);
    return exitDone;
  });
}

}  // namespace vorn
