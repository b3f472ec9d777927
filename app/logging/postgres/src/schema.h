#pragma once
#include <string>

#include "connection.h"

namespace vantor::historian {

enum class SchemaCheck { Ready, Refused, Failed };

// Creates the history table when it is missing (under an advisory lock, so
// that stations starting together create it once) and checks the shape of
// one that exists. Refused: another shape (`error` is the message);
// Failed: the server did not answer (`error` says why).
SchemaCheck ensureSchema(Connection& c, int timeoutMs, std::string& error);

}  // namespace vantor::historian
