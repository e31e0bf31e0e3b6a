// The operations the member table reaches that are not plain property
// access: the hosts' own steps (page check, host kind) around the card
// session's operations.
#pragma once

namespace qvl::surface {

// The version text GetComVersion reports.
inline constexpr const char kComVersion[] = "2,2,0,1";

}  // namespace qvl::surface
