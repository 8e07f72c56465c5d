#include <kelpa/platform/os/files.hpp>

#include <kelpa/common/errors.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelpa::platform {
namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

[[noreturn]] void cannot(const char* what, const std::string& path, int error) {
    raisePlatform(hrFail, std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

} // namespace

FileReader::FileReader(const std::string& path, uint64_t limit) : path_(path) {
    // Opened first and then asked what it is, so that what is checked is what is read; opened
    // without blocking, so that a named pipe or a device that would wait for a writer is
    // refused at once instead of hanging the load.
    Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) cannot("open", path, errno);
    struct stat st {};
    if (fstat(file.fd, &st) != 0) cannot("read", path, errno);
    if (!S_ISREG(st.st_mode))
        raisePlatform(hrFail, "not a regular file: " + path + " is " + kindOf(st.st_mode));
    // A regular file never blocks; reading it without the flag is what it always was.
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannot("read", path, errno);
    size_ = static_cast<uint64_t>(st.st_size);
    if (size_ > limit)
        raisePlatform(hrInvalidData, "file too large: " + path + " has " + std::to_string(size_) +
                                         " bytes, more than the " + std::to_string(limit) +
                                         " its loader takes");
    fd_ = file.fd;
    file.fd = -1;
}

FileReader::~FileReader() {
    if (fd_ >= 0) close(fd_);
}

std::size_t FileReader::read(uint8_t* to, std::size_t n) {
    // What the file had when it was opened, and no more.
    n = static_cast<std::size_t>(std::min<uint64_t>(n, size_ - done_));
    if (n == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) cannot("read", path_, errno);
        if (got == 0)
            raisePlatform(hrFail, "cannot read " + path_ + ": it shrank while being read");
        done_ += static_cast<uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
}

std::vector<uint8_t> readFileBytes(const std::string& path, uint64_t limit) {
    FileReader file(path, limit);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size()));
    size_t done = 0;
    while (done < bytes.size())
        done += file.read(bytes.data() + done, bytes.size() - done);
    return bytes;
}

} // namespace kelpa::platform
