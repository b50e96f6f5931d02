#include <gtest/gtest.h>
TEST(S264td, Placeholder) {}
