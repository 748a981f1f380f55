/* Lumivex demo: starts the camera API, reports what it found, and shuts it down again.
 * Uses nothing but the public C interface. */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>

#include "lumivex/lmvx.h"

static void print_adapters(void) {
  struct ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) return;
  printf("Network adapters (IPv4):\n");
  for (struct ifaddrs* it = list; it != NULL; it = it->ifa_next) {
    if (it->ifa_addr == NULL || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &((struct sockaddr_in*)it->ifa_addr)->sin_addr, text, sizeof text);
    printf("  %-12s %s\n", it->ifa_name, text);
  }
  freeifaddrs(list);
}

int main(void) {
  printf("Lumivex demo\n");
  print_adapters();

  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  if (api == NULL) {
    printf("Camera API failed to start\n");
    return 1;
  }
  printf("Camera API started, version %s\n", lmvx_ICameraAPI_GetAPIVersion(api));
  printf("GigE Vision stream engine: %s\n",
         lmvx_ICameraAPI_IsUsingKernelDriver(api) ? "kernel filter driver" : "UDP sockets");

  lmvx_ExitCameraAPI();
  printf("Camera API stopped%s\n", lmvx_GetCameraAPI() == NULL ? "" : " (still present!)");
  return 0;
}
