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
    // Also called again inside a test for a fresh root: the old one goes.
    void SetUp() override
    {
        if (!root_.empty()) {
            std::filesystem::current_path(old_cwd_);
            std::filesystem::remove_all(root_);
        }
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
        root_.clear();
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
    // Key and vector files, and a value file made by the openssl tool from
    // the value zero-padded to 32 bytes.
    void identity(const std::string &file, const std::string &value) const
    {
        static const char kKey[] = "000102030405060708090a0b0c0d0e0f", kIv[] = "f0e0d0c0b0a090807060504030201000";
        put("/data/misc/radio/mgzc", "");
        ASSERT_EQ(std::system(("printf " + std::string(kKey) + " | xxd -r -p > " + at("/data/misc/radio/mgzc")).c_str()), 0);
        ASSERT_EQ(std::system(("printf " + std::string(kIv) + " | xxd -r -p > " + at("/data/misc/radio/dakl")).c_str()), 0);
        std::string padded = value;
        padded.resize(32, '\0');
        put("/plain", padded);
        const std::string cmd = std::string("openssl enc -aes-128-cbc -K ") + kKey + " -iv " + kIv + " -nopad -in " +
                                at("/plain") + " -out " + at("/data/misc/radio/" + file);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void prop(const char *key, const char *value) const { ASSERT_EQ(property_set(key, value), 0) << key; }
    std::string root_;
    std::filesystem::path old_cwd_;
};

#endif
