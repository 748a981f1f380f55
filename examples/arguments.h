/* Shared by the examples: numbers and addresses from the command line, taken only when the
 * whole argument is one; otherwise one line names the argument and says what it should be. */
#ifndef LMVX_EXAMPLES_ARGUMENTS_H
#define LMVX_EXAMPLES_ARGUMENTS_H

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* A whole number from 1 to 4294967295, as counts and sizes are. */
static inline int read_count(const char* program, const char* name, const char* text, uint32_t* value) {
  char* end = NULL;
  errno = 0;
  const unsigned long long number = text[0] >= '0' && text[0] <= '9' ? strtoull(text, &end, 10) : 0;
  if (end == NULL || *end != '\0' || errno != 0 || number == 0 || number > UINT32_MAX) {
    fprintf(stderr, "%s: %s \"%s\" is not a number from 1 to 4294967295\n", program, name, text);
    return 0;
  }
  *value = (uint32_t)number;
  return 1;
}

/* A number of seconds above 0. */
static inline int read_seconds(const char* program, const char* name, const char* text, double* value) {
  char* end = NULL;
  const double number = strtod(text, &end);
  if (end == text || *end != '\0' || !isfinite(number) || number <= 0) {
    fprintf(stderr, "%s: %s \"%s\" is not a number of seconds above 0\n", program, name, text);
    return 0;
  }
  *value = number;
  return 1;
}

/* An IPv4 address in dotted decimal (a.b.c.d, each 0-255), in host order. */
static inline int read_ipv4(const char* program, const char* name, const char* text, uint32_t* value) {
  unsigned part[4];
  int used = -1;
  if (sscanf(text, "%3u.%3u.%3u.%3u%n", &part[0], &part[1], &part[2], &part[3], &used) == 4 &&
      text[used] == '\0' && text[0] >= '0' && text[0] <= '9' && part[0] <= 255 && part[1] <= 255 &&
      part[2] <= 255 && part[3] <= 255) {
    *value = (uint32_t)part[0] << 24 | part[1] << 16 | part[2] << 8 | part[3];
    return 1;
  }
  fprintf(stderr, "%s: %s \"%s\" is not an IPv4 address (a.b.c.d, each 0-255)\n", program, name, text);
  return 0;
}

#endif
