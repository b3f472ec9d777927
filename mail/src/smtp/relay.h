// Handing a message to the background sender program.
#pragma once

#include <string>

#include "smtp/compose.h"

namespace postwick {

inline constexpr const char* kRelayProgram = "Relaysend.exe";

// The job's own first line and the six texts of the send.
struct RelayInput {
  const char* firstLine = nullptr;
  MailInput mail;
};

// Job file content: six lines ended by CR LF, then the body as it is.
std::string relayJob(const RelayInput& in);

// Writes the job file and starts the sender. Returns "" on success, else the
// failure text. jobPath receives the file's path when the sender started.
std::string relayMail(const RelayInput& in, std::string* jobPath = nullptr);

}  // namespace postwick
