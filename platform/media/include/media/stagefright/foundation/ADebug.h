// Fatal checks: a failed check is a programming error and stops the
// process after logging where it failed.
#ifndef STAGEFRIGHT_FOUNDATION_ADEBUG_H
#define STAGEFRIGHT_FOUNDATION_ADEBUG_H

#include <android/log.h>

#include <cstdlib>

#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            __android_log_print(ANDROID_LOG_FATAL, "ADebug", "%s:%d CHECK(%s) failed.",    \
                                __FILE__, __LINE__, #cond);                                \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define TRESPASS() CHECK(!"should not be here")

#endif
