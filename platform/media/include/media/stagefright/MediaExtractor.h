#ifndef STAGEFRIGHT_MEDIAEXTRACTOR_H
#define STAGEFRIGHT_MEDIAEXTRACTOR_H
#include <media/stagefright/MediaSource.h>
#endif
