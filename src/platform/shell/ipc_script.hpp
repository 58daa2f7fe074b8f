// The page's end of the command channel, added to the top frame at document start.
#pragma once

#include <string>
#include <string_view>

namespace pendrake::shell {

// A fresh random token for this launch (32 hex digits).
std::string make_launch_token();

// The script defining window.__PENDRAKE_IPC__.invoke(cmd, args, {headers}).
std::string ipc_page_script(std::string_view token);

}  // namespace pendrake::shell
