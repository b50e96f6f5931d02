// The OMX service as media code reaches it: nodes (component instances),
// their parameters, commands and buffers, and an observer per node that
// receives the component's events and buffer returns on the service's
// own thread.
#ifndef MEDIA_IOMX_H
#define MEDIA_IOMX_H

#include <OMX_Component.h>
#include <OMX_Core.h>
#include <OMX_Index.h>
#include <OMX_Video.h>
#include <binder/IMemory.h>
#include <ui/GraphicBuffer.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <sys/types.h>

#define OMX_API_EXPORT __attribute__((visibility("default")))

namespace android {

class IOMXObserver;

class OMX_API_EXPORT IOMX : public virtual RefBase {
public:
    typedef void *buffer_id;
    typedef void *node_id;

    // True when the node's component runs in process pid, so its buffer
    // headers may be touched directly.
    virtual bool livesLocally(node_id node, pid_t pid) = 0;

    virtual status_t allocateNode(const char *name, const sp<IOMXObserver> &observer, node_id *node) = 0;
    virtual status_t freeNode(node_id node) = 0;
    virtual status_t sendCommand(node_id node, OMX_COMMANDTYPE cmd, OMX_S32 param) = 0;
    virtual status_t getParameter(node_id node, OMX_INDEXTYPE index, void *params, size_t size) = 0;
    virtual status_t setParameter(node_id node, OMX_INDEXTYPE index, const void *params, size_t size) = 0;
    virtual status_t getConfig(node_id node, OMX_INDEXTYPE index, void *params, size_t size) = 0;
    virtual status_t setConfig(node_id node, OMX_INDEXTYPE index, const void *params, size_t size) = 0;
    virtual status_t getState(node_id node, OMX_STATETYPE *state) = 0;
    virtual status_t getExtensionIndex(node_id node, const char *name, OMX_INDEXTYPE *index) = 0;
    virtual status_t storeMetaDataInBuffers(node_id node, OMX_U32 port, OMX_BOOL enable) = 0;
    virtual status_t prepareForAdaptivePlayback(node_id node, OMX_U32 port, OMX_BOOL enable, OMX_U32 maxWidth,
                                                OMX_U32 maxHeight) = 0;
    virtual status_t enableGraphicBuffers(node_id node, OMX_U32 port, OMX_BOOL enable) = 0;
    virtual status_t getGraphicBufferUsage(node_id node, OMX_U32 port, OMX_U32 *usage) = 0;
    virtual status_t useBuffer(node_id node, OMX_U32 port, const sp<IMemory> &params, buffer_id *buffer) = 0;
    virtual status_t useGraphicBuffer(node_id node, OMX_U32 port, const sp<GraphicBuffer> &graphicBuffer,
                                      buffer_id *buffer) = 0;
    // The component's own memory; *data is where this process sees it.
    virtual status_t allocateBuffer(node_id node, OMX_U32 port, size_t size, buffer_id *buffer, void **data) = 0;
    // The component's own memory, copied to and from params around each
    // empty and fill.
    virtual status_t allocateBufferWithBackup(node_id node, OMX_U32 port, const sp<IMemory> &params,
                                              buffer_id *buffer) = 0;
    virtual status_t freeBuffer(node_id node, OMX_U32 port, buffer_id buffer) = 0;
    virtual status_t fillBuffer(node_id node, buffer_id buffer) = 0;
    virtual status_t emptyBuffer(node_id node, buffer_id buffer, OMX_U32 range_offset, OMX_U32 range_length,
                                 OMX_U32 flags, OMX_TICKS timestamp) = 0;

protected:
    ~IOMX() override = default;
};

struct omx_message {
    enum {
        EVENT,
        EMPTY_BUFFER_DONE,
        FILL_BUFFER_DONE,
    } type;

    IOMX::node_id node;

    union {
        struct {
            OMX_EVENTTYPE event;
            OMX_U32 data1;
            OMX_U32 data2;
        } event_data;

        struct {
            IOMX::buffer_id buffer;
        } buffer_data;

        struct {
            IOMX::buffer_id buffer;
            OMX_U32 range_offset;
            OMX_U32 range_length;
            OMX_U32 flags;
            OMX_TICKS timestamp;
            OMX_PTR platform_private;
            OMX_PTR data_ptr;
        } extended_buffer_data;
    } u;
};

class OMX_API_EXPORT IOMXObserver : public virtual RefBase {
public:
    virtual void onMessage(const omx_message &msg) = 0;

protected:
    ~IOMXObserver() override = default;
};

// The local side of an observer (its binder stub on the device).
typedef IOMXObserver BnOMXObserver;

// Vendor parameter indices of the chip's video decoders.
enum {
    OMX_IndexVendorKovaDecoderParam = 0xFF000017,
    OMX_IndexVendorPelornDecoderParam = 0xFF000019,
};

}  // namespace android

#endif
