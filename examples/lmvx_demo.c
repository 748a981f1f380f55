/* Lumivex demo: starts the camera API, discovers the cameras on every adapter and prints their
 * identity, then shuts the API down again.
 * Uses nothing but the public C interface. */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>

#include "lumivex/lmvx.h"

static void print_ip(const char* label, uint32_t address) {
  printf("    %-14s %u.%u.%u.%u\n", label, (unsigned)(address >> 24), (unsigned)((address >> 16) & 0xFF),
         (unsigned)((address >> 8) & 0xFF), (unsigned)(address & 0xFF));
}

/* Finds every GigE Vision camera on every adapter and prints what it says about itself. */
static int discover(LmvxCameraAPI api) {
  printf("Discovering cameras...\n");
  if (!lmvx_ICameraAPI_FindAllDevices(api, 1.0, 0x01, 0)) {
    printf("  no camera found\n");
    return 0;
  }
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  for (uint32_t i = 0; i < count; ++i) {
    LmvxDevice device = devices[i];
    uint64_t mac = lmvx_IDevice_GetMacAddress(device);
    uint32_t version = lmvx_IDevice_GetVersion(device);
    printf("  Camera %u: %s %s\n", (unsigned)(i + 1), lmvx_IDevice_GetManufacturerName(device),
           lmvx_IDevice_GetModelName(device));
    printf("    %-14s %s\n", "serial number", lmvx_IDevice_GetSerialNumber(device));
    printf("    %-14s %s\n", "device version", lmvx_IDevice_GetDeviceVersion(device));
    printf("    %-14s %s\n", "user name", lmvx_IDevice_GetUserDefinedName(device));
    printf("    %-14s %u.%u\n", "GigE Vision", (unsigned)(version >> 16), (unsigned)(version & 0xFFFF));
    printf("    %-14s %02x:%02x:%02x:%02x:%02x:%02x\n", "MAC address", (unsigned)((mac >> 40) & 0xFF),
           (unsigned)((mac >> 32) & 0xFF), (unsigned)((mac >> 24) & 0xFF), (unsigned)((mac >> 16) & 0xFF),
           (unsigned)((mac >> 8) & 0xFF), (unsigned)(mac & 0xFF));
    print_ip("IP address", lmvx_IDevice_GetIpAddress(device));
    print_ip("subnet mask", lmvx_IDevice_GetSubnetMask(device));
    printf("    %-14s %s\n", "reachable", lmvx_IDevice_IsSameSubnet(device) ? "yes, same subnet as an adapter" : "no");
  }
  return (int)count;
}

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
  int found = discover(api);

  lmvx_ExitCameraAPI();
  printf("Camera API stopped%s\n", lmvx_GetCameraAPI() == NULL ? "" : " (still present!)");
  return found > 0 ? 0 : 1;
}
