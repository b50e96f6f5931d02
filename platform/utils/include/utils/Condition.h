// Condition variable of the platform (declared with the mutex).
#ifndef UTILS_CONDITION_H
#define UTILS_CONDITION_H
#include <utils/Mutex.h>
#endif
