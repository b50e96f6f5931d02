// velotra-side: one stream's session and media description.
#ifndef VELOTRA_SIDE_SIDE_SESSION_H
#define VELOTRA_SIDE_SIDE_SESSION_H

#include <velotra/MediaDescription.h>

#include <cstdint>
#include <string>

struct SideSession {
    velotra::SessionDescriptionRef session;
    velotra::MediaDescriptionRef desc;
};

// The local address is loopback when the remote one is, else any; the local
// RTP port an even one free now, to start the session's search from.
SideSession makeSideSession(bool audio, bool v6, const std::string &remoteIp, uint32_t remotePort);

// Ends the process's audio group, whose loopers outlive a stopped stream
// (a stop is a message to them), so that none reads a device the exit
// destroys.
void endAudioGroup();

#endif
