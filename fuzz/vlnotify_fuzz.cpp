// The stream event callback's receive side over arbitrary bytes: the
// message parcel form alone (first byte even), or a whole code-1 request
// after the interface token (odd). A message that comes back must write
// out and read back as the same message.
#include <velotra/IVLNotify.h>

#include <binder/Parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using android::AMessage;
using android::Parcel;
using android::sp;

namespace {

class Listener : public velotra::BnVLNotify {
public:
    void notify(const sp<AMessage> &msg) override { calls += msg != nullptr ? 1 : 0; }
    int calls = 0;
};

void roundTrip(const sp<AMessage> &msg)
{
    Parcel out;
    if (msg->writeToParcel(&out) != android::OK)
        abort();
    out.setDataPosition(0);
    sp<AMessage> back = AMessage::FromParcel(out);
    if (back == nullptr || back->what() != msg->what() || back->countEntries() != msg->countEntries())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        Parcel p;
        p.setData(data + 1, size - 1);
        sp<AMessage> msg = AMessage::FromParcel(p);
        if (msg != nullptr)
            roundTrip(msg);
        return 0;
    }
    static Listener *listener = [] {
        auto *l = new Listener();
        l->incStrong(nullptr);  // kept for the process
        return l;
    }();
    Parcel request, reply;
    request.writeInterfaceToken(velotra::IVLNotify::descriptor);
    Parcel body;
    body.setData(data + 1, size - 1);
    request.appendFrom(&body, 0, body.dataSize());
    request.setDataPosition(0);
    listener->onTransact(velotra::IVLNotify::NOTIFY, request, &reply, android::IBinder::FLAG_ONEWAY);
    return 0;
}
