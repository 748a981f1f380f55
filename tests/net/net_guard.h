/* Guard for test programs that open camera-side sockets: they must only ever run inside the
 * harness's private network namespace, where nothing they send can leave the machine.
 * Plain C, so that C test programs use the same check. */
#ifndef LMVX_TESTS_NET_GUARD_H
#define LMVX_TESTS_NET_GUARD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface names the harness creates start with this prefix (veth pairs to camera hosts). */
#define LMVX_HARNESS_INTERFACE_PREFIX "lmvx"

/* Returns 1 when every interface is loopback or one of the harness's own. Otherwise returns
 * 0 and writes a message naming the foreign interfaces into `message`. */
int lmvx_network_is_isolated(char* message, size_t size);

#ifdef __cplusplus
}
#endif

#endif
