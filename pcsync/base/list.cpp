#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_list.h>

namespace {

void release(void *item, kvxListDeleter deleter)
{
    if (!item || deleter == KVX_LIST_KEEP)
        return;
    if (deleter)
        deleter(item);
    else
        kvxMemFree(item);
}

}  // namespace

extern "C" {

uint32_t kvxListCreate(kvxList **out, void *first)
{
    if (!out)
        return KVX_ERROR_LIST_INVALID;
    *out = static_cast<kvxList *>(kvxMemAlloc(sizeof(kvxList)));
    if (!*out)
        return KVX_ERROR_LIST_NO_MEMORY;
    if (first) {
        auto *node = static_cast<kvxListNode *>(kvxMemAlloc(sizeof(kvxListNode)));
        if (!node) {
            kvxMemFree(*out);
            *out = nullptr;
            return KVX_ERROR_LIST_NO_MEMORY;
        }
        node->pItem = first;
        (*out)->ptHead = node;
        (*out)->nCount = 1;
    }
    return KVX_OK;
}

uint32_t kvxListAppend(kvxList *list, void *item)
{
    if (!list || !item)
        return KVX_ERROR_LIST_INVALID;
    auto *node = static_cast<kvxListNode *>(kvxMemAlloc(sizeof(kvxListNode)));
    if (!node)
        return KVX_ERROR_LIST_NO_MEMORY;
    node->pItem = item;
    kvxListNode **link = &list->ptHead;
    while (*link)
        link = &(*link)->ptNext;
    *link = node;
    list->nCount++;
    return KVX_OK;
}

uint32_t kvxListRemove(kvxList *list, void *item, kvxListDeleter deleter)
{
    if (!list)
        return KVX_ERROR_LIST_INVALID;
    for (kvxListNode **link = &list->ptHead; *link; link = &(*link)->ptNext) {
        kvxListNode *node = *link;
        if (node->pItem != item)
            continue;
        if (list->ptCursor == node)
            list->ptCursor = node->ptNext;
        *link = node->ptNext;
        release(node->pItem, deleter);
        kvxMemFree(node);
        list->nCount--;
        return KVX_OK;
    }
    return KVX_ERROR_LIST_NOT_FOUND;
}

uint32_t kvxListRemoveFirst(kvxList *list, kvxListDeleter deleter)
{
    if (!list)
        return KVX_ERROR_LIST_INVALID;
    kvxListNode *node = list->ptHead;
    if (!node)
        return KVX_OK;
    if (list->ptCursor == node)
        list->ptCursor = node->ptNext;
    list->ptHead = node->ptNext;
    release(node->pItem, deleter);
    kvxMemFree(node);
    list->nCount--;
    return KVX_OK;
}

uint32_t kvxListClear(kvxList *list, kvxListDeleter deleter)
{
    if (!list)
        return KVX_ERROR_LIST_INVALID;
    kvxListNode *node = list->ptHead;
    while (node) {
        kvxListNode *next = node->ptNext;
        release(node->pItem, deleter);
        kvxMemFree(node);
        node = next;
    }
    list->nCount = 0;
    list->ptHead = list->ptCursor = nullptr;
    return KVX_OK;
}

uint32_t kvxListDestroy(kvxList *list, kvxListDeleter deleter)
{
    if (!list)
        return KVX_ERROR_LIST_INVALID;
    kvxListClear(list, deleter);
    kvxMemFree(list);
    return KVX_OK;
}

uint32_t kvxListRewind(kvxList *list)
{
    if (!list)
        return KVX_ERROR_LIST_INVALID;
    list->ptCursor = list->ptHead;
    return KVX_OK;
}

uint32_t kvxListNext(kvxList *list, void **out)
{
    if (out)
        *out = nullptr;
    if (!list || !out)
        return KVX_ERROR_LIST_INVALID;
    if (list->ptCursor) {
        *out = list->ptCursor->pItem;
        list->ptCursor = list->ptCursor->ptNext;
    }
    return KVX_OK;
}

uint32_t kvxListTakeFirst(kvxList *list, void **out)
{
    if (out)
        *out = nullptr;
    if (!list || !out)
        return KVX_ERROR_LIST_INVALID;
    kvxListNode *node = list->ptHead;
    if (!node)
        return KVX_OK;
    *out = node->pItem;
    if (list->ptCursor == node)
        list->ptCursor = node->ptNext;
    list->ptHead = node->ptNext;
    kvxMemFree(node);
    list->nCount--;
    return KVX_OK;
}

uint32_t kvxListPeekFirst(const kvxList *list, void **out)
{
    if (out)
        *out = nullptr;
    if (!list || !out)
        return KVX_ERROR_LIST_INVALID;
    if (list->ptHead)
        *out = list->ptHead->pItem;
    return KVX_OK;
}

uint32_t kvxListCount(const kvxList *list)
{
    return list ? list->nCount : 0;
}

}  // extern "C"
