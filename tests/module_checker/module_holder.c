/* Loads the shared library named by its argument, says "ready" on standard output and keeps it
 * loaded until its standard input ends, so that it also goes away when the test that started
 * it dies. */
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: module_holder LIBRARY\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        printf("failed: %s\n", dlerror());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    dlclose(module);
    return 0;
}
