#ifndef VELOTRA_EXPORT_H
#define VELOTRA_EXPORT_H
#define VELOTRA_EXPORT __attribute__((visibility("default")))
#endif
