// Start-up of a recompiled module, called by the game's main (see game_main.cpp.in): the hooks
// the generated code provides, and the runtime's entry that loads the installed module, sets
// the guest up and runs the entry point.
#pragma once

#include "tessel_runtime.h"

struct TslModule {
  const char* name;                      // the generated module name (file prefix)
  void (*game_register)(CPUState* cpu);  // M_game_register
  void (*data_init)(uint8_t* arena);     // M_data_init, or null for a module without data
  // Image mode (tessel --emit-ppc-image): M_ppc_image_init and the blob it reads by default;
  // both null otherwise. The blob path can be overridden, see tsl_run.
  bool (*ppc_image_init)(CPUState* cpu, const char* path);
  const char* ppc_image_path;
};

// Runs the module to its end and returns the exit status. Options: "--rpx PATH" overrides the
// module file read for the file-info block and the imports; so does the environment variable
// TSL_RPX_PATH. The default is "code/Cobalt.rpx" relative to the working directory. In image
// mode "--ppc-image PATH" (or TSL_PPC_IMAGE_PATH) names the executable image blob instead of
// the module's ppc_image_path; a blob the loader rejects ends the program with a message.
int tsl_run(int argc, char** argv, const TslModule& module);
