/* kvxList: singly linked list of untyped items with one cursor. */
#ifndef PCSYNC_KVX_LIST_H
#define PCSYNC_KVX_LIST_H

#include <stdint.h>

#include <pcsync/kvx_result.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deleter argument of the removing operations: NULL frees the item with
 * kvxMemFree, KVX_LIST_KEEP leaves it alone, any other function is
 * called with it. */
typedef void (*kvxListDeleter)(void *item);
#define KVX_LIST_KEEP ((kvxListDeleter)(intptr_t)-1)

typedef struct kvxListNode {
    void *pItem;
    struct kvxListNode *ptNext;
} kvxListNode;

typedef struct kvxList {
    uint32_t nCount;
    kvxListNode *ptHead;
    kvxListNode *ptCursor;
} kvxList;

uint32_t kvxListCreate(kvxList **out, void *first);
uint32_t kvxListAppend(kvxList *list, void *item);
uint32_t kvxListRemove(kvxList *list, void *item, kvxListDeleter deleter);
uint32_t kvxListRemoveFirst(kvxList *list, kvxListDeleter deleter);
uint32_t kvxListClear(kvxList *list, kvxListDeleter deleter);
uint32_t kvxListDestroy(kvxList *list, kvxListDeleter deleter);
uint32_t kvxListRewind(kvxList *list);
uint32_t kvxListNext(kvxList *list, void **out);
uint32_t kvxListTakeFirst(kvxList *list, void **out);
uint32_t kvxListPeekFirst(const kvxList *list, void **out);
uint32_t kvxListCount(const kvxList *list);

#ifdef __cplusplus
}
#endif

#endif
