#pragma once
// The message both mail benches send: an attachment of random bytes, and
// the same message as curl sends it from a file (the headers, text part and
// base64 part that Postwick writes for it).
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "codec/base64.h"

namespace vantor::bench {

inline std::string randomAttachment(std::size_t size) {
  std::string data(size, '\0');
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const auto v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  return data;
}

inline std::string messageWithAttachment(const std::string& data) {
  std::string msg =
      "Date:  Sun, 05 Jan 2025 09:03:04 +0900\r\nTo:  b@example.com\r\n"
      "From: a@example.com\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
      "X-Mail-Agent: POSTWICK DLL  Jan 26 1999  by Oranel\r\n"
      "Content-Type: multipart/mixed; boundary=\"PtErOdAcTyL\"\r\n\r\n--PtErOdAcTyL\r\n"
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody\r\n"
      "\r\n--PtErOdAcTyL\r\nContent-Type: application/octet-stream;\r\n name=\"attachment.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  postwick::base64AppendLines(msg, data.data(), data.size());
  msg += "\r\n--PtErOdAcTyL--\r\n";
  return msg;
}

}  // namespace vantor::bench
