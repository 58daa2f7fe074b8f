// Owners for libcurl's handles.
#pragma once

#include <curl/curl.h>

#include "base/owner.hpp"

namespace pendrake::http {

using Easy = CPtr<CURL, curl_easy_cleanup>;
using Multi = CPtr<CURLM, curl_multi_cleanup>;
using Slist = CPtr<curl_slist, curl_slist_free_all>;
using Url = CPtr<CURLU, curl_url_cleanup>;
using CurlText = CPtr<char, curl_free>;

}  // namespace pendrake::http
