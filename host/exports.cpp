// The two entry points the host looks up by name.
#include "host/machine_interface.h"
#include "host/parameter_table.h"
#include "host/synth_machine.h"
#include "platform/entry_point.h"
#include "platform/float_state.h"

// Exports the C functions that give a host the description record and new machines, each holding a
// FloatStateScope until it returns.
#define VORN_EXPORT __attribute__((visibility("default")))

extern "C" VORN_EXPORT VORN_ENTRY_POINT const CMachineInfo* GetInfo() {
  const vorn::platform::FloatStateScope floatState;
  return &vorn::machineInfo();
}

extern "C" VORN_EXPORT VORN_ENTRY_POINT CMachineInterface* CreateMachine() {
  const vorn::platform::FloatStateScope floatState;
  // Null when a part of the machine cannot be had.
  return vorn::SynthMachine::create();
}
