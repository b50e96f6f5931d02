// Tests of the operations in this process, against the fake driver under
// a private root that is also the working directory.
#ifndef WLANTESTD_TESTS_INPROCESS_H
#define WLANTESTD_TESTS_INPROCESS_H

#include "RfTest.h"
#include "root.h"

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

namespace wlantest::testing {

inline void no_sleep(unsigned) {}

class InProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.path().empty());
        ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
        setenv("PLATFORM_ROOT", root_.path().c_str(), 1);
        ASSERT_EQ(0, chdir(root_.path().c_str()));
        SetRfSleep(no_sleep);
        ResetRfState();
    }
    void TearDown() override
    {
        ResetRfState();
        SetRfSleep(nullptr);
        (void)!chdir(cwd_);
        unsetenv("PLATFORM_ROOT");
    }
    Root root_;
    char cwd_[PATH_MAX] = {};
};

}  // namespace wlantest::testing

#endif
