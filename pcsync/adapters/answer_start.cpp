// The start-of-link answer that tells the PC whether the companion's
// service application can be reached.
#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <platform/clock.h>

#include <cstring>

namespace {

kvxAnswerSenders g_senders = {};

}  // namespace

extern "C" {

void kvxObexAdapterSetAnswerSenders(const kvxAnswerSenders *senders)
{
    // The table is copied, so the caller's structure need not outlive the call; null clears all
    // the senders.
    g_senders = senders ? *senders : kvxAnswerSenders{};
}

void kvxObexAdapterAnswerStart(int ok)
{
    const char *answer = "\r\nERROR\r\n";
    if (ok) {
        // Blocks the caller for up to 600 pauses of 100 ms, about a minute, plus the time spent
        // connecting. When ok is zero, ERROR goes out without waiting.
        for (int round = 0; round < 600; ++round) {
            if (android_javazolt_socket() >= 0) {
                KVX_LOGI("[android_javazolt_connect] ### %d ###", android_javazolt_socket());
                answer = "\r\nOK\r\n";
                break;
            }
            javazolt_adopt_socket(android_javazolt_connect());
            platform::clock_sleep_ns(100 * 1000 * 1000);
        }
    }
    uint32_t length = static_cast<uint32_t>(std::strlen(answer));
    int mode = kvxGetLinkMode();
    if (mode == KVX_LINK_USB) {
        // In MTP mode a missing mtp_send drops the answer; it does not fall back to usb_send. The
        // length passed leaves out the terminating zero, so OK with its line breaks counts 6
        // bytes.
        bool mtp = g_senders.mtp_connection_mode && g_senders.mtp_connection_mode() == 1;
        if (mtp && g_senders.mtp_send)
            g_senders.mtp_send(answer, length);
        else if (!mtp && g_senders.usb_send)
            g_senders.usb_send(answer, length);
    } else if (mode == KVX_LINK_WIFI && g_senders.wifi_send_plain) {
        g_senders.wifi_send_plain(answer, length);
    }
}

}  // extern "C"
