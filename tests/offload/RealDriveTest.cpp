// The real drives the offload tests mount: another program on the machine that makes a mount
// namespace (as test tools, containers and sandboxes do) never holds a copy of one, so a drive
// whose FUSE driver died comes back when mounted anew, and nothing of it outlives the test.
#include "support/RealDrive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// A process that makes a private mount namespace and sleeps in it, holding a copy of every mount
// it saw: started in the machine's namespace, as another program on the machine, or in the test's.
class NamespaceHolder {
public:
    enum class From { machine, test };
    explicit NamespaceHolder(From from) {
        std::vector<std::string> args{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sleep", "60"};
        if (from == From::machine) {
            if (startingMountNamespace < 0) return;
            const std::string machine =
                "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(startingMountNamespace);
            args.insert(args.begin(), {"/usr/bin/nsenter", "--mount=" + machine});
        }
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // nsenter and unshare each run the next in their place: sleeping, the namespace is made.
        for (int tries = 0; pid_ > 0 && tries < 500 && !sleeping(); ++tries) ::usleep(10'000);
    }
    ~NamespaceHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool sleeping() const {
        std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name == "sleep";
    }

private:
    pid_t pid_ = 0;
};

bool holdsLine(const fs::path& file, const std::string& wanted) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

// No mount at the drive's root and its loop device detached. Detaching waits for no one: the device
// goes once its driver has let go.
void expectNothingLeft(const fs::path& root, const std::string& device) {
    EXPECT_FALSE(holdsLine("/proc/self/mountinfo", " " + root.string() + " ")) << "a mount is left at " << root;
    bool detached = false;
    for (int tries = 0; tries < 200 && !detached; ++tries) {
        detached = !fs::exists("/sys/block/" + fs::path(device).filename().string() + "/loop/backing_file");
        if (!detached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(detached) << device << " is left attached";
}

}  // namespace

TEST(RealDriveMounts, ADriveWhoseDriverDiedComesBackWhileAnotherProgramHoldsAMountNamespace) {
    for (const RealDrive::Format format : {RealDrive::Format::ntfs, RealDrive::Format::exfat}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        fs::path root;
        std::string device;
        {
            RealDrive drive(format);
            if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
            if (startingMountNamespace < 0) GTEST_SKIP() << "this process has no mount namespace of its own";
            root = drive.root();
            device = drive.device();
            std::ofstream(root / "kept.txt") << "kept";

            const NamespaceHolder holder(NamespaceHolder::From::machine);
            ASSERT_TRUE(holder.sleeping());
            ASSERT_TRUE(drive.killDriver());
            ASSERT_TRUE(drive.mountAgain());
            std::ifstream kept(root / "kept.txt");
            std::string text;
            std::getline(kept, text);
            EXPECT_EQ(text, "kept");
        }
        expectNothingLeft(root, device);
    }
}

// A drive that could not be mounted anew leaves nothing behind: not the dead mount it was given,
// which answers no stat, nor its loop device, once the copy that held it is gone.
TEST(RealDriveMounts, ADriveThatCannotBeMountedAgainLeavesNoMountNorDevice) {
    for (const RealDrive::Format format : {RealDrive::Format::ntfs, RealDrive::Format::exfat}) {
        SCOPED_TRACE(RealDrive::nameOf(format));
        fs::path root;
        std::string device;
        {
            std::optional<NamespaceHolder> holder;
            RealDrive drive(format);
            if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
            root = drive.root();
            device = drive.device();
            // A copy of the mount made from the test's own namespace keeps the dead superblock, which
            // the new mount of the same device is given: the drive is no longer counted as mounted.
            holder.emplace(NamespaceHolder::From::test);
            ASSERT_TRUE(holder->sleeping());
            ASSERT_TRUE(drive.killDriver());
            if (drive.mountAgain()) GTEST_SKIP() << "this kernel gives a new mount its own superblock";
        }
        expectNothingLeft(root, device);
    }
}
