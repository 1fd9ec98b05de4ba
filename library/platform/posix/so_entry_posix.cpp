// The shared object's load work. Its unload work, releasing the progress
// window, is done by the destructor of the library's state, which runs when
// the object is unloaded: a destructor function of our own could run after it.
#include "library_state.h"

__attribute__((constructor)) static void betpilot_on_load() { betpilot::library_load(); }
