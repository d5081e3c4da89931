// The failure number of a site setting that cannot be used.
#pragma once

constexpr long kFailureBadSettings = 78;  // EX_CONFIG
