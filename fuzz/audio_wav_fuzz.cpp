// WAV reader of the audio stand-in: any bytes give a clean refusal or
// samples that lie inside the input.
#include <platform/audio_sim.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    std::string error;
    if (platform::parse_wav(data, size, &samples, &rate, &error, size_t(1) << 20) &&
        samples.size() * 2 > size)
        __builtin_trap();
    return 0;
}
