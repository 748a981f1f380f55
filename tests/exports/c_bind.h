/* Binds an exported function of the dlopen'ed library to a local pointer p_<name> of its
 * own type; a missing export ends the calling function with 0 and a message in `error`. */
#pragma once

#include <dlfcn.h>
#include <stdio.h>

#define BIND(lib, name)                                              \
  __typeof__(&name) p_##name = (__typeof__(&name))dlsym(lib, #name); \
  if (p_##name == NULL) {                                            \
    snprintf(error, errorSize, "missing %s", #name);                 \
    return 0;                                                        \
  }
