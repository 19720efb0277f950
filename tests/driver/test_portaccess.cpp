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

namespace {

// An excerpt of a PC's /proc/ioports: the mainboard's controllers, a parallel port, a serial one, a PCI
// parallel card without its driver and an ISA bridge.
const char kIoports[] = "0000-0cf7 : PCI Bus 0000:00\n"
                        "  0000-001f : dma1\n"
                        "  0020-0021 : pic1\n"
                        "  0060-0060 : keyboard\n"
                        "  0070-0071 : rtc_cmos\n"
                        "  0378-037a : parport0\n"
                        "  03f8-03ff : serial\n"
                        "0cf8-0cff : PCI conf1\n"
                        "0d00-ffff : PCI Bus 0000:00\n"
                        "  d000-dfff : PCI Bus 0000:05\n"
                        "    d010-d017 : 0000:05:00.0\n"
                        "    d020-d027 : 0000:05:01.0\n"
                        "  e000-e07f : 0000:00:1f.0\n";

TEST_F(ParportTree, DirectIoRefusesTheMainboardsAndOtherDevicesPorts)
{
    fs::create_directories(root / "pci/0000:05:00.0");
    std::ofstream(root / "pci/0000:05:00.0/class") << "0x070101\n"; // a parallel port
    fs::create_directories(root / "pci/0000:05:01.0");
    std::ofstream(root / "pci/0000:05:01.0/class") << "0x0c0330\n"; // USB
    const std::string pci = (root / "pci").string();
    struct Case {
        uint16_t address;
        const char* refusal; // a part of it; "" when allowed
    };
    const Case cases[] = {
        {0x0378, ""}, {0x037A, ""},          // the parallel port, data and control
        {0x0300, ""}, {0x1234, ""},          // not listed at all
        {0xD012, ""},                        // the PCI parallel card
        {0x0000, "Adresse $0000 liegt unter $0100"},
        {0x0070, "Adresse $0070 liegt unter $0100, bei den Bausteinen der Hauptplatine"},
        {0x00FF, "liegt unter $0100"},
        {0x03F8, "Adresse $03F8 gehört laut /proc/ioports zu „serial“ ($03F8–$03FF)"},
        {0x0CF8, "zu „PCI conf1“"},
        {0xD020, "zu „0000:05:01.0“"},
        {0xE000, "zu „0000:00:1f.0“"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string refusal = drv::DirectIoRefusal(c.address, kIoports, pci);
        if (*c.refusal == 0)
            EXPECT_EQ(refusal, "");
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    // Hidden from a user without root: only the usual parallel port addresses.
    const std::string hidden = "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : parport0\n";
    for (uint16_t allowed : {0x278, 0x27A, 0x378, 0x3BC})
        EXPECT_EQ(drv::DirectIoRefusal(allowed, hidden, pci), "") << allowed;
    EXPECT_NE(drv::DirectIoRefusal(0x3F8, hidden, pci).find("zeigt die Belegung der Ports nur root"),
              std::string::npos);
    EXPECT_NE(drv::DirectIoRefusal(0xD010, "", pci).find("nur root"), std::string::npos) << "no list at all";
}

// Refused, for an address or by the kernel: nothing written, the reason kept, the simulation left.
TEST_F(ParportTree, RefusedDirectIoSaysWhyAndWritesNothing)
{
    std::ofstream(root / "ioports") << kIoports;
    int writes = 0;
    int asked = 0;
    int refuse = 0;
    drv::PortAccessOptions options;
    options.rawIo = true;
    options.procRoot = root.string();
    options.ioportsPath = (root / "ioports").string();
    options.ioperm = [&](unsigned long, unsigned long, int) {
        ++asked;
        errno = refuse;
        return refuse ? -1 : 0;
    };
    options.iopl = [&](int) {
        errno = refuse;
        return refuse ? -1 : 0;
    };
    options.outb = [&](uint8_t, uint16_t) { ++writes; };
    {
        drv::PortAccess access(options);
        access.PortWrite(0x70, 0x11);
        EXPECT_EQ(access.BackendFor(0x70), drv::PortBackend::None);
        EXPECT_NE(access.Problem(0x70).find("liegt unter $0100"), std::string::npos);
        EXPECT_EQ(asked, 0) << "not even asked for";
        access.PortWrite(0x378, 0x55);
        EXPECT_EQ(access.BackendFor(0x378), drv::PortBackend::DirectIo);
        EXPECT_EQ(access.Problem(0x378), "");
        EXPECT_EQ(writes, 1);
        // $FFFF (-1 in the settings): its control register would wrap to $0001.
        EXPECT_EQ(access.BackendFor(0xFFFF), drv::PortBackend::None);
        EXPECT_NE(access.Problem(0xFFFF).find("jenseits von $FFFF"), std::string::npos) << access.Problem(0xFFFF);
        access.PortWrite(0xFFFF, 0x55);
        EXPECT_EQ(writes, 1) << "neither register written";
        // The data register free, the control register another device's.
        EXPECT_NE(access.Problem(0x03F6).find("das Steuerregister ($03F8) ist gesperrt – Adresse $03F8 gehört laut /proc/ioports zu „serial“"),
                  std::string::npos) << access.Problem(0x03F6);
    }
    refuse = EPERM;
    drv::PortAccess access(options);
    access.PortWrite(0x378, 0x55);
    EXPECT_EQ(access.BackendFor(0x378), drv::PortBackend::None);
    EXPECT_NE(access.Problem(0x378).find("keine Berechtigung für direkten Portzugriff (ioperm meldet EPERM)"),
              std::string::npos)
        << access.Problem(0x378);
    EXPECT_EQ(writes, 1);
    EXPECT_NE(drv::DirectIoErrorText(ENOSYS).find("ioperm fehlt in diesem Kernel oder ist gesperrt"), std::string::npos);
}

// A refused data register with a free control register two above it ($00FF and $0101, serial's $03FE and
// $0400): the port in use is written not at all, though the bus writes both registers.
TEST_F(ParportTree, DirectIoWritesOnlyAWholePortInUse)
{
    std::ofstream(root / "ioports") << kIoports;
    std::vector<uint16_t> written;
    drv::PortAccessOptions options;
    options.rawIo = true;
    options.procRoot = root.string();
    options.ioportsPath = (root / "ioports").string();
    options.ioperm = [](unsigned long, unsigned long, int) { return 0; };
    options.iopl = [](int) { return 0; };
    options.outb = [&](uint8_t, uint16_t address) { written.push_back(address); };
    for (uint16_t base : {0x00FF, 0x03FE}) {
        SCOPED_TRACE(base);
        written.clear();
        drv::PortAccess access(options);
        access.SetPortAddress(base);
        EXPECT_EQ(access.BackendFor(base), drv::PortBackend::None);
        access.PortWrite(base, 0x40);
        access.PortWrite(static_cast<uint16_t>(base + 2), 0x04);
        EXPECT_TRUE(written.empty()) << written.front();
    }
    written.clear();
    drv::PortAccess access(options);
    access.SetPortAddress(0x378);
    access.PortWrite(0x378, 0x40);
    access.PortWrite(0x37A, 0x04);
    access.PortWrite(0x37C, 0x04); // not a register of the port in use
    EXPECT_EQ(written, (std::vector<uint16_t>{0x378, 0x37A}));
}

} // namespace
