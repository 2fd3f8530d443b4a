// Room for texts of hundreds of megabytes (the summary of a million finds, the filter's lower-case
// forms) without paying a page fault for every four kilobytes of it.
#pragma once

#include <cstddef>
#include <string>

namespace tessvane::results {

// An empty string with capacity for `bytes`. Where the system backs memory with huge pages on request
// (Linux transparent huge pages in "madvise" mode), a large buffer asks for them: filling it then takes
// hundreds of page faults instead of hundreds of thousands, which on a virtual machine is most of the
// time spent. Elsewhere, or for small sizes, it is a plain reserve.
[[nodiscard]] std::string reserveLargeText(std::size_t bytes);

}  // namespace tessvane::results
