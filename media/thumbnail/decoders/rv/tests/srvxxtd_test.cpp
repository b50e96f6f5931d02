#include <gtest/gtest.h>
TEST(Srvxxtd, Placeholder) {}
