// Shared memory through the binder: a piece of a heap travels as the
// heap's descriptor, its size and the piece's offset and size; the
// receiver maps the descriptor.
#ifndef CAMERA_MEMORYPARCEL_H
#define CAMERA_MEMORYPARCEL_H

#include <binder/IMemory.h>
#include <binder/Parcel.h>

#define CAMERA_API __attribute__((visibility("default")))

namespace android {

// A null or failed piece is written as absent.
CAMERA_API status_t writeMemoryToParcel(Parcel *parcel, const sp<IMemory> &mem);
// Null for an absent piece, a bad descriptor, a heap over 256 MiB or a
// piece outside its heap.
CAMERA_API sp<IMemory> readMemoryFromParcel(const Parcel &parcel);

}  // namespace android

#endif
