// The binder's receive path over arbitrary packets: reassembly, the
// checks of a message's objects and references, parcel reads, and the
// entry and call-recorder stubs' handling of what arrives.
//   input: mode byte, then packets as [u16 length][bytes]...
#include "ProcessStateImpl.h"
#include "Transport.h"

#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <velotra/IVelotraService.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace android;

namespace {

class FuzzService : public velotra::BnVelotraService {
public:
    sp<velotra::IVLCallRecorder> getCallRecorder(bool) override { return nullptr; }
    sp<velotra::IMediaManager> getVelotraManager(bool) override { return nullptr; }
    sp<velotra::IIMSVideoPhone> getIMSVideoPhone() override { return nullptr; }
};

class FuzzRecorder : public velotra::BnVLCallRecorder {
public:
    void addAudio() override {}
    int startRecording(int fd) override { return fd >= 0 ? 0 : -9; }
    void stopRecording() override {}
    void release() override {}
};

void readAll(const Parcel &p, const uint8_t *ops, size_t n)
{
    p.setDataPosition(0);
    for (size_t i = 0; i < n && p.dataAvail() > 0; ++i) {
        switch (ops[i] % 12) {
        case 0: p.readInt32(); break;
        case 1: p.readInt64(); break;
        case 2: p.readString8(); break;
        case 3: p.readString16(); break;
        case 4: p.readCString(); break;
        case 5: p.readStrongBinder(); break;
        case 6: p.readFileDescriptor(); break;
        case 7: p.readExceptionCode(); break;
        case 8: { uint8_t b[37]; p.read(b, ops[i] % sizeof b); break; }
        case 9: p.readInplace(ops[i]); break;
        case 10: p.enforceInterface(velotra::IVelotraService::descriptor); break;
        default: p.setDataPosition(ops[i] * 4u); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sp<ProcessState> ps = ProcessState::self();
    static sp<FuzzService> service = new FuzzService();
    static sp<FuzzRecorder> recorder = new FuzzRecorder();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    // Raw bytes as a parcel with no objects.
    if (mode & 0x80) {
        Parcel p;
        p.setData(data, size);
        readAll(p, data, size < 256 ? size : 256);
        return 0;
    }
    ProcessState::Impl *impl = ProcessState::impl(ps.get());
    transport::Assembler a;
    while (size >= 2) {
        size_t n = size_t(data[0]) | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        transport::Message m;
        const auto r = a.feed(data, n, {}, &m);
        data += n;
        size -= n;
        if (r == transport::Assembler::kBad)
            return 0;
        if (r != transport::Assembler::kDone)
            continue;
        Parcel p;
        if (!impl->receive(m, &p))
            continue;
        readAll(p, p.data(), p.dataSize() < 128 ? p.dataSize() : 128);
        Parcel reply;
        p.setDataPosition(0);
        if (mode & 1)
            recorder->transact(m.h.code, p, &reply, m.h.flags & 1);
        else
            service->transact(m.h.code, p, &reply, m.h.flags & 1);
    }
    return 0;
}
