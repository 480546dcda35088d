#pragma once

// Return codes a sheet ends with (the values of the platform's modal
// responses stop, abort and continue).
namespace platform {

inline constexpr int kSheetReturnDone = -1000;      // done or confirmed
inline constexpr int kSheetReturnBack = -1001;      // back, cancel, device gone
inline constexpr int kSheetReturnContinue = -1002;  // continue, scan again, try again

}  // namespace platform
