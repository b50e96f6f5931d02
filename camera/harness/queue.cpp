// The harness's first-in first-out ring of element references.
#include "harness.h"

#include <cstdio>

namespace {
const char kModule[] = "test_harness";
}

int InitQueue(BufferQueue *pQueue, int32_t iDataNum) {
    HarnessAssert(pQueue != NULL, kModule, __LINE__);
    HarnessAssert(iDataNum > 0, kModule, __LINE__);
    pQueue->iCapacity = iDataNum;
    pQueue->iHead = 0;
    pQueue->iCount = 0;
    pQueue->ppElements = static_cast<void **>(CAM_Malloc(static_cast<uint32_t>(iDataNum) * sizeof(void *)));
    if (!pQueue->ppElements) {
        printf("Error: CAM_Malloc failed( %s, %s, %d )\n", __FILE__, "InitQueue", __LINE__);
        fflush(stdout);
        return -1;
    }
    return 0;
}

int EnQueue(BufferQueue *pQueue, void *pElement) {
    if (!pQueue || !pElement || !pQueue->ppElements) return -1;
    if (pQueue->iCount >= pQueue->iCapacity) {
        printf("Error: no available position in queue for new data [%d - %d]( %s, %s, %d )\n", pQueue->iCapacity,
               pQueue->iCount, __FILE__, "EnQueue", __LINE__);
        fflush(stdout);
        return -1;
    }
    for (int32_t i = 0; i < pQueue->iCount; ++i) {
        if (pQueue->ppElements[(pQueue->iHead + i) % pQueue->iCapacity] == pElement) {
            printf("Warning: enqueue a same element to queue( %s, %s, %d )\n", __FILE__, "EnQueue", __LINE__);
            fflush(stdout);
            return -2;
        }
    }
    pQueue->ppElements[(pQueue->iHead + pQueue->iCount) % pQueue->iCapacity] = pElement;
    ++pQueue->iCount;
    return 0;
}

int DeQueue(BufferQueue *pQueue, void **ppElement) {
    if (!pQueue || !ppElement || pQueue->iCount <= 0) return -1;
    *ppElement = pQueue->ppElements[pQueue->iHead];
    pQueue->iHead = (pQueue->iHead + 1) % pQueue->iCapacity;
    --pQueue->iCount;
    return 0;
}

int DeinitQueue(BufferQueue *pQueue) {
    HarnessAssert(pQueue != NULL, kModule, __LINE__);
    if (pQueue->ppElements) CAM_Free(pQueue->ppElements);
    pQueue->ppElements = nullptr;
    pQueue->iHead = pQueue->iCount = 0; // the capacity stays
    return 0;
}
