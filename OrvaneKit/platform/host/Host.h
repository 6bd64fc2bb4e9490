#pragma once

#include <string>

// Who and where the program runs, as the system reports it.
namespace orvane::Host {

// The machine's host name as gethostname gives it, ill-formed UTF-8 repaired;
// "localhost" when the call fails.
std::string hostName();

// The login name of the user running the program; the numeric user id when the user
// database has no entry for it.
std::string loginName();

}  // namespace orvane::Host
