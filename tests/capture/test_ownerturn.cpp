// SPDX-License-Identifier: GPL-3.0-or-later
// The owner's side of a live capture does not wait for the capture thread's work on a packet: while a
// packet is being scanned, held there by memory that userfaultfd hands in only when the test says so, the
// status, the messages and the watch for silence answer, and nothing of the packet is lost afterwards.
#include "fakeseam.h"
#include "livecapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A page whose first touch holds the touching thread until Release() hands its content in.
class HeldPage {
public:
    HeldPage()
    {
        size_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // User-mode faults only (all the scanner makes): allowed without privileges too.
        fd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
        if (fd_ < 0)
            fd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK)); // an older kernel
        if (fd_ < 0)
            return;
        uffdio_api api{};
        api.api = UFFD_API;
        void* mem = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (::ioctl(fd_, UFFDIO_API, &api) != 0 || mem == MAP_FAILED)
            return;
        mem_ = static_cast<uint8_t*>(mem);
        uffdio_register reg{};
        reg.range.start = reinterpret_cast<uintptr_t>(mem_);
        reg.range.len = size_;
        reg.mode = UFFDIO_REGISTER_MODE_MISSING;
        ok_ = ::ioctl(fd_, UFFDIO_REGISTER, &reg) == 0;
    }
    ~HeldPage()
    {
        Release(std::vector<uint8_t>(size_));
        if (mem_)
            ::munmap(mem_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    bool Ok() const { return ok_; }
    const uint8_t* Data() const { return mem_; }
    size_t Size() const { return size_; }

    // Until a thread touches the page: false when none does within 10 s.
    bool WaitTouched()
    {
        pollfd p{fd_, POLLIN, 0};
        uffd_msg msg{};
        return ::poll(&p, 1, 10'000) == 1 && ::read(fd_, &msg, sizeof msg) == sizeof msg &&
               msg.event == UFFD_EVENT_PAGEFAULT;
    }
    // The page gets `content` (its size); the thread that touched it goes on.
    void Release(const std::vector<uint8_t>& content)
    {
        if (!ok_ || released_)
            return;
        released_ = true;
        uffdio_copy copy{};
        copy.dst = reinterpret_cast<uintptr_t>(mem_);
        copy.src = reinterpret_cast<uintptr_t>(content.data());
        copy.len = size_;
        ::ioctl(fd_, UFFDIO_COPY, &copy);
    }

private:
    size_t size_ = 0;
    int fd_ = -1;
    uint8_t* mem_ = nullptr;
    bool ok_ = false, released_ = false;
};

// 16-bit samples, D0-D7 on 0-7, /WR on 8, A0 on 9 (the default map): writes of 3 samples low, 3 high.
void Write(std::vector<uint8_t>& samples, uint8_t data, bool a0)
{
    for (int i = 0; i < 6; ++i) {
        samples.push_back(data);
        samples.push_back(static_cast<uint8_t>((i >= 3 ? 1 : 0) | (a0 ? 2 : 0)));
    }
}

// One packet from ordinary memory, then one from the held page; then, like a live analyser, it waits
// for Stop().
class HeldSeam : public captest::FakeSeam {
public:
    std::vector<uint8_t> first;
    const HeldPage* held = nullptr;

    RunResult Run(const capture::AnalyserSpec&, uint64_t, capture::SampleFeed& feed) override
    {
        stop_ = false; // the Stop() before a Start() was for the capture before
        feed.Logic(first.data(), first.size(), 2);
        feed.Logic(held->Data(), held->Size(), 2);
        while (!stop_ && !feed.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
    }
    void Stop() override { stop_ = true; }

private:
    std::atomic<bool> stop_{false};
};

TEST(LiveCapture, OwnerDoesNotWaitForAPacketBeingScanned)
{
    HeldSeam seam;
    capture::LiveCapture live(seam);
    HeldPage page; // released before the capture is waited for
    if (!page.Ok())
        GTEST_SKIP() << "userfaultfd is not allowed here";
    seam.held = &page;
    Write(seam.first, 0x40, true);
    Write(seam.first, 0x12, false);
    std::vector<uint8_t> second;
    for (size_t i = 0; second.size() + 12 <= page.Size(); ++i)
        Write(second, static_cast<uint8_t>(i), i % 8 == 0);
    const size_t secondWrites = second.size() / 12;
    while (second.size() < page.Size())
        second.push_back(second.size() % 2 ? 0x01 : 0x00); // /WR high
    capture::CaptureRequest request;
    request.target.driver = "fx2lafw";
    request.rate = 4'000'000; // below 8 MHz: a message before the first packet
    live.Start(request);
    ASSERT_TRUE(page.WaitTouched()) << "the second packet was never scanned";

    // The capture thread is inside its work on the second packet now.
    auto owner = std::async(std::launch::async, [&live] {
        live.Watch(capture::LiveCapture::Clock::now());
        return std::make_pair(live.Now(), live.TakeMessages());
    });
    const bool answered = owner.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    page.Release(second);
    ASSERT_TRUE(answered) << "the owner waited for the capture thread's packet";
    const auto [status, messages] = owner.get();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.analyser, "fx2lafw");
    EXPECT_EQ(status.rate, 4'000'000u);
    EXPECT_EQ(status.samples, seam.first.size() / 2);
    EXPECT_EQ(status.bytes, 2u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("unter 8 MHz"), std::string::npos) << messages[0];

    // The packet held up is taken whole once it goes on.
    capture::CaptureShow show;
    show.Reset(sim::Module());
    while (live.Now().bytes < 2 + secondWrites && live.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    show.Step(live, 1'000'000);
    EXPECT_EQ(show.Fed(), 2 + secondWrites);
    live.Stop();
    live.Wait();
    const sim::Recording rec = live.TakeRecording();
    ASSERT_EQ(rec.bytes.Size(), 2 + secondWrites);
    EXPECT_EQ(rec.bytes[0].value, 0x40);
    EXPECT_TRUE(rec.bytes[0].command);
    EXPECT_EQ(rec.bytes[1].value, 0x12);
    for (size_t i = 0; i < secondWrites; ++i) {
        EXPECT_EQ(rec.bytes[2 + i].value, static_cast<uint8_t>(i)) << i;
        EXPECT_EQ(rec.bytes[2 + i].command, i % 8 == 0) << i;
    }
    EXPECT_TRUE(live.TakeMessages().empty());
}

} // namespace
