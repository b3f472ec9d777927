// A TCP client socket with buffered line reading and deadlines on every wait.
#pragma once

#include <string>
#include <string_view>

namespace postwick {

class LineSocket {
public:
    enum class Status { Ok, Timeout, Closed, Failed };

    static constexpr std::size_t kMaxLine = 4095;

    LineSocket() = default;
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;
    ~LineSocket();

    // Resolves host and connects to the first address that answers, giving up
    // after timeoutMs in all.
    Status connect(const std::string& host, int port, int timeoutMs);

    // Takes over a connected stream socket, which is switched to non-blocking mode.
    void adopt(int fd);

    // Queues bytes; flush() sends them.
    void write(std::string_view data) { out_.append(data); }
    // Sends what is queued; timeoutMs bounds each wait for the socket to take more.
    Status flush(int timeoutMs);

    // Reads one line of at most kMaxLine bytes without its CR LF. A longer
    // line comes back in pieces. timeoutMs bounds the whole line.
    Status readLine(std::string& line, int timeoutMs);

    void close();

private:
    int fd_ = -1;
    std::string in_;
    std::string out_;
};

}  // namespace postwick
