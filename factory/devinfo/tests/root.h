// A fresh PLATFORM_ROOT per test, the working directory inside it.
#ifndef DEVINFO_TEST_ROOT_H
#define DEVINFO_TEST_ROOT_H

#include <gtest/gtest.h>

#include <cutils/properties.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class RootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/devinfo_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        old_cwd_ = std::filesystem::current_path();
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        std::filesystem::current_path(root_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_cwd_);
        unsetenv("PLATFORM_ROOT");
        std::filesystem::remove_all(root_);
    }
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
    void remove(const std::string &device_path) const { std::filesystem::remove(at(device_path)); }
    // A fake program under $PLATFORM_ROOT/bin.
    void program(const std::string &name, const std::string &script) const
    {
        put("/bin/" + name, "#!/bin/sh\n" + script);
        std::filesystem::permissions(at("/bin/" + name), std::filesystem::perms::owner_all);
    }
    void prop(const char *key, const char *value) const { ASSERT_EQ(property_set(key, value), 0) << key; }
    std::string root_;
    std::filesystem::path old_cwd_;
};

#endif
