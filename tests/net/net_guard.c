/*
 * Judges by interface names alone whether the process sits in the harness's namespace: the refusal
 * text is written first, foreign names are appended as they turn up, and the text is erased if
 * there were none.
 */
#include "net/net_guard.h"

#include <net/if.h>
#include <stdio.h>
#include <string.h>

int lmvx_network_is_isolated(char* message, size_t size) {
  struct if_nameindex* names = if_nameindex();
  if (names == NULL) {
    snprintf(message, size, "refusing to run: cannot list the network interfaces");
    return 0;
  }
  const size_t prefixLength = strlen(LMVX_HARNESS_INTERFACE_PREFIX);
  int isolated = 1;
  size_t used = (size_t)snprintf(message, size,
                                 "refusing to run: this program opens camera-side sockets and must run "
                                 "inside the test harness's private network namespace "
                                 "(tests/net/isolated); foreign interfaces seen:");
  for (struct if_nameindex* it = names; it->if_index != 0 && it->if_name != NULL; ++it) {
    if (strcmp(it->if_name, "lo") == 0) continue;
    if (strncmp(it->if_name, LMVX_HARNESS_INTERFACE_PREFIX, prefixLength) == 0) continue;
    isolated = 0;
    /* snprintf returns the length it wanted, so `used` can pass `size` once the text is cut; the
       test then keeps size - used from wrapping. */
    if (used < size) used += (size_t)snprintf(message + used, size - used, " %s", it->if_name);
  }
  if_freenameindex(names);
  if (isolated && size > 0) message[0] = '\0';
  return isolated;
}
