// sievra -o FILE stopped by a signal before it is done: the temporary file
// it was writing goes with it, and FILE is left as it was. POSIX only: the
// signals are.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string sievraPath;

constexpr std::chrono::seconds kBound{60};

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Polls `done` until it holds or kBound passes; returns whether it held.
template <typename Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(SievraInterrupted, LeavesNoTemporaryFileAndTheOutputAsItWas) {
    static std::atomic<int> serial{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("sievra-interrupt-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directories(dir)) << dir;
    std::ofstream(dir / "removal.txt", std::ios::binary) << "drop\n";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(dir / "out.txt", std::ios::binary) << "before\n";
        // The original is a pipe held open here: the run waits for more.
        int input[2];
        ASSERT_EQ(0, pipe(input));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[0]);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        // The signals' default actions, whatever this process ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const std::string output = (dir / "out.txt").string();
        const std::string removal = (dir / "removal.txt").string();
        std::vector<std::string> arguments = {sievraPath, "--quiet", "-o", output, "-", removal};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, sievraPath.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(input[0]);
        ASSERT_EQ(0, spawned) << std::strerror(spawned);

        // Its first read takes these bytes only once the output is open
        // and the signals are its to handle.
        ASSERT_EQ(11, write(input[1], "keep\ndrop\n\n", 11));
        const bool read = waitUntil([&] {
            int unread = 0;
            return ioctl(input[1], FIONREAD, &unread) == 0 && unread == 0;
        });
        EXPECT_TRUE(read) << "the original was not read";
        EXPECT_EQ(3u, entriesOf(dir).size()) << "no temporary file beside the output";
        kill(pid, signal);
        close(input[1]);  // should the signal not end it, the original does
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ((std::vector<std::string>{"out.txt", "removal.txt"}), entriesOf(dir));
        EXPECT_EQ("before\n", contentOf(dir / "out.txt"));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH-TO-SIEVRA\n", argv[0]);
        return 2;
    }
    sievraPath = argv[1];
    return RUN_ALL_TESTS();
}
