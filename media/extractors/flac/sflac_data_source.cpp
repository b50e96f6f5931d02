#define CACHING_SOURCE_CLASS SFLACDataSource
#include "../common/caching_data_source.inc"
