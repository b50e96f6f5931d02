// The multi-packet load protocol of the contact, group, account, calendar
// and memo loads.
#include "pim_request.h"

#include <pcsync/kvx_text.h>

namespace mobex_pim {

namespace {

constexpr uint32_t kTextReplyLimit = 61440;
constexpr uint32_t kLargeReplyLimit = 4194302;

uint16_t send_items(LoadState &state, LoadSource &source, const LoadLimits &limits, kvxBuffer *reply)
{
    uint32_t sent = 0;
    while (state.next < state.ids.size()) {
        if (sent == limits.per_reply)
            return kMore;
        uint32_t id = state.ids[state.next];
        if (limits.size_rule == LoadLimits::kIdsOnly) {
            put32(reply, id);
        } else {
            if (limits.size_rule == LoadLimits::kBelow61440 && kvxBufferGetDataSize(reply) >= kTextReplyLimit)
                return kMore;
            char *text = nullptr;
            if (source.fetch(id, &text) != 0) {
                kvxMemFree(text);
                kvxBufferReset(reply);
                state.release();
                return kInvalid;
            }
            uint32_t length = kvxStrlen(text);
            // An item that alone is larger than the limit still goes, as
            // the only item of its reply; otherwise the load would never
            // move on.
            if (limits.size_rule == LoadLimits::kWithin4194302 && sent > 0 &&
                uint64_t(kvxBufferGetDataSize(reply)) + length > kLargeReplyLimit) {
                kvxMemFree(text);
                return kMore;
            }
            put32(reply, id);
            put32(reply, length);
            kvxBufferAppend(reply, text, length);
            kvxMemFree(text);
        }
        ++state.next;
        ++sent;
    }
    state.release();
    return kOk;
}

}  // namespace

uint16_t run_load(LoadState &state, uint16_t load_count, LoadSource &source, const LoadLimits &limits,
                  kvxBuffer *reply)
{
    if (load_count == 0xFFFF) {
        state.release();
        return kOk;
    }
    if (load_count == 0) {
        uint32_t n = 0;
        if (source.count(&n) != 0)
            return kFetchFailed;
        state.release();
        if (n > kMaxLoadItems) {
            kvxLogLineFormat("ERROR : load count %u over %u", n, kMaxLoadItems);
            return kFetchFailed;
        }
        state.ids.assign(n, 0);
        if (n && source.list(n, state.ids.data()) != 0) {
            state.release();
            return kInvalid;
        }
        state.active = true;
    } else if (!state.active) {
        return kInvalid;
    }
    return send_items(state, source, limits, reply);
}

}  // namespace mobex_pim
