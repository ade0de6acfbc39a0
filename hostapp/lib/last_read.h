#pragma once
// What the calling thread's last keyed read found.

namespace hostapp {

// True when the calling thread's last keyed read failed for want of a row
// with its key, as opposed to a row found that is no usable one (a period
// without a valid date) or a read that failed.
bool last_read_found_no_row();

}  // namespace hostapp
