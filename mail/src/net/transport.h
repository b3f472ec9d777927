// The line connection that the mail dialogues run over, and its waits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace postwick {

class LineTransport {
 public:
  enum class Status { Ok, Timeout, Closed, Failed, TooLong };

  LineTransport() = default;
  LineTransport(const LineTransport&) = delete;
  LineTransport& operator=(const LineTransport&) = delete;
  virtual ~LineTransport() = default;

  // Connects to host and port, giving up after timeoutMs in all. Timeout
  // when nothing answered in time, Failed for any other failure.
  virtual Status connect(const std::string& host, int port, int timeoutMs) = 0;

  // Sends all of data. timeoutMs bounds each wait for the peer to take more
  // (Timeout); Closed when the peer has gone.
  virtual Status write(std::string_view data, int timeoutMs) = 0;

  // Reads one line into line, without its line end (LF, or CR LF). timeoutMs
  // bounds the whole line; after a Timeout the next read goes on with the
  // same line.
  //
  // A line holds at most limit bytes. A longer line is never handed out as
  // a line, nor in pieces: it is read up to its end and thrown away, and the
  // result is TooLong, with line holding its first limit bytes for a
  // message; the next read starts at the next line.
  //
  // When the peer closes after a last line without a line end, that text is
  // the line (a CR at its end stays), then Closed follows.
  virtual Status readLine(std::string& line, std::size_t limit, int timeoutMs) = 0;

  // Reads the next bytes of the current line, at most max of them (max is
  // 2 or more), into piece, without its line end; ended says whether the
  // line ended with them. A line of any length thus comes in pieces that
  // join to what readLine would give. timeoutMs bounds the wait for the
  // piece. When the peer closes inside a line, its last bytes come as a
  // piece with ended false, then Closed follows.
  //
  // This one reads a whole line with readLine, for transports that only
  // know lines.
  virtual Status readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) {
    (void)max;
    const Status status = readLine(piece, piece.max_size(), timeoutMs);
    ended = status == Status::Ok;
    return status;
  }

  virtual void close() = 0;

  // Starts TLS on the connection: the handshake, then the server's
  // certificate checked against the trust store and against host. timeoutMs
  // bounds the whole handshake. Ok, or the failure with why saying in a few
  // words what failed. After Ok, write and readLine go through TLS.
  // A transport without TLS refuses.
  virtual Status startTls(const std::string& host, int timeoutMs, std::string& why) {
    (void)host;
    (void)timeoutMs;
    why = "TLS: not available on this connection";
    return Status::Failed;
  }

  // True once TLS runs on the connection.
  virtual bool secure() const { return false; }
};

// Waits of a dialogue: for the connection, for each reply and for a TLS
// handshake.
struct Timeouts {
  int connectMs = 30000;
  int replyMs = 60000;
  int handshakeMs = 30000;  // a TLS handshake, like a connect
};

}  // namespace postwick
