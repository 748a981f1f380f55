/* Drives the camera API lifecycle through the C ABI of a dlopen'ed libLumivex.so.
 * Usage: lifecycle_abi LIBRARY SCENARIO. Exit 0 when the scenario holds. A watchdog ends a
 * hanging scenario with a failure. The program refuses to run outside the private test
 * network, since the camera API broadcasts on every adapter. */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "net/net_guard.h"

typedef void (*VoidFn)(void);
typedef void* (*GetFn)(void);
typedef const char* (*VersionFn)(void*);

static void* library;
static VoidFn init_api;
static VoidFn exit_api;
static GetFn get_api;
static VersionFn get_version;

#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                         \
    }                                                                   \
  } while (0)

static int thread_count(void) {
  DIR* dir = opendir("/proc/self/task");
  int count = 0;
  struct dirent* entry;
  if (dir == NULL) return -1;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

/* Thread counts settle once joined threads are reaped; allow a while (a loaded machine may
 * leave a thread unscheduled for seconds). */
static int wait_thread_count(int expected) {
  for (int i = 0; i < 1000; ++i) {
    if (thread_count() == expected) return 1;
    usleep(10000);
  }
  return 0;
}

/* The count once it holds still for 100 ms: a thread the library's own threads start may
 * not be there yet when Init returns. */
static int settled_thread_count(void) {
  int last = thread_count();
  for (int i = 0; i < 500; ++i) {
    usleep(100000);
    const int now = thread_count();
    if (now == last) return now;
    last = now;
  }
  return last;
}

/* Some runtimes (ThreadSanitizer) start a helper thread with the first thread the process
 * creates; start and join one first so that baselines count only the library's threads. */
static void* nothing(void* arg) { return arg; }
static void warm_up_threads(void) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, nothing, NULL) == 0) pthread_join(thread, NULL);
}

static int load(const char* path) {
  library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 0;
  }
  init_api = (VoidFn)dlsym(library, "lmvx_InitCameraAPI");
  exit_api = (VoidFn)dlsym(library, "lmvx_ExitCameraAPI");
  get_api = (GetFn)dlsym(library, "lmvx_GetCameraAPI");
  get_version = (VersionFn)dlsym(library, "lmvx_ICameraAPI_GetAPIVersion");
  return init_api && exit_api && get_api && get_version;
}

static int get_before_init(void) {
  CHECK(get_api() == NULL);
  return 0;
}

static int exit_without_init(void) {
  exit_api();
  CHECK(get_api() == NULL);
  return 0;
}

static int init_exit_twice(void) {
  const int baseline = thread_count();
  init_api();
  CHECK(get_api() != NULL);
  CHECK(strcmp(get_version(get_api()), "3.4.2.0") == 0);
  CHECK(thread_count() > baseline);
  exit_api();
  CHECK(get_api() == NULL);
  exit_api();
  CHECK(get_api() == NULL);
  CHECK(wait_thread_count(baseline));
  return 0;
}

static int init_twice(void) {
  const int baseline = thread_count();
  init_api();
  void* first = get_api();
  CHECK(first != NULL);
  const int running = settled_thread_count();
  init_api();
  CHECK(get_api() != NULL);
  CHECK(wait_thread_count(running)); /* the old object's threads are gone */
  exit_api();
  CHECK(wait_thread_count(baseline));
  return 0;
}

static int init_then_process_exit(void) {
  init_api();
  CHECK(get_api() != NULL);
  return 0; /* exit() must destroy the object and end without hanging */
}

static int init_then_dlclose(const char* path) {
  const int baseline = thread_count();
  init_api();
  CHECK(get_api() != NULL);
  CHECK(dlclose(library) == 0);
  /* The library is really unloaded, and its unload stopped every thread it had. */
  CHECK(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == NULL);
  CHECK(wait_thread_count(baseline));
  return 0;
}

/* Two threads starting and ending the object at once, many times: one at a time wins. */
static void* init_exit_rounds(void* arg) {
  for (int round = 0; round < 15; ++round) {
    init_api();
    exit_api();
  }
  return arg;
}

static int init_race(void) {
  const int baseline = thread_count();
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i) CHECK(pthread_create(&threads[i], NULL, init_exit_rounds, NULL) == 0);
  for (int i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  CHECK(get_api() == NULL);
  CHECK(wait_thread_count(baseline));
  return 0;
}

static const char* library_path;
static int init_then_dlclose_scenario(void) { return init_then_dlclose(library_path); }

struct Scenario {
  const char* name;
  int (*run)(void);
};

static const struct Scenario scenarios[] = {
    {"get_before_init", get_before_init},
    {"exit_without_init", exit_without_init},
    {"init_exit_twice", init_exit_twice},
    {"init_twice", init_twice},
    {"init_then_process_exit", init_then_process_exit},
    {"init_then_dlclose", init_then_dlclose_scenario},
    {"init_race", init_race},
};

static void on_watchdog(int signo) {
  (void)signo;
  static const char text[] = "watchdog: scenario hung\n";
  (void)!write(2, text, sizeof text - 1);
  _exit(3);
}

int main(int argc, char** argv) {
  char message[1024];
  if (!lmvx_network_is_isolated(message, sizeof message)) {
    fprintf(stderr, "%s\n", message);
    return 2;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY SCENARIO\n", argv[0]);
    return 2;
  }
  signal(SIGALRM, on_watchdog);
  alarm(60);
  warm_up_threads();
  library_path = argv[1];
  if (!load(argv[1])) return 1;
  for (size_t i = 0; i < sizeof scenarios / sizeof scenarios[0]; ++i) {
    if (strcmp(scenarios[i].name, argv[2]) == 0) return scenarios[i].run();
  }
  fprintf(stderr, "unknown scenario %s\n", argv[2]);
  return 2;
}
