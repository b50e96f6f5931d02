// A fresh PLATFORM_ROOT per test, with the working directory inside it.
#ifndef PCSYNC_TEST_ROOT_FIXTURE_H
#define PCSYNC_TEST_ROOT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class RootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pcsync_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        old_cwd_ = std::filesystem::current_path();
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        setenv("EMULATED_STORAGE_SOURCE", (root_ + "/storage").c_str(), 1);
        std::filesystem::current_path(root_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_cwd_);
        unsetenv("PLATFORM_ROOT");
        unsetenv("EMULATED_STORAGE_SOURCE");
        std::filesystem::remove_all(root_);
    }
    // The real location of a device path.
    std::string at(const std::string &device_path) const { return root_ + device_path; }
    void put(const std::string &device_path, const std::string &content) const
    {
        std::filesystem::create_directories(std::filesystem::path(at(device_path)).parent_path());
        std::ofstream(at(device_path), std::ios::binary) << content;
    }
    std::string get(const std::string &device_path) const
    {
        std::ifstream in(at(device_path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string root_;
    std::filesystem::path old_cwd_;
};

#endif
