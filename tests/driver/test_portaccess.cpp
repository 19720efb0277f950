// SPDX-License-Identifier: GPL-3.0-or-later
#include "portaccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fake /proc/sys/dev/parport tree.
class ParportTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and the test's name give each test its own folder, so tests running
        // side by side do not see each other's ports.
        root = fs::path(::testing::TempDir()) / ("parport-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Entries left by an aborted run under the same name would otherwise show up as extra
        // ports.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // Writes baseAddr unchanged, so a test can also plant malformed text. The folder has to be
    // made first, since a file stream does not create it.
    void AddPort(const std::string& name, const std::string& baseAddr)
    {
        fs::create_directories(root / name);
        std::ofstream(root / name / "base-addr") << baseAddr;
    }
    fs::path root;
};

TEST_F(ParportTree, FindsThePortByDataOrControlAddress)
{
    AddPort("default", "");
    AddPort("parport0", "888\t1912\n");
    AddPort("parport1", "53264\t0\n"); // a PCI card at 0xD010
    struct Case {
        uint16_t address;
        int number;
        int base;
    };
    // The first number in base-addr is the data address, and the control register lies 2 above it:
    // 888 is 0x378, so 0x37A finds parport0 too. The base returned is the data address in both
    // cases.
    for (const Case c : {Case{0x378, 0, 888}, Case{0x37A, 0, 888}, Case{0xD010, 1, 0xD010}, Case{0xD012, 1, 0xD010}}) {
        const auto found = drv::FindParport(root.string(), c.address);
        ASSERT_TRUE(found) << std::hex << c.address;
        EXPECT_EQ(found->number, c.number);
        EXPECT_EQ(found->base, c.base);
    }
    // The status register and unknown addresses belong to no port.
    for (uint16_t a : {0x379, 0x278, 0x000, 0xD011})
        EXPECT_FALSE(drv::FindParport(root.string(), a)) << std::hex << a;
}

// The address looked up, 0x378, is 888, so parportX, parport5 and parport6 would match if the
// folder name or the number were read loosely. The values -5 and 70000 lie outside the 16-bit
// address range. A missing root folder gives no port either.
TEST_F(ParportTree, MissingOrMalformedEntriesAreNoPort)
{
    AddPort("parport0", "not a number\n");
    AddPort("parport1", "");
    AddPort("parport2", "-5 0\n");
    AddPort("parport3", "70000 0\n");
    AddPort("parportX", "888 0\n");
    AddPort("parport5", "888abc 0\n"); // a number followed by junk is no number
    AddPort("parport6", "0x378 0\n");
    fs::create_directories(root / "parport4"); // no base-addr file
    EXPECT_FALSE(drv::FindParport(root.string(), 0x378));
    EXPECT_FALSE(drv::FindParport((root / "missing").string(), 0x378));
}

TEST_F(ParportTree, DataAddressWinsOverAnotherPortsControlRegister)
{
    AddPort("parport0", "886 0\n"); // its control register would be 888
    AddPort("parport1", "888 0\n");
    // 888 fits both entries, parport0 as 886 + 2 and parport1 as its data address. The lower port
    // number must not decide.
    const auto found = drv::FindParport(root.string(), 888);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, 1);
}

TEST_F(ParportTree, KnownPortWithoutDeviceNodeMeansNoAccess)
{
    AddPort("parport0", "888 0\n");
    drv::PortAccessOptions options;
    options.procRoot = root.string();
    // This folder is not created, so the port is found in the tree but has no device to open.
    options.devRoot = (root / "dev").string();
    drv::PortAccess access(options);
    access.PortWrite(0x378, 0x55); // must not crash or report
    EXPECT_EQ(access.BackendFor(0x378), drv::PortBackend::None);
    EXPECT_EQ(access.DeviceFor(0x378), "");
}

TEST(PortAccess, WithoutRawIoAnUnregisteredAddressIsNeverWritten)
{
    drv::PortAccessOptions options;
    // With no tree to search, no port is registered for 0x20.
    options.procRoot = "/nonexistent";
    drv::PortAccess access(options);
    access.PortWrite(0x20, 0x11); // the interrupt controller: must stay untouched
    EXPECT_EQ(access.BackendFor(0x20), drv::PortBackend::None);
}

} // namespace
