// The shared object's load and unload work.
#include "core/state.h"

__attribute__((constructor)) static void betpilot_on_load() { betpilot::library_load(); }
__attribute__((destructor)) static void betpilot_on_unload() { betpilot::library_unload(); }
