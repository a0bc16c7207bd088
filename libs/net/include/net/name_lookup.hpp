#pragma once
// For tests: a stand-in for the system's name lookup failing, which a test
// cannot arrange otherwise without root. Once set, every HTTP request asks it
// first whether its host's name fails to resolve right now; a failing name
// ends the request as a failed lookup of the system's would, and any other
// is resolved as usual. The launcher never sets it.

#include <functional>
#include <string_view>

namespace net {

// Replaces the stand-in (an empty function removes it).
void fail_name_lookups(std::function<bool(std::string_view host)> fails);

// Whether the stand-in fails this host's lookup now; false without one.
bool name_lookup_fails(std::string_view host);

}  // namespace net
