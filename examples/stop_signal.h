/* Shared by the examples that stream: Ctrl-C (SIGINT) or SIGTERM asks the grab loop to end,
 * so that the program still stops acquisition and disconnects. Killed without that, the camera
 * would keep streaming to a port nobody reads and hold its control for this host until its
 * heartbeat times out: the next connect would be refused or get no frames.
 * The handler only sets a flag (all a signal handler may safely do); the loop checks it at
 * least once per WaitForImage time-out. A second signal ends the program at once.
 * Include it first: sigaction needs _POSIX_C_SOURCE before any system header. */
#ifndef LMVX_EXAMPLES_STOP_SIGNAL_H
#define LMVX_EXAMPLES_STOP_SIGNAL_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <signal.h>
#include <string.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int signo) { stop_requested = signo; }

/* Call once before connecting. */
static void catch_stop_signals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  action.sa_flags = (int)SA_RESETHAND;  /* the next signal takes its default action */
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
}

#endif
