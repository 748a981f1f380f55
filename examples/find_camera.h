/* Shared by the examples: finds one GigE Vision camera by serial number, MAC address
 * (aa:bb:cc:dd:ee:ff) or IP address, or the first camera found when `which` is NULL or "-".
 * A full discovery broadcasts on every adapter and waits `seconds` for the answers. */
#ifndef LMVX_EXAMPLES_FIND_CAMERA_H
#define LMVX_EXAMPLES_FIND_CAMERA_H

#include <stdio.h>
#include <string.h>
#include "lumivex/lmvx.h"

static LmvxDevice find_camera(LmvxCameraAPI api, const char* which, double seconds) {
  unsigned a, b, c, d, m[6];
  LmvxDevice* devices = NULL;
  uint32_t count = 0;
  if (which != NULL && sscanf(which, "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
    /* One address: a unicast discovery, which returns as soon as the camera answers. */
    const uint32_t ip = a << 24 | b << 16 | c << 8 | d;
    if (lmvx_ICameraAPI_FindGevDevice(api, ip, seconds)) lmvx_ICameraAPI_GetDeviceByIp(api, ip, &devices, &count);
    return count > 0 ? devices[0] : NULL;
  }
  if (!lmvx_ICameraAPI_FindAllDevices(api, seconds, 0x01, 2)) return NULL;
  if (which == NULL || strcmp(which, "-") == 0) {
    lmvx_ICameraAPI_GetAllDevices(api, &devices, &count);
    return count > 0 ? devices[0] : NULL;
  }
  if (sscanf(which, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6) {
    uint64_t mac = 0;
    for (int i = 0; i < 6; ++i) mac = mac << 8 | (m[i] & 0xFF);
    return lmvx_ICameraAPI_GetDeviceByMac(api, mac);
  }
  return lmvx_ICameraAPI_GetDeviceBySerialNumber(api, which);
}

#endif
