// The packed front-end files, generated at build time from dist/ by pendrake_pack_assets.
#pragma once

#include "platform/shell/assets.hpp"

// The asset table, its global script hashes (worker first) and the (empty) page-hash map.
pendrake::shell::PackedAssetTable pendrake_lib_embedded_assets();
