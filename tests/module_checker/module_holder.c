/* Loads the shared library named by its argument, says "ready" on standard output and keeps it
 * loaded until its standard input ends, so that it also goes away when the test that started
 * it dies. With "main-exits" the main thread ends (pthread_exit) and another thread waits. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* wait_for_stdin(void* arg)
{
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    exit(0);
    return arg;
}

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "main-exits") == 0)) {
        printf("usage: module_holder LIBRARY [main-exits]\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        printf("failed: %s\n", dlerror());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    if (argc == 3) {
        pthread_t waiter;
        if (pthread_create(&waiter, NULL, wait_for_stdin, NULL) != 0)
            return 1;
        pthread_exit(NULL);
    }
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    dlclose(module);
    return 0;
}
