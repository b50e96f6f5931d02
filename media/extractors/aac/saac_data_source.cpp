#define CACHING_SOURCE_CLASS SAACDataSource
#include "../common/caching_data_source.inc"
