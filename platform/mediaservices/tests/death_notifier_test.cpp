// The media death notifier against a "media.player" served by another
// process: recipients hear died() once when that process goes.
#include <media/IMediaDeathNotifier.h>
#include <platform/media_player_fake.h>
#include <platform/test_root.h>

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace android;

namespace {

// Polls until done() holds; false after a minute (room for a loaded machine).
template <typename F>
bool eventually(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Recipient : public IMediaDeathNotifier {
public:
    void died() override { ++deaths; }
    std::atomic<int> deaths{0};
};

TEST(MediaDeathNotifier, RecipientsHearTheServiceDieOnce)
{
    // The only test of this program: the server is forked before this
    // process has any binder state.
    const std::string root = platform_test::make_root("mdeath");
    ASSERT_FALSE(root.empty());
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ProcessState::self()->startThreadPool();
        if (platform::FakeMediaPlayerService::registerService() == nullptr)
            _exit(1);
        for (;;)
            pause();
    }
    ProcessState::self()->startThreadPool();
    sp<IMediaPlayerService> service;
    eventually([&] { return (service = IMediaDeathNotifier::getMediaPlayerService()) != nullptr; });
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(IMediaDeathNotifier::getMediaPlayerService(), service) << "one watched service";

    sp<Recipient> kept = new Recipient, removed = new Recipient;
    IMediaDeathNotifier::addObitRecipient(kept);
    IMediaDeathNotifier::addObitRecipient(kept);  // once only
    IMediaDeathNotifier::addObitRecipient(removed);
    IMediaDeathNotifier::removeObitRecipient(removed);
    {
        // A recipient gone before the death is skipped.
        sp<Recipient> gone = new Recipient;
        IMediaDeathNotifier::addObitRecipient(gone);
    }
    service.clear();
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return kept->deaths > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second died() would come now
    EXPECT_EQ(kept->deaths, 1);
    EXPECT_EQ(removed->deaths, 0);
    EXPECT_EQ(IMediaDeathNotifier::getMediaPlayerService(), nullptr) << "no service after its death";
    IMediaDeathNotifier::removeObitRecipient(kept);
    unsetenv("PLATFORM_ROOT");
}

}  // namespace
