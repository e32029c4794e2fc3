/* Preloaded into a test program: each network access manager's thread ends late. A thread-local
 * value with a slow destructor is set on every thread Qt names "QNetworkAccessManager thread", so
 * the thread lingers that long after Qt has seen it finish, while the process goes on to exit: the
 * moment a program must wait for it, or OpenSSL's state of that thread is never freed.
 * MIRAVET_SLOW_THREAD_EXIT_US sets the delay (microseconds). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static pthread_key_t slow_key;

static void end_slowly(void* value)
{
    (void)value;
    const char* delay = getenv("MIRAVET_SLOW_THREAD_EXIT_US");
    usleep(delay ? (useconds_t)atoi(delay) : 60000);
}

__attribute__((constructor)) static void start(void)
{
    pthread_key_create(&slow_key, end_slowly);
}

int prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    unsigned long a2 = va_arg(args, unsigned long), a3 = va_arg(args, unsigned long);
    unsigned long a4 = va_arg(args, unsigned long), a5 = va_arg(args, unsigned long);
    va_end(args);
    static int (*real)(int, ...);
    if (!real) {
        real = (int (*)(int, ...))dlsym(RTLD_NEXT, "prctl");
    }
    if (option == PR_SET_NAME && a2 && strncmp((const char*)a2, "QNetworkAccess", 14) == 0) {
        pthread_setspecific(slow_key, (void*)1);
    }
    return real(option, a2, a3, a4, a5);
}
