/* Symbol export of libquillat. */
#ifndef QUILLAT_EXPORT_H
#define QUILLAT_EXPORT_H

#define QUILLAT_API __attribute__((visibility("default")))

#endif
