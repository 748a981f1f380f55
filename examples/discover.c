/* Discovery: lists every GigE Vision camera that answers on any adapter, or gives one camera
 * a new IP address (FORCEIP, sent by broadcast to its MAC address, so it also reaches a
 * camera whose address is outside every adapter's subnet) and checks what it reports then.
 *   discover
 *   discover --force-ip CAMERA IP MASK [GATEWAY]    CAMERA: serial number or MAC */
#include <stdio.h>
#include <string.h>

#include "arguments.h"
#include "find_camera.h"

static const char* ip_text(uint32_t a) {
  static char text[4][16];
  static int next = 0;
  char* out = text[next++ % 4];
  snprintf(out, 16, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
  return out;
}

static int list_cameras(LmvxCameraAPI api) {
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  lmvx_ICameraAPI_FindAllDevices(api, 1.0, 0x01, 2);
  lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t mac = lmvx_IDevice_GetMacAddress(devices[i]);
    printf("%s %s, serial %s, MAC %02x:%02x:%02x:%02x:%02x:%02x, IP %s/%s, %s\n",
           lmvx_IDevice_GetManufacturerName(devices[i]), lmvx_IDevice_GetModelName(devices[i]),
           lmvx_IDevice_GetSerialNumber(devices[i]), (unsigned)(mac >> 40 & 0xFF), (unsigned)(mac >> 32 & 0xFF),
           (unsigned)(mac >> 24 & 0xFF), (unsigned)(mac >> 16 & 0xFF), (unsigned)(mac >> 8 & 0xFF),
           (unsigned)(mac & 0xFF), ip_text(lmvx_IDevice_GetIpAddress(devices[i])),
           ip_text(lmvx_IDevice_GetSubnetMask(devices[i])),
           lmvx_IDevice_IsSameSubnet(devices[i])
               ? "reachable"
               : "not reachable: no adapter in its subnet heard it answer from that address (see "
                 "docs/network.md#troubleshooting, \"Camera found but not reachable\")");
  }
  printf("%u camera(s)\n", count);
  return count > 0;
}

static int force_ip(LmvxCameraAPI api, const char* which, uint32_t ip, uint32_t mask, uint32_t gateway) {
  static const char* const verdicts[] = {"?", "valid", "address in use", "no local adapter in that subnet",
                                         "gateway outside the subnet"};
  LmvxDevice camera = find_camera(api, which, 1.0);
  if (camera == NULL) {
    printf("no camera with serial number or MAC %s found\n", which);
    return 0;
  }
  const uint32_t verdict = lmvx_IDevice_IsValidIpMaskGw(camera, ip, mask, gateway, 0);
  printf("%s/%s for %s: %s\n", ip_text(ip), ip_text(mask), lmvx_IDevice_GetSerialNumber(camera),
         verdicts[verdict <= 4 ? verdict : 0]);
  if (verdict != 1) return 0;
  uint32_t status = 0;
  if (!lmvx_IDevice_ForceIpAddress(camera, ip, mask, gateway, &status, 0.0, 1)) {
    printf("FORCEIP failed, status 0x%04x\n", status);
    return 0;
  }
  /* The camera answers a new discovery with its new address. */
  const uint64_t mac = lmvx_IDevice_GetMacAddress(camera);
  lmvx_ICameraAPI_FindAllDevices(api, 1.0, 0x01, 2);
  camera = lmvx_ICameraAPI_GetDeviceByMac(api, mac);
  const uint32_t now = camera != NULL ? lmvx_IDevice_GetIpAddress(camera) : 0;
  printf("camera now at %s\n", now != 0 ? ip_text(now) : "(not found)");
  return now == ip;
}

/* A subnet mask: ones from the top, then zeros, at least one of each. */
static int is_mask(uint32_t mask) { return mask != 0 && mask != 0xFFFFFFFFu && (~mask & (~mask + 1)) == 0; }

int main(int argc, char** argv) {
  const int force = (argc == 5 || argc == 6) && strcmp(argv[1], "--force-ip") == 0;
  if (argc > 1 && !force) {
    fprintf(stderr, "usage: discover | discover --force-ip CAMERA IP MASK [GATEWAY]\n");
    return 2;
  }
  uint32_t ip = 0, mask = 0, gateway = 0;
  if (force && (!read_ipv4("discover", "IP", argv[3], &ip) || !read_ipv4("discover", "MASK", argv[4], &mask) ||
                (argc > 5 && !read_ipv4("discover", "GATEWAY", argv[5], &gateway))))
    return 2;
  if (force && (ip == 0 || !is_mask(mask))) {
    fprintf(stderr, "discover: %s\n", ip == 0 ? "IP 0.0.0.0 is no camera address" : "MASK is not a subnet mask");
    return 2;
  }
  lmvx_InitCameraAPI();
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  int ok = 0;
  if (api != NULL) ok = force ? force_ip(api, argv[2], ip, mask, gateway) : list_cameras(api);
  lmvx_ExitCameraAPI();
  return ok ? 0 : 1;
}
