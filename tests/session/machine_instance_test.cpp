// Who makes the wave tables: a render's machine never starts a worker thread, whatever the
// processors, while live play gets one whenever the process may use a second processor.
#include "session/machine_instance.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "session/live_session.h"

namespace vorn {
namespace {

TEST(TableMaking, OnlyTheWorkerChoiceStartsAWorkerAndOnlyWithProcessorsToSpare) {
  const bool spare = platform::processorCount() > 1;
  struct Case {
    TableMaking tables;
    bool insideWork;
  };
  const Case cases[] = {{TableMaking::worker, !spare}, {TableMaking::insideWork, true}};
  for (const Case& c : cases) {
    const bool asked = c.tables == TableMaking::insideWork;
    MachineInstance machine(ParameterLayout::linked(), 44100, 4, TickTiming{}, c.tables);
    EXPECT_EQ(machine.tablesInsideWork(), c.insideWork) << "instance, inside Work asked " << asked;
    LiveSession session(ParameterLayout::linked(), 48000, c.tables);
    EXPECT_EQ(session.tablesInsideWork(), c.insideWork) << "session, inside Work asked " << asked;
  }
}

}  // namespace
}  // namespace vorn
