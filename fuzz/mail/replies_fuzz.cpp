// Server replies: line reading and reply codes over whatever a server sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "smtp.h"
#include "socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 60000) return 0;  // stays within the socket buffer
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    if (size && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fds[1]);

    postwick::LineSocket sock;
    sock.adopt(fds[0]);
    std::string line;
    std::size_t total = 0;
    while (sock.readLine(line, 1000) == postwick::LineSocket::Status::Ok) {
        if (line.size() > postwick::LineSocket::kMaxLine) std::abort();
        total += line.size();
        if (total > size) std::abort();
        (void)postwick::replyCode(line);
    }
    return 0;
}
