/* libquillat: lens-shading calibration merge. */
#ifndef QUILLAT_QUILLAT_H
#define QUILLAT_QUILLAT_H

#include <quillat/export.h>
#include <quillat/matrix.h>
#include <quillat/bspline.h>
#include <quillat/filter.h>
#include <quillat/image.h>
#include <quillat/line_filter.h>
#include <quillat/smooth.h>
#include <quillat/random.h>
#include <quillat/lens_shading.h>
#include <quillat/merge.h>

#endif
