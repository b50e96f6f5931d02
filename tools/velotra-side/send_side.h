// velotra-side send: the options it takes from the command line.
#ifndef VELOTRA_SIDE_SEND_SIDE_H
#define VELOTRA_SIDE_SEND_SIDE_H

#include <velotra/MediaFormat.h>

#include <cstdint>
#include <string>

struct SendArgs {
    velotra::MediaFormatType type = velotra::kMediaFormatAMR;
    bool audio = true, v6 = false, octetAlign = false;
    uint32_t pt = 0, remotePort = 0, width = 0, height = 0, fps = 0, bitrate = 0;
    std::string remoteIp, capture, image, modes;
    double seconds = 0;
};

// Sends for the given time; 0, 1 (a failure) or 2 (a usage error).
int sendSide(const SendArgs &args);

#endif
