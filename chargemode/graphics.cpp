// Graphics: the renderer behind the charging screens.
#include "lpm.h"
#include "renderer.h"

#include <android/log.h>

namespace {

const char kTag[] = "LPMGraphic";

}  // namespace

int lpm_graphic_init()
{
    if (renderer_init() != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "!@ LPMAnimation : Failed to initialize gglRenderer");
        return -1;
    }
    return 0;
}
