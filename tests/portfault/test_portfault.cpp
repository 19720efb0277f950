// SPDX-License-Identifier: GPL-3.0-or-later
// Port access when the port is missing, misdescribed, vanishes or cannot be claimed. A fake /proc tree and
// /dev directory stand in for the kernel; inotify tells which device node the access opened.
#include "portaccess.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FakeKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(::testing::TempDir()) / ("portfault-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "proc");
        fs::create_directories(root / "dev");
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (root / "dev").c_str(), IN_OPEN), 0);
        options.procRoot = (root / "proc").string();
        options.devRoot = (root / "dev").string();
    }
    void TearDown() override
    {
        if (watch >= 0)
            close(watch);
        fs::remove_all(root);
    }
    void AddPort(const std::string& name, const std::string& baseAddr)
    {
        fs::create_directories(root / "proc" / name);
        std::ofstream(root / "proc" / name / "base-addr") << baseAddr;
    }
    // A node that opens but is no parallel port: PPCLAIM fails on it as on a port another driver keeps.
    void AddNode(const std::string& name)
    {
        std::ofstream(root / "dev" / name).flush();
        Opened(); // our own open is no access
    }
    // Names of the device nodes opened since the last call.
    std::vector<std::string> Opened()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(watch, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0)
                    names.emplace_back(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }
    uintmax_t NodeSize(const std::string& name) { return fs::file_size(root / "dev" / name); }

    fs::path root;
    int watch = -1;
    drv::PortAccessOptions options;
};

using Names = std::vector<std::string>;

// Which node a write to an address opens, for the entries the kernel lists.
TEST_F(FakeKernel, AddressLeadsToTheDeviceOfItsPort)
{
    AddPort("parport0", "888\t1912\n");
    AddPort("parport1", "53264\t0\n"); // a PCI card at 0xD010
    AddPort("parport2", "0x278 0\n");  // not decimal: no port
    AddPort("parport3", "\n");
    AddNode("parport0");
    AddNode("parport1");
    AddNode("parport2");
    AddNode("parport3");
    struct Case {
        uint16_t address;
        Names opened;
    };
    const Case cases[] = {
        {0x378, {"parport0"}}, {0x37A, {"parport0"}}, {0xD010, {"parport1"}}, {0xD012, {"parport1"}},
        {0x379, {}},           {0x278, {}},           {0x27A, {}},           {0x3BC, {}},
    };
    for (const Case& c : cases) {
        drv::PortAccess access(options);
        access.PortWrite(c.address, 0x5A);
        EXPECT_EQ(Opened(), c.opened) << std::hex << c.address;
        // The nodes here cannot be claimed: no access, whatever the entry says.
        EXPECT_EQ(access.BackendFor(c.address), drv::PortBackend::None) << std::hex << c.address;
        EXPECT_EQ(access.DeviceFor(c.address), "");
    }
}

TEST_F(FakeKernel, DataAndControlRegisterShareOneDeviceAttempt)
{
    AddPort("parport0", "888 0\n");
    AddNode("parport0");
    drv::PortAccess access(options);
    for (int i = 0; i < 3; ++i) {
        access.PortWrite(0x378, 0xA5);
        access.PortWrite(0x37A, 0x01);
        access.PortWrite(0x37A, 0x00);
    }
    // One open for both registers; a port that could not be claimed is not tried again on every write.
    EXPECT_EQ(Opened(), Names{"parport0"});
    // Nothing is written into the node by any other way either.
    EXPECT_EQ(NodeSize("parport0"), 0u);
}

TEST_F(FakeKernel, MissingDeviceNodeMeansNoAccess)
{
    AddPort("parport0", "888 0\n");
    AddPort("parport1", "53264 0\n");
    fs::create_directories(root / "dev" / "parport1"); // not a device at all
    drv::PortAccess access(options);
    for (uint16_t a : {0x378, 0x37A, 0xD010, 0xD012})
        access.PortWrite(a, 0xFF);
    EXPECT_EQ(access.BackendFor(0x378), drv::PortBackend::None);
    EXPECT_EQ(access.BackendFor(0xD010), drv::PortBackend::None);
    EXPECT_EQ(Opened(), Names{});
}

TEST_F(FakeKernel, NoParportTreeAtAll)
{
    options.procRoot = (root / "no-such-dir").string();
    AddNode("parport0");
    drv::PortAccess access(options);
    access.PortWrite(0x378, 0x40);
    EXPECT_EQ(access.BackendFor(0x378), drv::PortBackend::None);
    EXPECT_EQ(Opened(), Names{});
}

// The port is looked up once per address; a vanished entry changes nothing for an address already resolved,
// and an address first used after it vanished finds no port.
TEST_F(FakeKernel, EntryThatVanishesAfterTheFirstLookup)
{
    AddPort("parport0", "888 0\n");
    AddNode("parport0");
    drv::PortAccess access(options);
    access.PortWrite(0x378, 0x40);
    EXPECT_EQ(Opened(), Names{"parport0"});
    fs::remove_all(root / "proc" / "parport0");
    fs::remove(root / "dev" / "parport0");
    access.PortWrite(0x378, 0x30);
    access.PortWrite(0x37A, 0x04); // first use of the control register: the entry is gone
    EXPECT_EQ(Opened(), Names{});
    EXPECT_EQ(access.BackendFor(0x37A), drv::PortBackend::None);
}

// Likewise a port that shows up later (the driver loaded after start) is not picked up by this access.
TEST_F(FakeKernel, EntryThatAppearsLaterIsNotPickedUp)
{
    AddNode("parport0");
    drv::PortAccess access(options);
    access.PortWrite(0x378, 0x40);
    AddPort("parport0", "888 0\n");
    access.PortWrite(0x378, 0x30);
    EXPECT_EQ(Opened(), Names{});
    // A new access (the program's next start) finds it.
    drv::PortAccess next(options);
    next.PortWrite(0x378, 0x30);
    EXPECT_EQ(Opened(), Names{"parport0"});
}

} // namespace
