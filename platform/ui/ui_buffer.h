// A window buffer in physically contiguous memory; its handle is itself.
#ifndef PLATFORM_UI_BUFFER_H
#define PLATFORM_UI_BUFFER_H

#include <chip/pcontmem.h>
#include <ui/ANativeWindow.h>

namespace android {

class MemBuffer : public ANativeWindowBuffer {
public:
    PhyContMemForKova6410 mem{};

protected:
    ~MemBuffer() override;
};

void gralloc_remember(const MemBuffer *b);
void gralloc_forget(const MemBuffer *b);

}  // namespace android

#endif
