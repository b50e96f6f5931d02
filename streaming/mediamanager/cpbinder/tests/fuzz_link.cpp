/* The reader and dispatch over arbitrary byte streams, and parcel reads. */
#include <fcntl.h>
#include <unistd.h>

#include <binder/Parcel.h>
#include <platform/log_capture.h>

#include "cpbinder/Binder.h"

using namespace velotra;

namespace {

// Adds nothing to BBinder, so requests that reach it go through the base class's own handling.
class Obj : public BBinder {};

void init()
{
    platform::log_set_stderr_priority(8);
    // Replies go nowhere; the pool reader ends at once on end of file.
    ProcessState::setTtyPath("/dev/null");
    // Static, so the object outlives every run; its exported handle gives fuzzed requests a real
    // target.
    static android::sp<Obj> obj = new Obj();
    ServiceManager::getInstance().addService("svc", obj.get());
    Parcel p;
    p.writeStrongBinder(obj);  // exported as handle 1
}

void parcelReads(const uint8_t *data, size_t size)
{
    Parcel p;
    p.setData(data, size);
    size_t len;
    while (p.dataAvail() > 0) {
        size_t before = p.dataPosition();
        // The input steers itself: the low three bits of each word pick the next read.
        switch (p.readInt32() & 7) {
        case 0: p.readString8(); break;
        case 1: p.readString16(); break;
        case 2: p.readCString(); break;
        case 3: p.readString16Inplace(&len); break;
        case 4: p.readExceptionCode(); break;
        case 5: p.readFileDescriptor(); break;
        case 6: p.enforceInterface(android::String16("a.b")); break;
        default: p.readInplace(size_t(p.readInt32()) & 0xffff); break;
        }
        // A read that fails may leave the position where it was, and the loop would then never
        // end.
        if (p.dataPosition() == before)
            break;
    }
    android::Parcel ap;
    p.toAndroidParcel(&ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static initialiser runs init once, on the first input.
    static bool once = (init(), true);
    (void)once;
    // The whole input is written before anything reads the pipe, so it must fit into the pipe's
    // buffer, 65536 bytes by default on Linux.
    if (size > 60000)
        return 0;
    parcelReads(data, size);
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    if (size && write(fds[1], data, size) != ssize_t(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    // Closing the write end lets serveStream meet end of file instead of waiting for more.
    close(fds[1]);
    IPCThreadState::self()->serveStream(fds[0]);
    close(fds[0]);
    return 0;
}
